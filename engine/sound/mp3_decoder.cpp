// MPEG audio (MP3 files, and WAVE files of format tag 0x55) to 16-bit PCM
// through libmpg123, reading the frames from memory. We find and count the
// frames ourselves, and libmpg123 is set up to deliver every frame whole (no
// gapless trimming, the encoder's info frame decoded as a frame), so the
// samples delivered are the samples counted. No other file includes its
// header.
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <mpg123.h>

#include "core/memory.h"
#include "sound/sound_codec.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvSound";

// Bit rates in kbit/s by [MPEG-2][layer - 1][index]; index 0 ("free
// format") and 15 are not rates.
constexpr int kBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
constexpr int kSampleRates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};

// A trailing ID3v1 tag.
constexpr int64_t kId3v1Bytes = 128;

struct MpegCodec final : SoundCodec {
    uint8_t* data;      // the whole block read; frames from offset start
    const uint8_t* frames;
    size_t size;        // bytes of frames
    size_t position = 0;
    uint64_t samples;   // per channel, as counted
    uint64_t next = 0;  // the sample the next Decode delivers
    mpg123_handle* handle = nullptr;
    bool atEnd = false;

    MpegCodec(uint8_t* block, size_t start, size_t end, uint64_t count)
        : data(block), frames(block + start), size(end - start), samples(count) {}
    ~MpegCodec() override {
        if (handle) mpg123_delete(handle);
        FreeMemory(data);
    }

    static mpg123_ssize_t Read(void* self, void* out, size_t bytes) {
        auto* c = static_cast<MpegCodec*>(self);
        bytes = std::min(bytes, c->size - c->position);
        std::memcpy(out, c->frames + c->position, bytes);
        c->position += bytes;
        return mpg123_ssize_t(bytes);
    }
    static off_t Lseek(void* self, off_t offset, int whence) {
        auto* c = static_cast<MpegCodec*>(self);
        const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off_t(c->position) : off_t(c->size);
        const off_t target = base + offset;
        if (target < 0 || target > off_t(c->size)) return -1;
        c->position = size_t(target);
        return target;
    }

    bool Start() {
        int error = MPG123_OK;
        handle = mpg123_new(nullptr, &error);
        if (!handle) return false;
        const long channelMode = format.channels == 1 ? MPG123_MONO : MPG123_STEREO;
        return mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) == MPG123_OK &&
               mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_IGNORE_INFOFRAME | MPG123_QUIET, 0) == MPG123_OK &&
               mpg123_format_none(handle) == MPG123_OK &&
               mpg123_format(handle, long(format.samplesPerSec), int(channelMode), MPG123_ENC_SIGNED_16) ==
                   MPG123_OK &&
               mpg123_replace_reader_handle(handle, Read, Lseek, nullptr) == MPG123_OK &&
               mpg123_open_handle(handle, this) == MPG123_OK;
    }

    // The output keeps the first frame's format; a stream that changes it
    // midway ends there.
    bool FormatUnchanged() {
        long rate = 0;
        int channels = 0, encoding = 0;
        return mpg123_getformat(handle, &rate, &channels, &encoding) == MPG123_OK &&
               rate == long(format.samplesPerSec) && channels == format.channels && encoding == MPG123_ENC_SIGNED_16;
    }

    size_t Decode(uint8_t* out, size_t capacity) override {
        // Damaged data can make libmpg123 resynchronise inside frames we
        // skipped over and find more than we counted: the count is the
        // length of the sound.
        const size_t align = format.blockAlign;
        capacity = size_t(std::min<uint64_t>(capacity / align, samples - std::min(next, samples))) * align;
        // libmpg123 reports a new format, or a frame it skipped, with no
        // bytes; a few such answers in a row mean it has nothing more.
        for (int attempt = 0; attempt < 16 && !atEnd && capacity > 0; ++attempt) {
            size_t done = 0;
            const int result = mpg123_read(handle, out, capacity, &done);
            if (result == MPG123_NEW_FORMAT && !FormatUnchanged()) break;
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT) atEnd = true;
            done -= done % align;
            next += done / align;
            if (done > 0) return done;
        }
        atEnd = true;
        return 0;
    }
    int64_t Seek(int64_t sample) override {
        atEnd = uint64_t(sample) >= samples;
        if (atEnd) return sample;
        const off_t reached = mpg123_seek(handle, off_t(sample), SEEK_SET);
        if (reached < 0) {
            atEnd = true;
            return -1;
        }
        next = uint64_t(std::min<int64_t>(reached, sample));
        return int64_t(next);
    }
};

}  // namespace

bool DecodeMpegFrameHeader(const uint8_t* h, MpegFrameHeader* out) {
    if (h[0] != 0xFF || h[1] < 0xF0) return false;
    const int version = h[1] & 0x08 ? 1 : 2;
    const int layer = 4 - ((h[1] >> 1) & 3);
    const int rateIndex = h[2] >> 4;
    const int sampleIndex = (h[2] >> 2) & 3;
    if (layer == 4 || sampleIndex == 3) return false;
    const int kbit = kBitRates[version - 1][layer - 1][rateIndex];
    // Free format (index 0) has no length to skip by.
    if (kbit == 0) return false;
    MpegFrameHeader f{};
    f.version = version;
    f.layer = layer;
    f.kbitRate = kbit;
    f.sampleRate = kSampleRates[version - 1][sampleIndex];
    f.padding = (h[2] >> 1) & 1;
    f.channels = (h[3] >> 6) == 3 ? 1 : 2;
    if (layer == 1) {
        f.frameBytes = (12000 * kbit / f.sampleRate + f.padding) * 4;
        f.samplesPerFrame = 384;
    } else if (layer == 3 && version == 2) {
        f.frameBytes = 72000 * kbit / f.sampleRate + f.padding;
        f.samplesPerFrame = 576;
    } else {
        f.frameBytes = 144000 * kbit / f.sampleRate + f.padding;
        f.samplesPerFrame = 1152;
    }
    if (f.frameBytes < 4) return false;
    *out = f;
    return true;
}

bool ScanMpegFrames(const uint8_t* data, size_t start, size_t end, MpegScan* scan) {
    *scan = MpegScan{};
    size_t position = start;
    while (position + 4 <= end && !(data[position] == 0xFF && data[position + 1] >= 0xF0)) ++position;
    if (position + 4 > end || !DecodeMpegFrameHeader(data + position, &scan->first)) return false;
    scan->firstFrame = position;
    // Every frame must begin where the one before ends: a stray sync word
    // in other data does not make a chain.
    MpegFrameHeader frame;
    while (position + 4 <= end) {
        if (!DecodeMpegFrameHeader(data + position, &frame)) return false;
        if (uint64_t(frame.frameBytes) > end - position) break;  // cut short: not a frame
        position += size_t(frame.frameBytes);
        ++scan->frames;
        scan->samples += uint64_t(frame.samplesPerFrame);
    }
    scan->audioEnd = position;
    return scan->frames > 0;
}

uint64_t Id3v2TagBytes(const uint8_t* head, size_t size) {
    if (size < 10 || std::memcmp(head, "ID3", 3) != 0) return 0;
    const uint64_t body = uint64_t(head[6] & 0x7F) << 21 | uint64_t(head[7] & 0x7F) << 14 |
                          uint64_t(head[8] & 0x7F) << 7 | uint64_t(head[9] & 0x7F);
    const bool footer = head[3] == 4 && (head[5] & 0x10) != 0;
    return 10 + body + (footer ? 10 : 0);
}

SoundCodec* CreateMpegCodec(uint8_t* data, size_t size) {
    MpegScan scan;
    MpegCodec* codec = nullptr;
    if (ScanMpegFrames(data, 0, size, &scan))
        codec = NewSoundCodec<MpegCodec>(kModule, __LINE__, data, scan.firstFrame, scan.audioEnd, scan.samples);
    if (!codec) {
        FreeMemory(data);
        return nullptr;
    }
    codec->kind = kConvertedDecoder;
    codec->format = Pcm16Format(scan.first.channels, uint32_t(scan.first.sampleRate));
    codec->totalBytes = scan.samples * codec->format.blockAlign;
    codec->bufferSize = SoundBlockBytes(codec->format, 4, 3, 0);
    if (!codec->Start()) {
        DeleteSoundCodec(codec);
        return nullptr;
    }
    return codec;
}

SoundCodec* OpenMp3(const StreamOperations* ops, void* stream) {
    const int64_t fileSize = StreamSize(ops, stream);
    if (fileSize <= 0 || ops->seek(stream, 0, 0) != 0) return nullptr;
    uint8_t head[10];
    const size_t headBytes = ops->read(head, 1, sizeof head, stream);
    const uint64_t skip = Id3v2TagBytes(head, headBytes);
    int64_t audioEnd = fileSize;
    // Files of 128 bytes or less have no room for a trailing tag and audio.
    if (fileSize > kId3v1Bytes) {
        uint8_t tag[3];
        if (ops->seek(stream, fileSize - kId3v1Bytes, 0) == 0 && ops->read(tag, 1, 3, stream) == 3 &&
            std::memcmp(tag, "TAG", 3) == 0)
            audioEnd -= kId3v1Bytes;
    }
    if (skip >= uint64_t(audioEnd)) return nullptr;
    uint8_t* audio = ReadStreamBlock(ops, stream, int64_t(skip), audioEnd - int64_t(skip));
    if (!audio) return nullptr;
    return CreateMpegCodec(audio, size_t(audioEnd - int64_t(skip)));
}

}  // namespace qv
