// TGA decoder: colour-mapped (types 1 and 9) and true-colour (types 2 and 10)
// pictures of 16, 24 or 32 bits, raw or run-length coded, in any of the four
// orientations, with or without the footer. The result is always top row
// first, left to right: 16 bits as 5:5:5, 24 bits as blue-green-red bytes,
// 32 bits with alpha in the top byte; a colour-mapped picture is expanded
// through its map into the map's format.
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

constexpr int kMaxSide = 8192;
constexpr int kFooterSize = 26;

// One log line for a file that is a TGA picture but cannot be decoded.
template <class... Args>
int Fail(BaseImage* image, void* buffer, const char* format, Args... args) {
    return DecodeFail(image, buffer, "TGA", format, args...);
}

// True when the file ends with the footer of the later version of the format.
bool HasFooter(const StreamOperations* ops, void* stream, int64_t fileSize) {
    uint8_t footer[kFooterSize];
    if (fileSize < 18 + kFooterSize || ops->seek(stream, fileSize - kFooterSize, 0) != 0) return false;
    return ReadExactly(ops, stream, footer, sizeof footer) && std::memcmp(footer + 8, "TRUEVISION-XFILE", 16) == 0;
}

// Run-length packets into `count` pixels of `bpp` bytes, in file order.
// 0, or -1 after logging.
int Unpack(const uint8_t* src, size_t size, uint8_t* dst, int64_t count, int bpp, BaseImage* image, void* data) {
    size_t p = 0;
    int64_t done = 0;
    while (done < count) {
        if (p >= size) return Fail(image, data, "run-length data is truncated");
        const uint8_t header = src[p++];
        const int64_t n = (header & 0x7F) + 1;
        if (done + n > count) return Fail(image, data, "run-length packet goes past the image");
        uint8_t* d = dst + done * bpp;
        if (header & 0x80) {
            if (size - p < size_t(bpp)) return Fail(image, data, "run-length data is truncated");
            const uint8_t* value = src + p;
            if (bpp == 4) {
                uint32_t v;
                std::memcpy(&v, value, 4);
                for (int64_t i = 0; i < n; ++i) std::memcpy(d + i * 4, &v, 4);
            } else {
                for (int64_t i = 0; i < n; ++i) std::memcpy(d + i * bpp, value, bpp);
            }
            p += bpp;
        } else {
            const size_t bytes = size_t(n) * bpp;
            if (size - p < bytes) return Fail(image, data, "run-length data is truncated");
            std::memcpy(d, src + p, bytes);
            p += bytes;
        }
        done += n;
    }
    return 0;
}

// Turns pixels stored in file order into top row first, left to right.
void Reorient(uint8_t* pixels, int64_t width, int64_t height, int bpp, bool bottomUp, bool rightToLeft) {
    const size_t pitch = size_t(width) * bpp;
    if (bottomUp) {
        for (int64_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            std::swap_ranges(pixels + top * pitch, pixels + (top + 1) * pitch, pixels + bottom * pitch);
        }
    }
    if (rightToLeft) {
        for (int64_t y = 0; y < height; ++y) {
            uint8_t* row = pixels + y * pitch;
            for (int64_t l = 0, r = width - 1; l < r; ++l, --r) {
                std::swap_ranges(row + l * bpp, row + (l + 1) * bpp, row + r * bpp);
            }
        }
    }
}

}  // namespace

int DecodeTga(const StreamOperations* ops, void* stream, BaseImage* image) {
    // The format has no signature: a header that is not one of ours is not
    // logged, so that other files can pass through on the way down the chain.
    uint8_t h[18];
    if (!ReadExactly(ops, stream, h, sizeof h)) return -1;
    const int idLength = h[0], mapType = h[1], type = h[2];
    const int mapFirst = Get16(h + 3), mapLength = Get16(h + 5), mapEntryBits = h[7];
    const int xOrigin = Get16(h + 8), yOrigin = Get16(h + 10);
    const int64_t width = Get16(h + 12), height = Get16(h + 14);
    const int depth = h[16], descriptor = h[17];
    const bool mapped = type == 1 || type == 9;
    const bool runLength = type == 9 || type == 10;
    if (type != 1 && type != 2 && type != 9 && type != 10) return -1;
    if (mapType > 1 || (mapped && mapType != 1)) return -1;
    const int pixelBits = mapped ? mapEntryBits : depth;
    if (pixelBits != 16 && pixelBits != 24 && pixelBits != 32) return -1;

    if (xOrigin != 0 || yOrigin != 0) return Fail(image, nullptr, "an origin other than (0, 0) is not supported");
    const int limit = std::min(kMaxSide, GetImageLimits().maxSide);
    if (width <= 0 || height <= 0 || width > limit || height > limit) {
        return Fail(image, nullptr, "image size %lld x %lld is outside 1 to %d", (long long)width, (long long)height, limit);
    }
    if (mapped && depth != 8) return Fail(image, nullptr, "colour-mapped images with %d-bit indexes are not supported", depth);
    if (mapped && mapFirst + mapLength > 256) {
        return Fail(image, nullptr, "colour map of entries %d to %d runs past 256", mapFirst, mapFirst + mapLength - 1);
    }

    const int bpp = pixelBits / 8;
    const int64_t mapBytes = mapType == 1 ? int64_t(mapLength) * ((mapEntryBits + 7) / 8) : 0;
    const int64_t dataStart = 18 + idLength + mapBytes;
    const int64_t fileSize = StreamSize(ops, stream);
    if (fileSize < dataStart) return Fail(image, nullptr, "the file ends inside its header or colour map");

    // Colour-mapped: 256 entries, zero-filled, the file's from the first index on.
    uint8_t map[256 * 4] = {};
    if (mapped) {
        if (ops->seek(stream, 18 + idLength, 0) != 0 ||
            !ReadExactly(ops, stream, map + mapFirst * bpp, size_t(mapBytes))) {
            return Fail(image, nullptr, "the file ends inside its colour map");
        }
    }
    const int64_t dataEnd = runLength && HasFooter(ops, stream, fileSize) ? fileSize - kFooterSize : fileSize;
    if (ops->seek(stream, dataStart, 0) != 0) return Fail(image, nullptr, "the file ends inside its colour map");
    const int64_t available = std::max<int64_t>(dataEnd - dataStart, 0);

    if (bpp == 2) {
        MakeRGB555ColorData(&image->color);
    } else if (bpp == 3) {
        MakeFullColorData(&image->color);
    } else {
        MakeARGB8ColorData(&image->color);
    }
    if (!AllocateBaseImage(*image, width, height)) {
        return Fail(image, nullptr, "cannot allocate a %lld x %lld image", (long long)width, (long long)height);
    }
    const int64_t pixelCount = width * height;
    const int fileBpp = mapped ? 1 : bpp;
    const bool bottomUp = (descriptor & 0x20) == 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;

    // Raw or packed pixels (or indexes) in file order: straight into the
    // image for true colour, into a scratch block for indexes. Packed data
    // never needs more than one header byte per pixel besides the pixel.
    const int64_t rawBytes = pixelCount * fileBpp;
    const int64_t readBytes = runLength ? std::min(available, pixelCount * (fileBpp + 1)) : rawBytes;
    if (!runLength && available < rawBytes) {
        return Fail(image, nullptr, "pixel data is truncated (%lld of %lld bytes)", (long long)available, (long long)rawBytes);
    }
    uint8_t* data = nullptr;
    uint8_t* indexes = mapped ? nullptr : image->pixels;
    if (runLength || mapped) {
        data = static_cast<uint8_t*>(QV_ALLOC(size_t(std::max<int64_t>(readBytes + (runLength && mapped ? rawBytes : 0), 1))));
        if (!data) return Fail(image, nullptr, "cannot allocate %lld bytes for the pixel data", (long long)readBytes);
        if (mapped) indexes = runLength ? data + readBytes : data;
    }
    uint8_t* input = runLength || mapped ? data : image->pixels;
    if (!ReadExactly(ops, stream, input, size_t(readBytes))) return Fail(image, data, "pixel data is truncated");
    if (runLength && Unpack(data, size_t(readBytes), indexes, pixelCount, fileBpp, image, data) != 0) return -1;

    if (!mapped) {
        Reorient(image->pixels, width, height, bpp, bottomUp, rightToLeft);
        FreeMemory(data);
        return 0;
    }
    for (int64_t fy = 0; fy < height; ++fy) {
        const uint8_t* s = indexes + fy * width;
        uint8_t* row = image->pixels + (bottomUp ? height - 1 - fy : fy) * int64_t(image->pitch);
        for (int64_t x = 0; x < width; ++x) {
            const int index = s[x];
            if (index >= mapFirst + mapLength) {
                return Fail(image, data, "pixel uses colour map entry %d; the map holds %d entries from %d", index, mapLength, mapFirst);
            }
            std::memcpy(row + (rightToLeft ? width - 1 - x : x) * bpp, map + index * bpp, bpp);
        }
    }
    FreeMemory(data);
    return 0;
}

}  // namespace qv
