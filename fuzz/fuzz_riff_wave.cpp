// libFuzzer target: the sound decoder chain over a memory stream, whose first
// stage is the WAVE files' RIFF walk.
#include "fuzz_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return qvfuzz::DecodeSound(data, size, false);
}
