// Sound files for the decoder suites, made with the tests' own encoders (IMA
// and MS ADPCM, written from the published block layouts).
#include "decoder_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>


namespace sndtest {

// Writes the low byte first, as RIFF fields are little-endian, and keeps only the low 16 bits of
// v: 0x1234 becomes 0x34, 0x12.
void Put16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// Low half, then high half, so the four bytes come out little-endian.
void Put32(Bytes& out, uint32_t v) {
    Put16(out, v);
    Put16(out, v >> 16);
}

Bytes ToBytes(const Samples& samples) {
    Bytes out;
    out.reserve(samples.size() * 2);
    for (int16_t s : samples) Put16(out, uint16_t(s));
    return out;
}

Samples ToSamples(const Bytes& bytes) {
    Samples out(bytes.size() / 2);
    // The low byte comes first and the cast to int16_t brings back the sign. An odd trailing byte
    // is dropped, because the count is bytes.size() / 2.
    for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

Bytes Riff(const std::vector<Chunk>& chunks) {
    Bytes body = {'W', 'A', 'V', 'E'};
    for (const Chunk& chunk : chunks) {
        body.insert(body.end(), chunk.id.begin(), chunk.id.end());
        Put32(body, uint32_t(chunk.data.size()));
        body.insert(body.end(), chunk.data.begin(), chunk.data.end());
        // The pad byte is not counted in the chunk's own size field, but it is counted in the RIFF
        // size, which is taken from the whole body.
        if (chunk.data.size() % 2) body.push_back(0xEE);
    }
    Bytes out = {'R', 'I', 'F', 'F'};
    Put32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes FormatRecord(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t bytesPerSecond, uint16_t align,
                   uint16_t bits) {
    Bytes out;
    Put16(out, tag);
    Put16(out, channels);
    Put32(out, rate);
    Put32(out, bytesPerSecond);
    Put16(out, align);
    Put16(out, bits);
    return out;
}

Bytes FormatRecordEx(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t bytesPerSecond, uint16_t align,
                     uint16_t bits, const Bytes& extra) {
    Bytes out = FormatRecord(tag, channels, rate, bytesPerSecond, align, bits);
    // The extra-size field counts only the extra bytes, so the record is 18 + extra.size() bytes
    // long.
    Put16(out, uint16_t(extra.size()));
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

Bytes PcmWave(int channels, uint32_t rate, int bits, const Bytes& pcm) {
    // Align is bytes per frame: 2 channels of 16 bits give 4, and bytes per second is rate times
    // that.
    const uint16_t align = uint16_t(channels * bits / 8);
    return Riff({{"fmt ", FormatRecordEx(1, uint16_t(channels), rate, rate * align, align, uint16_t(bits), {})},
                 {"data", pcm}});
}

// ---- IMA ADPCM

namespace {

constexpr int kImaSteps[89] = {
    7,    8,    9,    10,   11,   12,   13,   14,   16,   17,   19,   21,   23,   25,   28,    31,    34,    37,
    41,   45,   50,   55,   60,   66,   73,   80,   88,   97,   107,  118,  130,  143,  157,   173,   190,   209,
    230,  253,  279,  307,  337,  371,  408,  449,  494,  544,  598,  658,  724,  796,  876,   963,   1060,  1166,
    1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871,  5358,  5894,  6484,
    7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kImaIndexMoves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

struct Ima {
    int predictor = 0;
    int index = 0;
    // The standard decoding step for one code.
    int16_t Apply(int code) {
        // Diff is step/8, plus step, step/2 and step/4 for code bits 4, 2 and 1; bit 8 makes it
        // negative. From index 0 (step 7), the codes 7, 0, 0, 7 give 11, 13, 14, 37, with the
        // index moving to 8, then 7, then 6.
        const int step = kImaSteps[index];
        int diff = step >> 3;
        if (code & 4) diff += step;
        if (code & 2) diff += step >> 1;
        if (code & 1) diff += step >> 2;
        predictor = std::clamp(code & 8 ? predictor - diff : predictor + diff, -32768, 32767);
        // The sign bit is masked off for the index move, and the index is clamped to the table's
        // 0..88.
        index = std::clamp(index + kImaIndexMoves[code & 7], 0, 88);
        return int16_t(predictor);
    }
    // Greedily takes the bits that Apply will add back, against step, step/2 and step/4. It leaves
    // the state untouched, so the caller must pass the code to Apply to keep predictor and index
    // in step with a decoder.
    int Encode(int sample) {
        int diff = sample - predictor;
        int code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        int step = kImaSteps[index];
        for (int bit = 4; bit > 0; bit >>= 1) {
            if (diff >= step) {
                code |= bit;
                diff -= step;
            }
            step >>= 1;
        }
        return code;
    }
};

int16_t At(const Samples& input, size_t frame, int channel, int channels) {
    const size_t frames = input.size() / size_t(channels);
    // A frame past the end repeats the last frame, so the padding in a short last block copies the
    // final sample. The input must hold at least one frame.
    return input[std::min(frame, frames - 1) * size_t(channels) + size_t(channel)];
}

}  // namespace

Encoded EncodeImaAdpcm(const Samples& input, int channels, size_t align) {
    Encoded e;
    // Each channel's header is a 16-bit sample, the step index and a zero byte.
    const size_t header = 4 * size_t(channels);
    // Mono: the header sample plus two codes per byte, so 256 bytes give 1 + 252 * 2 = 505.
    // Stereo: codes go in 4-byte words per channel, 8 samples each, so 512 bytes give 1 + 504 / 8
    // * 8 = 505.
    e.samplesPerBlock = channels == 1 ? 1 + (align - header) * 2 : 1 + (align - header) / 8 * 8;
    const size_t frames = input.size() / size_t(channels);
    Ima state[2];
    // Each block restarts the predictor from the input, but the step index carries over from the
    // block before.
    for (size_t start = 0; start < frames; start += e.samplesPerBlock) {
        const size_t wanted = std::min(e.samplesPerBlock, frames - start);
        // Codes come in bytes (mono) or 8-sample words per channel (stereo);
        // a short last block is padded up to them.
        const size_t group = channels == 1 ? 2 : 8;
        // For example, IMA mono with 5000 frames leaves 455 after nine blocks of 505: 1 + 454 / 2
        // * 2 = 455 samples and 231 data bytes, short of 256.
        const size_t count = 1 + (wanted - 1 + group - 1) / group * group;
        std::vector<Samples> decoded(static_cast<size_t>(channels));
        std::vector<std::vector<int>> codes(static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c) {
            state[c].predictor = At(input, start, c, channels);
            Put16(e.data, uint16_t(state[c].predictor));
            e.data.push_back(uint8_t(state[c].index));
            e.data.push_back(0);
            decoded[c].push_back(int16_t(state[c].predictor));
            for (size_t k = 1; k < count; ++k) {
                const int code = state[c].Encode(At(input, start + k, c, channels));
                codes[c].push_back(code);
                decoded[c].push_back(state[c].Apply(code));
            }
        }
        if (channels == 1) {
            // The earlier code goes in the low nibble.
            for (size_t k = 0; k + 1 < count; k += 2) e.data.push_back(uint8_t(codes[0][k] | codes[0][k + 1] << 4));
        } else {
            // Each group of 8 samples is written as 4 bytes for the left channel, then 4 for the
            // right.
            for (size_t g = 0; g + 1 < count; g += 8)
                for (int c = 0; c < 2; ++c)
                    for (size_t k = 0; k < 8; k += 2)
                        e.data.push_back(uint8_t(codes[c][g + k] | codes[c][g + k + 1] << 4));
        }
        // Frames are interleaved, and they include any padding samples past the end of the input.
        for (size_t k = 0; k < count; ++k)
            for (int c = 0; c < channels; ++c) e.decoded.push_back(decoded[c][k]);
    }
    return e;
}

Bytes ImaAdpcmWave(const Encoded& e, int channels, uint32_t rate, size_t align) {
    Bytes extra;
    Put16(extra, uint16_t(e.samplesPerBlock));
    // Bytes per second is derived from the block rate, for example 44100 * 256 / 505.
    Bytes fmt = FormatRecordEx(0x11, uint16_t(channels), rate, uint32_t(rate * align / e.samplesPerBlock),
                               uint16_t(align), 4, extra);
    Bytes fact;
    // The frame count includes the padding samples of the last block.
    Put32(fact, uint32_t(e.decoded.size() / size_t(channels)));
    return Riff({{"fmt ", fmt}, {"fact", fact}, {"data", e.data}});
}

// ---- MS ADPCM

const int kMsCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

namespace {

// Delta multipliers in 1/256 units, indexed by the unsigned code.
constexpr int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

struct Ms {
    int coef1 = 0, coef2 = 0, delta = 16, sample1 = 0, sample2 = 0;
    int Predict(int code) const {
        // The prediction is (sample1 * coef1 + sample2 * coef2) >> 8 in 64 bits. Codes 8..15 stand
        // for -8..-1. With pair (256, 0), delta 16 and sample1 100, code 1 gives 116.
        const int64_t predicted = (int64_t(sample1) * coef1 + int64_t(sample2) * coef2) >> 8;
        const int signedCode = code >= 8 ? code - 16 : code;
        return int(std::clamp<int64_t>(predicted + int64_t(signedCode) * delta, -32768, 32767));
    }
    int16_t Apply(int code) {
        const int sample = Predict(code);
        sample2 = sample1;
        sample1 = sample;
        // The delta is never below 16: 230 * 16 >> 8 = 14 becomes 16, so code 2 then adds 32.
        delta = std::max((kMsAdaptation[code] * delta) >> 8, 16);
        return int16_t(sample);
    }
    // The code whose result comes nearest.
    int Encode(int target) const {
        // Tries all 16 codes without changing state; on ties the lower code is kept.
        int best = 0;
        for (int code = 1; code < 16; ++code)
            if (std::abs(Predict(code) - target) < std::abs(Predict(best) - target)) best = code;
        return best;
    }
};

}  // namespace

Encoded EncodeMsAdpcm(const Samples& input, int channels, size_t align) {
    Encoded e;
    const size_t header = 7 * size_t(channels);
    // Two header samples, then two codes per byte shared across the channels: mono 256 gives 2 +
    // 249 * 2 = 500, and stereo 512 gives 2 + 498 = 500.
    e.samplesPerBlock = 2 + (align - header) * 2 / size_t(channels);
    const size_t frames = input.size() / size_t(channels);
    size_t block = 0;
    for (size_t start = 0; start < frames; start += e.samplesPerBlock, ++block) {
        // At least 2 frames, since the header always carries two samples.
        const size_t wanted = std::max<size_t>(2, std::min(e.samplesPerBlock, frames - start));
        // Mono codes pair up in bytes: a short last block is padded to a whole byte.
        const size_t count = channels == 1 ? 2 + (wanted - 2 + 1) / 2 * 2 : wanted;
        Ms state[2];
        // The predictor cycles through the seven pairs, and the delta runs 16, 24, ..., 48 from
        // block to block.
        const int predictor = int(block % 7);
        // The header is written field by field across channels: all predictors, then all deltas,
        // then all sample1, then all sample2.
        Bytes head[4];
        for (int c = 0; c < channels; ++c) {
            state[c].coef1 = kMsCoefficients[predictor][0];
            state[c].coef2 = kMsCoefficients[predictor][1];
            state[c].delta = 16 + 8 * int(block % 5);
            state[c].sample2 = At(input, start, c, channels);
            state[c].sample1 = At(input, start + 1, c, channels);
            head[0].push_back(uint8_t(predictor));
            Put16(head[1], uint16_t(state[c].delta));
            Put16(head[2], uint16_t(state[c].sample1));
            Put16(head[3], uint16_t(state[c].sample2));
        }
        for (const Bytes& part : head) e.data.insert(e.data.end(), part.begin(), part.end());
        // The older sample, sample2, is output first, then sample1.
        for (int c = 0; c < channels; ++c) e.decoded.push_back(int16_t(state[c].sample2));
        for (int c = 0; c < channels; ++c) e.decoded.push_back(int16_t(state[c].sample1));
        std::vector<int> codes;
        for (size_t k = 2; k < count; ++k) {
            for (int c = 0; c < channels; ++c) {
                const int code = state[c].Encode(At(input, start + k, c, channels));
                codes.push_back(code);
                e.decoded.push_back(state[c].Apply(code));
            }
        }
        // The first code goes in the high nibble; in stereo that is left, with right in the low
        // nibble.
        for (size_t i = 0; i < codes.size(); i += 2) e.data.push_back(uint8_t(codes[i] << 4 | codes[i + 1]));
    }
    return e;
}

Bytes MsAdpcmWave(const Encoded& e, int channels, uint32_t rate, size_t align) {
    Bytes extra;
    Put16(extra, uint16_t(e.samplesPerBlock));
    Put16(extra, 7);
    for (const auto& pair : kMsCoefficients) {
        Put16(extra, uint16_t(pair[0]));
        Put16(extra, uint16_t(pair[1]));
    }
    Bytes fmt = FormatRecordEx(0x02, uint16_t(channels), rate, uint32_t(rate * align / e.samplesPerBlock),
                               uint16_t(align), 4, extra);
    // Unlike the IMA file, there is no fact chunk, so the length comes only from the data.
    return Riff({{"fmt ", fmt}, {"data", e.data}});
}

// ---- Decoder over memory

MemoryDecoder::MemoryDecoder(Bytes bytes) : bytes_(std::move(bytes)) {
    // The stream reads bytes_, which is declared first and so is built before it. If the stream
    // fails to open, result_ stays -1.
    stream_ = qv::OpenMemoryStream(bytes_.data(), bytes_.size());
    if (stream_) result_ = qv::OpenSoundDecoder(GetMemoryStreamOps(), stream_, &decoder_);
}

MemoryDecoder::~MemoryDecoder() {
    // The decoder is closed before the stream it was opened over.
    qv::CloseSoundDecoder(&decoder_);
    if (stream_) GetMemoryStreamOps()->close(stream_);
}

Bytes MemoryDecoder::Read(size_t bytes) {
    Bytes out(bytes);
    // The buffer is trimmed to the byte count the decoder reports.
    out.resize(qv::ReadSoundDecoder(&decoder_, out.data(), bytes));
    return out;
}

Bytes MemoryDecoder::ReadAll(size_t piece) {
    Bytes out;
    for (;;) {
        Bytes part = Read(piece);
        out.insert(out.end(), part.begin(), part.end());
        // A shorter piece marks the end. When the data ends on a whole piece, one more Read
        // returns empty and stops the loop.
        if (part.size() < piece) return out;
    }
}

}  // namespace sndtest
