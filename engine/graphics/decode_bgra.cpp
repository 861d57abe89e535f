// The engine's raw "BGRA" format: a 16-byte header ("BGRA", the channel
// widths, width, height) and the pixels top row first, blue, green, red,
// alpha, at 8 or 16 bits a channel. Both give 32-bit ARGB, pitch width × 4.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "graphics/base_image.h"
#include "graphics/color.h"

namespace qv {

namespace {

constexpr char kModule[] = "QvBaseImage";

constexpr uint32_t kEightBits = 0x08080808, kSixteenBits = 0x10101010;

// One log line for a file that is a BGRA picture but cannot be decoded.
template <class... Args>
int Fail(BaseImage* image, void* buffer, const char* format, Args... args) {
    return DecodeFail(image, buffer, "BGRA", format, args...);
}

}  // namespace

int DecodeBgra(const StreamOperations* ops, void* stream, BaseImage* image) {
    uint8_t h[16];
    const size_t got = ops->read(h, 1, sizeof h, stream);
    if (got < 4 || std::memcmp(h, "BGRA", 4) != 0) return -1;
    if (got < sizeof h) return Fail(image, nullptr, "the file ends inside its header");
    const uint32_t channels = Get32(h + 4);
    const int64_t width = int32_t(Get32(h + 8)), height = int32_t(Get32(h + 12));
    if (channels != kEightBits && channels != kSixteenBits) {
        return Fail(image, nullptr, "channel widths %08x are not supported", channels);
    }
    const int limit = GetImageLimits().maxSide;
    if (width <= 0 || height <= 0 || width > limit || height > limit) {
        return Fail(image, nullptr, "image size %lld x %lld is outside 1 to %d", (long long)width, (long long)height, limit);
    }
    const int64_t fileRow = width * (channels == kEightBits ? 4 : 8);
    const int64_t available = StreamSize(ops, stream) - int64_t(sizeof h);
    if (available < fileRow * height) {
        return Fail(image, nullptr, "pixel data is truncated (%lld of %lld bytes)", (long long)std::max<int64_t>(available, 0),
                    (long long)(fileRow * height));
    }
    MakeARGB8ColorData(&image->color);
    if (!AllocateBaseImage(*image, width, height)) {
        return Fail(image, nullptr, "cannot allocate a %lld x %lld image", (long long)width, (long long)height);
    }
    if (channels == kEightBits) {
        if (!ReadExactly(ops, stream, image->pixels, size_t(fileRow * height))) {
            return Fail(image, nullptr, "pixel data is truncated");
        }
        return 0;
    }
    // 16 bits a channel, little-endian: the high byte of each is kept. Read a
    // band of rows at a time so the scratch block stays small.
    const int64_t bandRows = std::max<int64_t>(1, std::min<int64_t>(height, (1 << 20) / fileRow));
    uint8_t* band = static_cast<uint8_t*>(QV_ALLOC(size_t(bandRows * fileRow)));
    if (!band) return Fail(image, nullptr, "cannot allocate a row buffer");
    for (int64_t y = 0; y < height; y += bandRows) {
        const int64_t rows = std::min(bandRows, height - y);
        if (!ReadExactly(ops, stream, band, size_t(rows * fileRow))) return Fail(image, band, "pixel data is truncated");
        const int64_t values = rows * width * 4;
        uint8_t* d = image->pixels + y * int64_t(image->pitch);
        for (int64_t i = 0; i < values; ++i) d[i] = band[2 * i + 1];
    }
    FreeMemory(band);
    return 0;
}

}  // namespace qv
