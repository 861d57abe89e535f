// Ogg Vorbis through the sound decoder: format, the total that whole-sound
// decoding allocates, what reading delivers, seeking, and damaged streams.
#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "decoder_fixtures.h"

namespace {

using namespace sndtest;

using VorbisDecoderTest = DecoderTest;

constexpr size_t kFrames = 30000;

const Bytes& StereoVorbis() {
    static const Bytes ogg = EncodeVorbis(Signal(kFrames, 2, 11), 2, 44100);
    return ogg;
}

TEST_F(VorbisDecoderTest, FormatIsSixteenBitPcmOfTheStream) {
    MemoryDecoder d(EncodeVorbis(Signal(5000, 1, 2), 1, 22050));
    ASSERT_EQ(d.result(), 0);
    EXPECT_EQ(d.get()->kind, qv::kVorbisDecoder);
    EXPECT_EQ(qv::GetSoundDecoderFormat(d.get()), (qv::SoundFormat{1, 1, 22050, 44100, 2, 16, 0}));
}

TEST_F(VorbisDecoderTest, TotalIsOneSecondMoreThanTheStreamAndReadingDeliversTheStream) {
    MemoryDecoder d(StereoVorbis());
    ASSERT_EQ(d.result(), 0);
    EXPECT_EQ(qv::GetSoundDecoderTotalBytes(d.get()), (kFrames + 44100) * 2 * 2);
    EXPECT_EQ(d.ReadAll().size(), kFrames * 4);

    uint8_t* pcm = nullptr;
    size_t bytes = 0;
    ASSERT_EQ(qv::DecodeWholeSound(d.get(), &pcm, &bytes), 0);
    EXPECT_EQ(bytes, kFrames * 4);
    FreeMemory(pcm);
}

TEST_F(VorbisDecoderTest, DecodedSoundFollowsTheInput) {
    const Samples input = Signal(kFrames, 2, 11);
    MemoryDecoder d(StereoVorbis());
    ASSERT_EQ(d.result(), 0);
    const Samples out = ToSamples(d.ReadAll());
    ASSERT_EQ(out.size(), input.size());
    double error = 0;
    for (size_t i = 0; i < input.size(); ++i) error += std::abs(double(out[i]) - input[i]);
    EXPECT_LT(error / double(input.size()), 800);
}

TEST_F(VorbisDecoderTest, SeekThenReadEqualsAStraightRead) {
    MemoryDecoder straight(StereoVorbis());
    ASSERT_EQ(straight.result(), 0);
    const Bytes all = straight.ReadAll();
    MemoryDecoder d(StereoVorbis());
    ASSERT_EQ(d.result(), 0);
    d.Read(50000);
    for (int64_t sample : {int64_t(20000), int64_t(7), int64_t(4096), int64_t(kFrames - 5), int64_t(15000),
                           int64_t(0)}) {
        ASSERT_EQ(qv::SeekSoundDecoder(d.get(), sample), 0);
        const size_t from = size_t(sample) * 4;
        const Bytes want(all.begin() + from, all.begin() + std::min(all.size(), from + 8000));
        EXPECT_EQ(d.Read(8000), want) << sample;
    }
}

// The pages of one packet of another logical stream (a video track, say).
Bytes OtherStreamPage(bool first, const Bytes& packetBytes, int64_t granule) {
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x7E0);
    // Page numbers run on within the stream: the first page opens it.
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char*>(packetBytes.data());
    packet.bytes = long(packetBytes.size());
    packet.b_o_s = first ? 1 : 0;
    packet.granulepos = granule;
    packet.packetno = first ? 0 : 1;
    if (!first) stream.pageno = 1;
    ogg_stream_packetin(&stream, &packet);
    Bytes out;
    ogg_page page;
    while (ogg_stream_flush(&stream, &page)) {
        if (!first) {
            page.header[5] &= ~0x02;  // no longer the stream's first page
            ogg_page_checksum_set(&page);
        }
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
    ogg_stream_clear(&stream);
    return out;
}

// The length of the Ogg page at offset at.
size_t PageBytes(const Bytes& ogg, size_t at) {
    const size_t segments = ogg[at + 26];
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += ogg[at + 27 + i];
    return 27 + segments + body;
}

TEST_F(VorbisDecoderTest, AnotherLogicalStreamBesideTheVorbisOneIsSkipped) {
    const Bytes& ogg = StereoVorbis();
    // A first page of another stream ahead of the Vorbis one (both open the
    // file together), then one of its data pages after the Vorbis headers,
    // holding bytes that look like MPEG audio frames.
    Bytes header(42, 0);
    std::memcpy(header.data(), "\x80theora", 7);
    Bytes data;
    for (int i = 0; i < 50; ++i) data.insert(data.end(), {0xFF, 0xFB, 0x90, 0x00});
    const size_t firstPage = PageBytes(ogg, 0);
    const size_t headerPages = firstPage + PageBytes(ogg, firstPage);
    Bytes file = OtherStreamPage(true, header, 0);
    file.insert(file.end(), ogg.begin(), ogg.begin() + long(headerPages));
    const Bytes dataPage = OtherStreamPage(false, data, 1);
    ASSERT_GT(file.size(), header.size());
    ASSERT_GT(dataPage.size(), data.size());
    file.insert(file.end(), dataPage.begin(), dataPage.end());
    file.insert(file.end(), ogg.begin() + long(headerPages), ogg.end());

    MemoryDecoder plain(ogg);
    MemoryDecoder muxed(file);
    ASSERT_EQ(muxed.result(), 0);
    EXPECT_EQ(muxed.get()->kind, qv::kVorbisDecoder);
    EXPECT_EQ(qv::GetSoundDecoderTotalBytes(muxed.get()), qv::GetSoundDecoderTotalBytes(plain.get()));
    EXPECT_EQ(muxed.ReadAll(), plain.ReadAll());
}

TEST_F(VorbisDecoderTest, LastPageClaimingFarMoreSamplesThanTheFileCanHoldIsRefused) {
    Bytes ogg = StereoVorbis();
    size_t last = 0;
    for (size_t at = 0; at < ogg.size(); at += PageBytes(ogg, at)) last = at;
    // The last page's granule position says 2^40 samples; its checksum is
    // made right again, so only the claim is wrong.
    for (int i = 0; i < 8; ++i) ogg[last + 6 + size_t(i)] = i == 5 ? 1 : 0;
    ogg_page page;
    page.header = ogg.data() + last;
    page.header_len = 27 + ogg[last + 26];
    page.body = ogg.data() + last + size_t(page.header_len);
    page.body_len = long(PageBytes(ogg, last)) - page.header_len;
    ogg_page_checksum_set(&page);
    const long long before = GetAllocatedSize();
    MemoryDecoder d(ogg);
    EXPECT_EQ(d.result(), -1);
    EXPECT_LT(GetAllocatedSize() - before, 1 << 20);
}

TEST_F(VorbisDecoderTest, DamagedStreamsAreRefusedOrEndEarly) {
    const Bytes& ogg = StereoVorbis();
    // Only the headers' first page: no codebooks.
    const Bytes firstPage(ogg.begin(), ogg.begin() + 58);
    MemoryDecoder cut(firstPage);
    EXPECT_EQ(cut.result(), -1);
    Bytes capture = {'O', 'g', 'g', 'S'};
    capture.resize(400, 0x5A);
    MemoryDecoder junk(capture);
    EXPECT_EQ(junk.result(), -1);

    // Audio pages overwritten in the middle: reading ends or skips, never
    // delivering more than the stream holds.
    Bytes broken = ogg;
    for (size_t i = broken.size() / 2; i < broken.size() / 2 + 2000; ++i) broken[i] = uint8_t(i * 31);
    MemoryDecoder d(broken);
    ASSERT_EQ(d.result(), 0);
    EXPECT_LE(d.ReadAll().size(), qv::GetSoundDecoderTotalBytes(d.get()));
}

}  // namespace
