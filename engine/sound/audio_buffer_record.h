// The records behind the buffers, shared by the buffer calls, the mixer and
// the mix kernel; nothing outside those three files looks inside.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "sound/audio_buffer.h"

namespace qv {

// Sample data, shared by a buffer and its duplicates.
struct AudioData {
    int references;
    PcmFormat format;
    size_t bytes;
    size_t samples;  // whole samples in the data: bytes / block align
    uint8_t* pcm;
};

struct AudioBuffer {
    AudioData* data = nullptr;
    // Read by the mix kernel: changed only under the mixer's lock.
    bool playing = false;
    bool looping = false;
    uint64_t cursor = 0;  // in samples, 16 bits of fraction
    uint32_t step = 0;    // samples per output frame, 16 bits of fraction
    int gainLeft = 256;   // 256 is unity
    int gainRight = 256;
    AudioBuffer* prevPlaying = nullptr;
    AudioBuffer* nextPlaying = nullptr;
    // The cursor when the device took the chunk it is playing now, so that
    // positions can move between the device's calls; 0 serial: not mixed since
    // the cursor or the step last changed.
    uint64_t chunkCursor = 0;
    uint64_t chunkSerial = 0;
    // The settings as given, for the getters.
    int volumeMb = 0;
    int panMb = 0;
    int rate = 0;
    // Every buffer that exists, for the reset between tests.
    AudioBuffer* prevAll = nullptr;
    AudioBuffer* nextAll = nullptr;
};

// How many frames of the chunk the device is playing have been heard, for a
// buffer the device mixed into that chunk; false otherwise (no device, a
// buffer changed since, capture mode). The caller holds the mixer's lock.
bool FramesHeardOfChunk(const AudioBuffer& buffer, uint64_t* frames);

// The source set with SetMixSource, or null; the caller holds the mixer's lock.
MixSource CurrentMixSource();

// The playing list; the caller holds the mixer's lock.
AudioBuffer* FirstPlayingBuffer();
void AddPlayingBuffer(AudioBuffer* buffer);
void RemovePlayingBuffer(AudioBuffer* buffer);

}  // namespace qv
