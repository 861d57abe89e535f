// A-law (format tag 0x06) and µ-law (0x07) to 16-bit PCM, from the data chunk
// held in memory: one byte per sample, expanded by the telephone
// companding laws.
#include <algorithm>

#include "core/memory.h"
#include "sound/sound_codec.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvSound";

// The code is XORed with 0x55, then split into a 3-bit exponent and a 4-bit mantissa; exponent 0
// is linear. For example, 0xD5 becomes 0x80: exponent 0 and mantissa 0 give magnitude 8, and the
// set top bit makes it +8.
int16_t ExpandALaw(uint8_t code) {
    code ^= 0x55;
    const int exponent = (code >> 4) & 7;
    const int mantissa = code & 15;
    const int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return int16_t(code & 0x80 ? magnitude : -magnitude);
}

// All bits are inverted. The magnitude is ((mantissa × 8 + 0x84) << exponent) − 0x84, so 0xFF
// becomes 0x00 and decodes to 0.
int16_t ExpandMuLaw(uint8_t code) {
    code = uint8_t(~code);
    const int exponent = (code >> 4) & 7;
    const int mantissa = code & 15;
    const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return int16_t(code & 0x80 ? -magnitude : magnitude);
}

struct G711Codec final : SoundCodec {
    uint8_t* data;
    // Counts bytes, one per sample across all channels, trimmed at creation to whole frames.
    size_t size;  // whole samples
    size_t next = 0;
    int16_t table[256];

    G711Codec(uint8_t* d, size_t n) : data(d), size(n) {}
    ~G711Codec() override { FreeMemory(data); }

    size_t Decode(uint8_t* out, size_t capacity) override {
        // The count is cut to whole frames that fit the output at two bytes per sample. For
        // example, capacity 10 in stereo gives 10 / 2 / 2 × 2 = 4 samples, which is 8 bytes
        // written low byte first.
        const size_t count = std::min(size - next, capacity / 2 / format.channels * format.channels);
        for (size_t i = 0; i < count; ++i) {
            const uint16_t v = uint16_t(table[data[next + i]]);
            out[2 * i] = uint8_t(v);
            out[2 * i + 1] = uint8_t(v >> 8);
        }
        next += count;
        return count * 2;
    }
    int64_t Seek(int64_t sample) override {
        // The sample number counts frames, so it is scaled by channels. It is then clamped to
        // size, so a seek past the end leaves nothing to decode.
        next = size_t(std::min<uint64_t>(uint64_t(sample) * format.channels, size));
        return sample;
    }
};

}  // namespace

SoundCodec* CreateG711Codec(const SoundFormat& source, uint8_t* data, size_t size) {
    const bool usable = (source.channels == 1 || source.channels == 2) && source.bitsPerSample == 8 &&
                        source.blockAlign == source.channels;
    // An unusable format and a failed allocation both take the free-and-null path below.
    auto* codec = usable ? NewSoundCodec<G711Codec>(kModule, __LINE__, data, size / source.channels * source.channels)
                         : nullptr;
    if (!codec) {
        FreeMemory(data);
        return nullptr;
    }
    // The table is built once per codec, so Decode only looks values up. Any tag other than 0x06
    // takes µ-law.
    for (int code = 0; code < 256; ++code)
        codec->table[code] = source.formatTag == 0x06 ? ExpandALaw(uint8_t(code)) : ExpandMuLaw(uint8_t(code));
    codec->kind = kConvertedDecoder;
    codec->format = Pcm16Format(source.channels, source.samplesPerSec);
    codec->totalBytes = uint64_t(codec->size) * 2;
    codec->bufferSize = SoundBlockBytes(codec->format, 1, 1, 0);
    return codec;
}

}  // namespace qv
