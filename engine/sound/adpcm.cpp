// IMA ADPCM (format tag 0x11) and MS ADPCM (0x02) to 16-bit PCM, from the
// data chunk held in memory. Both code every block independently, so a seek
// goes to the block holding the sample and decodes from its start; the last
// block of a file may be shorter than the others and holds fewer samples.
#include <algorithm>

#include "core/memory.h"
#include "sound/sound_codec.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvSound";

int16_t Clamp16(int v) { return int16_t(std::clamp(v, -32768, 32767)); }
int16_t S16(const uint8_t* p) { return int16_t(Get16(p)); }

// What both share: the source blocks and the block-wise walk over them.
struct AdpcmCodec : SoundCodec {
    uint8_t* data;
    size_t size;
    size_t blockBytes;
    uint64_t samplesPerBlock;
    size_t nextBlock = 0;  // byte offset of the next block to decode

    AdpcmCodec(uint8_t* d, size_t n, size_t align) : data(d), size(n), blockBytes(align) {}
    ~AdpcmCodec() override { FreeMemory(data); }

    // Samples per channel in a block of bytes bytes (the last may be short).
    virtual uint64_t BlockSamples(size_t bytes) const = 0;
    // Writes the block's samples, interleaved, to out.
    virtual void DecodeBlock(const uint8_t* block, size_t bytes, uint8_t* out) const = 0;

    uint64_t TotalSamples() const {
        const size_t whole = size / blockBytes;
        return whole * samplesPerBlock + BlockSamples(size % blockBytes);
    }
    size_t Decode(uint8_t* out, size_t capacity) override {
        const size_t sampleBytes = format.blockAlign;
        size_t written = 0;
        while (nextBlock < size) {
            const size_t bytes = std::min(blockBytes, size - nextBlock);
            const size_t blockOut = size_t(BlockSamples(bytes)) * sampleBytes;
            if (written + blockOut > capacity) break;
            DecodeBlock(data + nextBlock, bytes, out + written);
            written += blockOut;
            nextBlock += bytes;
        }
        return written;
    }
    int64_t Seek(int64_t sample) override {
        const uint64_t block = uint64_t(sample) / samplesPerBlock;
        nextBlock = size_t(std::min<uint64_t>(block * blockBytes, size));
        return int64_t(block * samplesPerBlock);
    }
};

// Sets up what every ADPCM codec reports once its block layout is known.
SoundCodec* Finish(AdpcmCodec* codec, const SoundFormat& source) {
    codec->kind = kConvertedDecoder;
    codec->format = Pcm16Format(source.channels, source.samplesPerSec);
    codec->totalBytes = codec->TotalSamples() * codec->format.blockAlign;
    codec->bufferSize = SoundBlockBytes(codec->format, 1, 1, size_t(codec->samplesPerBlock) * codec->format.blockAlign);
    return codec;
}

// ---- IMA ADPCM: per channel a 4-byte header (first sample, step index),
// then 4-byte words of eight 4-bit codes, low nibble first, channels taking
// turns word by word.

constexpr int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kImaIndexMoves[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct ImaState {
    int predictor;
    int index;
    int16_t Next(int code) {
        const int step = kImaSteps[index];
        int diff = step >> 3;
        if (code & 1) diff += step >> 2;
        if (code & 2) diff += step >> 1;
        if (code & 4) diff += step;
        predictor = Clamp16(code & 8 ? predictor - diff : predictor + diff);
        index = std::clamp(index + kImaIndexMoves[code], 0, 88);
        return int16_t(predictor);
    }
};

struct ImaAdpcmCodec final : AdpcmCodec {
    int channels;
    ImaAdpcmCodec(uint8_t* d, size_t n, size_t align, int ch) : AdpcmCodec(d, n, align), channels(ch) {}

    uint64_t BlockSamples(size_t bytes) const override {
        const size_t header = 4 * size_t(channels);
        if (bytes < header) return 0;
        // Mono uses every code; stereo only whole words of both channels.
        if (channels == 1) return 1 + (bytes - header) * 2;
        return 1 + (bytes - header) / 8 * 8;
    }
    void DecodeBlock(const uint8_t* block, size_t bytes, uint8_t* out) const override {
        const uint64_t samples = BlockSamples(bytes);
        if (samples == 0) return;
        ImaState state[2];
        for (int c = 0; c < channels; ++c) {
            state[c] = ImaState{S16(block + 4 * c), std::min<int>(block[4 * c + 2], 88)};
            Put16(out + 2 * c, int16_t(state[c].predictor));
        }
        const uint8_t* codes = block + 4 * channels;
        const size_t frame = 2 * size_t(channels);
        if (channels == 1) {
            for (uint64_t i = 1; i < samples; i += 2) {
                const uint8_t byte = codes[(i - 1) / 2];
                Put16(out + i * 2, state[0].Next(byte & 15));
                Put16(out + (i + 1) * 2, state[0].Next(byte >> 4));
            }
            return;
        }
        // Each group: 4 bytes (8 samples) of the left channel, then 4 of the right.
        for (uint64_t group = 0; 1 + group * 8 < samples; ++group) {
            for (int c = 0; c < 2; ++c) {
                const uint8_t* word = codes + group * 8 + 4 * c;
                uint8_t* sample = out + (1 + group * 8) * frame + 2 * c;
                for (int k = 0; k < 4; ++k) {
                    Put16(sample + (2 * k) * frame, state[c].Next(word[k] & 15));
                    Put16(sample + (2 * k + 1) * frame, state[c].Next(word[k] >> 4));
                }
            }
        }
    }
};

// ---- MS ADPCM: per channel a predictor number, the step (delta) and the
// two latest samples, the older first out; then one 4-bit code per sample,
// high nibble first, channels alternating code by code.

constexpr int64_t kMaxMsDelta = 1 << 24;
constexpr int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

struct MsState {
    int coef1, coef2;
    int delta;
    int sample1, sample2;  // the latest and the one before
    int16_t Next(int code) {
        const int signedCode = code >= 8 ? code - 16 : code;
        const int64_t predicted = (int64_t(sample1) * coef1 + int64_t(sample2) * coef2) >> 8;
        const int16_t sample = int16_t(std::clamp<int64_t>(predicted + int64_t(signedCode) * delta, -32768, 32767));
        sample2 = sample1;
        sample1 = sample;
        // Never below 16; and capped far above anything a real coder makes,
        // so that damaged data cannot grow it past the integer range.
        delta = int(std::clamp<int64_t>((int64_t(kMsAdaptation[code]) * delta) >> 8, 16, kMaxMsDelta));
        return sample;
    }
};

struct MsAdpcmCodec final : AdpcmCodec {
    int channels;
    int coefficientCount;
    int coefficients[256][2];

    MsAdpcmCodec(uint8_t* d, size_t n, size_t align, int ch) : AdpcmCodec(d, n, align), channels(ch) {}

    uint64_t BlockSamples(size_t bytes) const override {
        const size_t header = 7 * size_t(channels);
        if (bytes < header) return 0;
        return 2 + (bytes - header) * 2 / size_t(channels);
    }
    void DecodeBlock(const uint8_t* block, size_t bytes, uint8_t* out) const override {
        const uint64_t samples = BlockSamples(bytes);
        if (samples == 0) return;
        const int ch = channels;
        MsState state[2];
        for (int c = 0; c < ch; ++c) {
            // A predictor number past the table takes its last entry.
            const int predictor = std::min<int>(block[c], coefficientCount - 1);
            state[c].coef1 = coefficients[predictor][0];
            state[c].coef2 = coefficients[predictor][1];
            state[c].delta = S16(block + ch + 2 * c);
            state[c].sample1 = S16(block + 3 * ch + 2 * c);
            state[c].sample2 = S16(block + 5 * ch + 2 * c);
            Put16(out + 2 * c, int16_t(state[c].sample2));
            Put16(out + 2 * ch + 2 * c, int16_t(state[c].sample1));
        }
        const uint8_t* codes = block + 7 * ch;
        const uint64_t codeCount = (samples - 2) * uint64_t(ch);
        uint8_t* sample = out + 4 * size_t(ch);
        for (uint64_t i = 0; i < codeCount; ++i) {
            const uint8_t byte = codes[i / 2];
            const int code = i % 2 == 0 ? byte >> 4 : byte & 15;
            Put16(sample + 2 * i, state[i % uint64_t(ch)].Next(code));
        }
    }
};

bool AdpcmLayoutUsable(const SoundFormat& source) {
    return (source.channels == 1 || source.channels == 2) && source.bitsPerSample == 4;
}

}  // namespace

SoundCodec* CreateImaAdpcmCodec(const SoundFormat& source, uint8_t* data, size_t size) {
    if (!AdpcmLayoutUsable(source) || source.blockAlign < 4 * source.channels) {
        FreeMemory(data);
        return nullptr;
    }
    auto* codec = NewSoundCodec<ImaAdpcmCodec>(kModule, __LINE__, data, size, source.blockAlign, source.channels);
    if (!codec) {
        FreeMemory(data);
        return nullptr;
    }
    codec->samplesPerBlock = codec->BlockSamples(source.blockAlign);
    return Finish(codec, source);
}

SoundCodec* CreateMsAdpcmCodec(const SoundFormat& source, const uint8_t* extra, size_t extraBytes, uint8_t* data,
                               size_t size) {
    // After the record: samples per block, the number of coefficient pairs
    // and the pairs.
    const int count = extraBytes >= 4 ? S16(extra + 2) : 0;
    if (!AdpcmLayoutUsable(source) || source.blockAlign < 7 * source.channels || count < 1 || count > 256 ||
        extraBytes < 4 + 4 * size_t(count)) {
        FreeMemory(data);
        return nullptr;
    }
    auto* codec = NewSoundCodec<MsAdpcmCodec>(kModule, __LINE__, data, size, source.blockAlign, source.channels);
    if (!codec) {
        FreeMemory(data);
        return nullptr;
    }
    codec->coefficientCount = count;
    for (int i = 0; i < count; ++i) {
        codec->coefficients[i][0] = S16(extra + 4 + 4 * i);
        codec->coefficients[i][1] = S16(extra + 6 + 4 * i);
    }
    codec->samplesPerBlock = codec->BlockSamples(source.blockAlign);
    return Finish(codec, source);
}

}  // namespace qv
