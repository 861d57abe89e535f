// What every decoder fuzz target shares: the engine's pieces set up once
// (headless platform, no log file, small image limits so each input stays
// fast), then each input decoded from a memory stream and released. Besides
// the sanitizers, a decoder must leave a failed image empty, give a
// successful one pixels that are all readable, and hand back every
// allocation it made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QvLib.h"
#include "core/log.h"
#include "file/stream.h"
#include "graphics/base_image.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace qvfuzz {

using Decoder = int (*)(const StreamOperations*, void*, BaseImage*);

inline int Decode(Decoder decode, const uint8_t* data, size_t size) {
    static const bool ready = [] {
        qv::InstallPlatform(&qv::HeadlessPlatform());
        qv::SetLogFolder("");
        qv::GetImageLimits().maxSide = 4096;
        qv::GetImageLimits().maxBytes = 16u << 20;
        return true;
    }();
    (void)ready;

    const int allocations = GetAllocationCount();
    void* stream = qv::OpenMemoryStream(data, size);
    if (!stream) return 0;
    BaseImage image{};
    if (decode(GetMemoryStreamOps(), stream, &image) == 0) {
        const size_t row = size_t(image.width) * image.color.bytesPerPixel;
        if (!image.pixels || image.width <= 0 || image.height <= 0 || image.pitch < row) __builtin_trap();
        // Every byte is read, so a buffer smaller than pitch × height shows.
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < size_t(image.pitch) * size_t(image.height); ++i) sum = uint8_t(sum + image.pixels[i]);
    } else {
        static const BaseImage empty{};
        if (__builtin_memcmp(&image, &empty, sizeof image) != 0) __builtin_trap();
    }
    qv::ReleaseBaseImage(image);
    GetMemoryStreamOps()->close(stream);
    if (GetAllocationCount() != allocations) __builtin_trap();
    return 0;
}

}  // namespace qvfuzz
