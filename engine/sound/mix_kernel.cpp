// The mix kernel: every playing buffer added into 44100 Hz 16-bit stereo.
// Each buffer steps through its samples in 16.16 fixed point (its rate over
// 44100) and reads between two samples by linear interpolation, so a step of
// exactly one copies the data bit for bit and a 22050 Hz buffer doubles each
// sample with the mean of its neighbours between. 8-bit data widens as
// v * 257 - 32768 (0 → -32768, 255 → 32767); mono feeds both sides. The gains
// come from the buffer's volume and pan when they are set; the sum is kept in
// 32 bits and clamped once per frame; the frames of the extra source (the
// music synthesizer), when one is set, join the sum before the clamp. It runs
// on the device's thread, so it neither logs nor allocates.
#include <algorithm>
#include <cstring>

#include "sound/audio_buffer.h"
#include "sound/audio_buffer_record.h"

namespace qv {
namespace {

// Frames summed at a time: the 32-bit sums live on the stack.
constexpr int kBlockFrames = 256;

template <int Bits>
int32_t SampleAt(const uint8_t* pcm, size_t index) {
    if constexpr (Bits == 8) {
        return int32_t(pcm[index]) * 257 - 32768;
    } else {
        return int16_t(uint16_t(pcm[index * 2] | pcm[index * 2 + 1] << 8));
    }
}

int32_t Between(int32_t a, int32_t b, uint32_t fraction) {
    return a + int32_t((int64_t(b - a) * fraction) >> 16);
}

// One frame read between two samples (index and next) at the fraction.
template <int Channels, int Bits>
inline void AddFrame(const uint8_t* pcm, size_t index, size_t next, uint32_t fraction, int32_t gainLeft,
                     int32_t gainRight, int32_t* sum) {
    int32_t left, right;
    if constexpr (Channels == 1) {
        left = right = Between(SampleAt<Bits>(pcm, index), SampleAt<Bits>(pcm, next), fraction);
    } else {
        left = Between(SampleAt<Bits>(pcm, index * 2), SampleAt<Bits>(pcm, next * 2), fraction);
        right = Between(SampleAt<Bits>(pcm, index * 2 + 1), SampleAt<Bits>(pcm, next * 2 + 1), fraction);
    }
    sum[0] += (left * gainLeft) >> 8;
    sum[1] += (right * gainRight) >> 8;
}

// Adds frames of the buffer into sums (left, right interleaved). False when
// a one-shot buffer reached its end: it is then at position 0. The frames go
// in runs without a test per frame: whole samples straight through at the
// data's own rate, and between samples up to the last one, whose neighbour
// is the first (looping) or itself (not).
template <int Channels, int Bits>
bool MixVoice(AudioBuffer& buffer, int32_t* sums, int frames) {
    const uint8_t* pcm = buffer.data->pcm;
    const uint64_t length = buffer.data->samples;
    const uint64_t end = length << 16;
    const uint64_t last = (length - 1) << 16;
    const bool looping = buffer.looping;
    const uint32_t step = buffer.step;
    const int32_t gainLeft = buffer.gainLeft;
    const int32_t gainRight = buffer.gainRight;
    uint64_t cursor = buffer.cursor;
    int i = 0;
    for (;;) {
        if (cursor >= end) {
            if (!looping) {
                buffer.cursor = 0;
                return false;
            }
            cursor %= end;
        }
        if (i == frames) break;
        const size_t index = size_t(cursor >> 16);
        if (step == 0x10000 && (cursor & 0xFFFF) == 0) {
            const int run = int(std::min<uint64_t>(uint64_t(frames - i), length - index));
            for (int k = 0; k < run; ++k)
                AddFrame<Channels, Bits>(pcm, index + size_t(k), index + size_t(k), 0, gainLeft, gainRight,
                                         sums + 2 * (i + k));
            i += run;
            cursor += uint64_t(run) << 16;
        } else if (cursor < last) {
            const int run = int(std::min<uint64_t>(uint64_t(frames - i), (last - cursor + step - 1) / step));
            for (int k = 0; k < run; ++k, cursor += step)
                AddFrame<Channels, Bits>(pcm, size_t(cursor >> 16), size_t(cursor >> 16) + 1,
                                         uint32_t(cursor & 0xFFFF), gainLeft, gainRight, sums + 2 * (i + k));
            i += run;
        } else {
            AddFrame<Channels, Bits>(pcm, index, looping ? 0 : index, uint32_t(cursor & 0xFFFF), gainLeft, gainRight,
                                     sums + 2 * i);
            ++i;
            cursor += step;
        }
    }
    buffer.cursor = cursor;
    return true;
}

bool MixBuffer(AudioBuffer& buffer, int32_t* sums, int frames) {
    const PcmFormat& format = buffer.data->format;
    if (format.bitsPerSample == 8)
        return format.channels == 1 ? MixVoice<1, 8>(buffer, sums, frames) : MixVoice<2, 8>(buffer, sums, frames);
    return format.channels == 1 ? MixVoice<1, 16>(buffer, sums, frames) : MixVoice<2, 16>(buffer, sums, frames);
}

}  // namespace

void MixPlayingBuffers(int16_t* out, int frames) {
    int32_t sums[kBlockFrames * 2];
    int16_t extra[kBlockFrames * 2];
    const MixSource source = CurrentMixSource();
    while (frames > 0) {
        const int n = std::min(frames, kBlockFrames);
        std::memset(sums, 0, sizeof(int32_t) * 2 * size_t(n));
        for (AudioBuffer* buffer = FirstPlayingBuffer(); buffer;) {
            AudioBuffer* next = buffer->nextPlaying;
            if (!MixBuffer(*buffer, sums, n)) {
                buffer->playing = false;
                RemovePlayingBuffer(buffer);
            }
            buffer = next;
        }
        if (source && source(extra, n))
            for (int i = 0; i < 2 * n; ++i) sums[i] += extra[i];
        for (int i = 0; i < 2 * n; ++i) out[i] = int16_t(std::clamp(sums[i], -32768, 32767));
        out += 2 * n;
        frames -= n;
    }
}

}  // namespace qv
