/*
 * Builds Ogg test movies in memory: Theora pictures, with an optional Vorbis tone, where every
 * frame shows its own number as twelve 16 by 16 luma blocks. MakeMovie runs EncodeVideo and then
 * EncodeSound, which share two lists of timed pages. Header pages keep the order they are inserted
 * in: the video identification page, then the sound's, then the rest of the headers. Data pages
 * are stably sorted by time and appended after them. StraightDecode decodes the first Theora
 * stream to ARGB through the engine's converter, ReadFrameNumber reads the blocks back, and
 * PatchIdHeader alters the video identification header while keeping its page checksum valid.
 */
#include "movie_fixtures.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "movie/yuv_to_rgb.h"

namespace movietest {

namespace {

// time is in seconds and is only a sort key for data pages. 2e9 and 1e9 place the final video and
// sound pages last, with the sound's first.
struct TimedPage {
    double time;
    Bytes bytes;
};

// Copies the page because libogg's header and body pointers refer to the stream's buffers, which
// the next page call reuses.
Bytes PageBytes(const ogg_page& page) {
    Bytes out(page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
    return out;
}

// Fills all three planes with a gradient that moves with the frame, or with noise. Bit b of the
// frame number is then drawn as a block at column b % 4 and row b / 4 from the picture origin: 235
// for 1, 16 for 0. Frame 5 lights blocks 0 and 2. Numbers repeat after 4096 frames.
void PaintFrame(const MovieShape& shape, int frame, th_ycbcr_buffer picture, uint32_t* noise) {
    for (int plane = 0; plane < 3; ++plane) {
        th_img_plane& p = picture[plane];
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                // Luma stays in 40 ... 189 and chroma in 120 ... 135.
                int value = plane == 0 ? 40 + (x * 3 + y * 2 + frame * 5) % 150 : 128 + ((x + frame) % 16) - 8;
                if (shape.noise) {
                    *noise = *noise * 1664525u + 1013904223u;
                    value = int(*noise >> 24);
                }
                p.data[y * p.stride + x] = uint8_t(value);
            }
        }
    }
    // The number, drawn in luma over the picture with neutral chroma.
    for (int bit = 0; bit < 12; ++bit) {
        const int bx = shape.picX + (bit % 4) * 16, by = shape.picY + (bit / 4) * 16;
        const uint8_t luma = (frame >> bit) & 1 ? 235 : 16;
        // Blocks are clipped to the picture rectangle.
        for (int y = by; y < by + 16 && y < shape.picY + shape.height; ++y)
            for (int x = bx; x < bx + 16 && x < shape.picX + shape.width; ++x) picture[0].data[y * picture[0].stride + x] = luma;
        // The chroma planes are half size, so block coordinates are halved. The bounds check is
        // against the chroma plane.
        for (int y = by / 2; y < (by + 16) / 2; ++y)
            for (int x = bx / 2; x < (bx + 16) / 2; ++x) {
                if (y < picture[1].height && x < picture[1].width) {
                    picture[1].data[y * picture[1].stride + x] = 128;
                    picture[2].data[y * picture[2].stride + x] = 128;
                }
            }
    }
}

void EncodeVideo(const MovieShape& shape, std::vector<TimedPage>* headerPages, std::vector<TimedPage>* pages,
                 std::vector<int>* keyframes) {
    th_info info;
    th_info_init(&info);
    // The coded frame is rounded up to a multiple of 16 that covers the picture and its offset:
    // picX 0 with width 100 gives 112.
    info.frame_width = uint32_t((shape.picX + shape.width + 15) & ~15);
    info.frame_height = uint32_t((shape.picY + shape.height + 15) & ~15);
    info.pic_width = uint32_t(shape.width);
    info.pic_height = uint32_t(shape.height);
    info.pic_x = uint32_t(shape.picX);
    info.pic_y = uint32_t(shape.picY);
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    info.quality = 63;
    info.fps_numerator = uint32_t(shape.rateNumerator);
    info.fps_denominator = uint32_t(shape.rateDenominator);
    info.aspect_numerator = info.aspect_denominator = 1;
    info.keyframe_granule_shift = 6;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    int interval = shape.keyframeInterval;
    // Keyframes are forced at shape.keyframeInterval. The frames that really carry one are
    // recorded from the packets below.
    th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof interval);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x7EE0);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    ogg_page page;
    bool first = true;
    // The first header packet is the identification header. It is flushed alone and put at the
    // front; the remaining headers are flushed after the loop.
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&stream, &packet);
        // The identification header has a page of its own, among the streams' first pages.
        if (first) {
            while (ogg_stream_flush(&stream, &page)) headerPages->insert(headerPages->begin(), {-2, PageBytes(page)});
            first = false;
        }
    }
    while (ogg_stream_flush(&stream, &page)) headerPages->push_back({-1, PageBytes(page)});

    // A fixed seed, so the painted pictures are the same on every run.
    uint32_t noise = 12345;
    th_ycbcr_buffer picture;
    std::vector<Bytes> planes(3);
    for (int i = 0; i < 3; ++i) {
        // The chroma planes are half the width and height, as 4:2:0 requires. The picture points
        // into planes, which must outlive the encoding loop.
        picture[i].width = int(info.frame_width) >> (i ? 1 : 0);
        picture[i].height = int(info.frame_height) >> (i ? 1 : 0);
        picture[i].stride = picture[i].width;
        planes[size_t(i)].assign(size_t(picture[i].width * picture[i].height), 0);
        picture[i].data = planes[size_t(i)].data();
    }
    for (int frame = 0; frame < shape.frames; ++frame) {
        PaintFrame(shape, frame, picture, &noise);
        th_encode_ycbcr_in(encoder, picture);
        // The last frame passes 1 to mark the end of the stream.
        while (th_encode_packetout(encoder, frame == shape.frames - 1, &packet) > 0) {
            if (th_packet_iskeyframe(&packet) == 1) keyframes->push_back(frame);
            ogg_stream_packetin(&stream, &packet);
            // Presentation time in seconds: frame 45 at 30/1 is 1.5 s.
            const double time = double(frame) * shape.rateDenominator / shape.rateNumerator;
            // With pagePerPacket each packet is flushed onto its own page; otherwise libogg
            // decides when a page is full.
            while (shape.pagePerPacket ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page))
                pages->push_back({time, PageBytes(page)});
        }
    }
    // The pictures' last page after the sound's: a reader of the sound track
    // must not meet the end of the video before the sound's first page.
    while (ogg_stream_flush(&stream, &page)) pages->push_back({2e9, PageBytes(page)});
    ogg_stream_clear(&stream);
    th_comment_clear(&comment);
    th_encode_free(encoder);
    th_info_clear(&info);
}

// Encodes a mono 44100 Hz, 440 Hz sine at amplitude 0.3 for the given length.
void EncodeSound(double seconds, std::vector<TimedPage>* headerPages, std::vector<TimedPage>* pages) {
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, 1, 44100, 0.2f);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x50D);
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_page page;
    ogg_stream_packetin(&stream, &header);
    while (ogg_stream_flush(&stream, &page)) headerPages->insert(headerPages->begin() + 1, {-2, PageBytes(page)});
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    while (ogg_stream_flush(&stream, &page)) headerPages->push_back({-1, PageBytes(page)});

    // The samples are fed in chunks of 1024 with a short final chunk: 2 s gives 88200 = 86 × 1024
    // + 136.
    const long total = long(seconds * 44100);
    long done = 0;
    for (;;) {
        const long chunk = std::min(1024L, total - done);
        if (chunk > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, int(chunk));
            for (long i = 0; i < chunk; ++i) buffer[0][i] = float(0.3 * std::sin(2 * M_PI * 440.0 * double(done + i) / 44100.0));
            vorbis_analysis_wrote(&dsp, int(chunk));
            done += chunk;
        } else {
            // Once all samples are written, a write of 0 marks the end so the encoder releases its
            // last blocks. The loop drains them and then stops.
            vorbis_analysis_wrote(&dsp, 0);
        }
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                // Small pages, so that sound and pictures interleave as a muxer would lay them out.
                while (ogg_stream_flush(&stream, &page))
                    pages->push_back({double(ogg_page_granulepos(&page)) / 44100.0, PageBytes(page)});
            }
        }
        if (chunk <= 0) break;
    }
    while (ogg_stream_flush(&stream, &page)) pages->push_back({1e9, PageBytes(page)});
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
}

}  // namespace

Movie MakeMovie(const MovieShape& shape) {
    Movie movie;
    std::vector<TimedPage> headerPages, pages;
    EncodeVideo(shape, &headerPages, &pages, &movie.keyframes);
    // The sound lasts as long as the pictures: frames × rateDenominator / rateNumerator seconds.
    if (shape.sound) EncodeSound(double(shape.frames) * shape.rateDenominator / shape.rateNumerator, &headerPages, &pages);
    // Data pages in time order, each stream's own order kept.
    std::stable_sort(pages.begin(), pages.end(), [](const TimedPage& a, const TimedPage& b) { return a.time < b.time; });
    // Header pages come first in their inserted order, followed by the sorted data pages.
    for (const auto* list : {&headerPages, &pages})
        for (const TimedPage& page : *list) movie.data.insert(movie.data.end(), page.bytes.begin(), page.bytes.end());
    return movie;
}

// Expects ARGB cropped to the picture, as StraightDecode returns it. It samples the centre of each
// block, e.g. (56, 8) for bit 3, and tests green above 128; with neutral chroma, green follows
// luma.
int ReadFrameNumber(const uint32_t* argb, int pitchPixels) {
    int number = 0;
    for (int bit = 0; bit < 12; ++bit) {
        const int x = (bit % 4) * 16 + 8, y = (bit / 4) * 16 + 8;
        if (((argb[y * pitchPixels + x] >> 8) & 0xFF) > 128) number |= 1 << bit;
    }
    return number;
}

// The whole movie goes into one sync buffer. Each data packet of the chosen stream adds one
// pic-sized ARGB frame, with pitch width × 4 bytes.
std::vector<std::vector<uint32_t>> StraightDecode(const Bytes& movie) {
    std::vector<std::vector<uint32_t>> frames;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(movie.size()));
    std::memcpy(buffer, movie.data(), movie.size());
    ogg_sync_wrote(&sync, long(movie.size()));
    th_info info;
    th_info_init(&info);
    th_comment comment;
    th_comment_init(&comment);
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    ogg_stream_state stream;
    int serial = -1;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        // Until a stream is chosen, each page is tried as a Theora start. Pages whose first packet
        // is not a Theora header are dropped.
        if (serial == -1) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            ogg_stream_pagein(&stream, &page);
            ogg_packet packet;
            if (ogg_stream_packetout(&stream, &packet) == 1 && th_decode_headerin(&info, &comment, &setup, &packet) > 0) {
                serial = ogg_page_serialno(&page);
            } else {
                ogg_stream_clear(&stream);
            }
            continue;
        }
        // Pages of other streams, such as the sound, are skipped.
        if (ogg_page_serialno(&page) != serial) continue;
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            if (!decoder) {
                // headerin returns more than 0 for header packets and 0 at the first data packet.
                // That packet is then decoded by the new decoder instead of being lost.
                if (th_decode_headerin(&info, &comment, &setup, &packet) > 0) continue;
                decoder = th_decode_alloc(&info, setup);
            }
            th_decode_packetin(decoder, &packet, nullptr);
            th_ycbcr_buffer picture;
            th_decode_ycbcr_out(decoder, picture);
            qv::YuvPlane planes[3];
            for (int i = 0; i < 3; ++i) planes[i] = {picture[i].data, picture[i].width, picture[i].height, picture[i].stride};
            std::vector<uint32_t> rgb(size_t(info.pic_width) * info.pic_height);
            qv::ConvertYuvPicture(planes, int(info.pic_x), int(info.pic_y), int(info.pic_width), int(info.pic_height),
                                  reinterpret_cast<uint8_t*>(rgb.data()), int(info.pic_width) * 4);
            frames.push_back(std::move(rgb));
        }
    }
    if (decoder) th_decode_free(decoder);
    if (setup) th_setup_free(setup);
    // The stream state is only still held when a Theora stream was chosen.
    if (serial != -1) ogg_stream_clear(&stream);
    th_comment_clear(&comment);
    th_info_clear(&info);
    ogg_sync_clear(&sync);
    return frames;
}

void WriteFile(const std::string& name, const Bytes& data) {
    FILE* f = std::fopen(name.c_str(), "wb");
    // If the file cannot be opened, nothing is written and nothing is reported.
    if (!f) return;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

Bytes PatchIdHeader(const Bytes& movie, int offset, const uint8_t bytes[4], int length) {
    Bytes out = movie;
    // The identification header is the first packet of the first page.
    const size_t body = 27 + size_t(out[26]);
    std::memcpy(out.data() + body + size_t(offset), bytes, size_t(length));
    ogg_page page;
    page.header = out.data();
    page.header_len = long(body);
    page.body = out.data() + body;
    page.body_len = 0;
    // The body length is the sum of the lacing values.
    for (int i = 0; i < out[26]; ++i) page.body_len += out[27 + i];
    // Recomputes the CRC over the patched page so readers still accept it.
    ogg_page_checksum_set(&page);
    return out;
}

}  // namespace movietest
