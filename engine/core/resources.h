// The program's resources: pictures registered under a number, as an
// executable would carry them (the window icon is icon resource 1).
#pragma once

#include <cstdint>

namespace qv {

struct IconResource {
    const uint32_t* argb;  // width × height pixels, 0xAARRGGBB
    int width;
    int height;
};

// Null when no icon is registered under the number.
const IconResource* FindIconResource(int id);

struct BitmapResource {
    const void* data;  // an image file's bytes
    int size;
};

const BitmapResource* FindBitmapResource(int id);

struct SoundResource {
    const void* data;  // a sound file's bytes
    int size;
};

// By name and type, ignoring ASCII case as the system's resources do.
const SoundResource* FindSoundResource(const char* name, const char* type);

}  // namespace qv
