// What the sound decoder fuzz targets share: each input opened as a sound
// from a memory stream, read in uneven pieces up to a bound, sought and read
// again, and closed. Besides the sanitizers, a decoder must deliver whole
// samples, never more than it announced (the Ogg Vorbis total being only an
// estimate), deliver at a seek what a straight read delivered there when
// asked to, and hand back every allocation it made.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "QvLib.h"
#include "file/stream.h"
#include "sound/sound_decoder.h"

namespace qvfuzz {

// Enough to reach every block kind without making one input slow.
constexpr size_t kMaxRead = 512 * 1024;

inline size_t ReadSome(qv::SoundDecoder* d, uint8_t* out, size_t bytes) {
    size_t got = 0;
    size_t piece = 4099;
    while (got < bytes) {
        const size_t n = qv::ReadSoundDecoder(d, out + got, std::min(piece, bytes - got));
        got += n;
        if (n == 0) break;
        piece = piece * 3 % 20011 + 1;
    }
    return got;
}

// checkSeeks: a seek must land where a straight read had the same bytes
// (codecs that decode every block alone: PCM, ADPCM, A-law, µ-law).
inline int DecodeSound(const uint8_t* data, size_t size, bool checkSeeks) {
    const int allocations = GetAllocationCount();
    void* stream = qv::OpenMemoryStream(data, size);
    if (!stream) return 0;
    qv::SoundDecoder d{};
    if (qv::OpenSoundDecoder(GetMemoryStreamOps(), stream, &d) == 0) {
        const qv::SoundFormat f = qv::GetSoundDecoderFormat(&d);
        if (f.formatTag != 1 || f.blockAlign == 0 || f.channels == 0) __builtin_trap();
        const uint64_t total = qv::GetSoundDecoderTotalBytes(&d);
        std::vector<uint8_t> all(kMaxRead);
        const size_t got = ReadSome(&d, all.data(), all.size());
        if (got % f.blockAlign != 0) __builtin_trap();
        if (d.kind != qv::kVorbisDecoder && got > total) __builtin_trap();
        const size_t frames = got / f.blockAlign;
        for (size_t k = 1; k <= 3 && frames > 0; ++k) {
            const size_t sample = (size_t(data[k % size]) * 7919 * k) % frames;
            const size_t from = sample * f.blockAlign;
            const uint64_t before = d.outputPosition;
            // A move of under 16 bytes is no seek: only real ones are compared.
            const bool moves = (from > before ? from - before : before - from) >= 16;
            qv::SeekSoundDecoder(&d, int64_t(sample));
            uint8_t again[1000];
            const size_t n = qv::ReadSoundDecoder(&d, again, sizeof again);
            const size_t expected = std::min(sizeof again, got - from);
            if (checkSeeks && moves && (n < expected || std::memcmp(again, all.data() + from, expected) != 0))
                __builtin_trap();
        }
    }
    qv::CloseSoundDecoder(&d);
    GetMemoryStreamOps()->close(stream);
    if (GetAllocationCount() != allocations) __builtin_trap();
    return 0;
}

}  // namespace qvfuzz
