// The SDL sound output: one device at 44100 Hz, 16-bit stereo, whose thread
// pulls chunks of mixed frames.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace qv {

AudioService& SdlAudio();

// Frames heard by now: those before the chunk the device is playing, plus as
// much of that chunk as the time since it was taken covers (never more than
// the chunk), so positions move smoothly between the device's calls.
uint64_t ExtrapolatePlayedFrames(uint64_t chunkStart, int chunkFrames, uint64_t chunkNanoseconds,
                                 uint64_t nowNanoseconds);

}  // namespace qv
