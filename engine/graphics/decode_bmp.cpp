// BMP decoder: Windows and OS/2 bitmaps (every header version), uncompressed
// 1, 4, 8, 16, 24 and 32 bits, bit fields, RLE8 and RLE4, stored bottom-up or
// top-down. 4- and 8-bit pictures and both RLE kinds give 8-bit palette
// images; 24 bits is kept as it is; 1, 16 and 32 bits and bit fields are
// expanded into the 24-bit full-colour format. Every size, offset and count
// comes from the file and is checked before it is used.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "graphics/base_image.h"
#include "graphics/color.h"

namespace qv {

namespace {

constexpr char kModule[] = "QvBaseImage";

constexpr int kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// One log line for a file that is a BMP picture but cannot be decoded.
template <class... Args>
int Fail(BaseImage* image, void* buffer, const char* format, Args... args) {
    return DecodeFail(image, buffer, "BMP", format, args...);
}

struct BmpHeader {
    int64_t width, height;  // height positive; topDown tells the row order
    bool topDown;
    int bitCount;
    uint32_t compression;
    uint32_t masks[3];      // red, green, blue, for 16 and 32 bits
    int paletteCount;       // entries the file gives (bit counts up to 8)
    uint8_t palette[256][4];// blue, green, red, 0
    uint32_t dataOffset;
};

// A bit-field channel: its lowest bit and the run of set bits from there.
struct Channel {
    uint32_t mask;
    int shift, width;
};

Channel MakeChannel(uint32_t mask) {
    if (mask == 0) return {0, 0, 0};
    const int shift = std::countr_zero(mask);
    const int width = std::countr_one(mask >> shift);
    return {uint32_t((uint64_t(1) << width) - 1) << shift, shift, width};
}

// Widened or narrowed to 8 bits by shifting, as every pixel conversion does.
inline uint8_t ChannelValue(uint32_t pixel, const Channel& c) {
    const uint32_t v = (pixel & c.mask) >> c.shift;
    return uint8_t(c.width >= 8 ? v >> (c.width - 8) : v << (8 - c.width));
}

// Image row for the n-th row stored in the file.
inline uint8_t* Row(BaseImage* image, const BmpHeader& h, int64_t fileRow) {
    const int64_t y = h.topDown ? fileRow : h.height - 1 - fileRow;
    return image->pixels + y * int64_t(image->pitch);
}

void ReverseRows(BaseImage* image) {
    const size_t pitch = image->pitch;
    for (int64_t top = 0, bottom = image->height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = image->pixels + top * pitch;
        std::swap_ranges(a, a + pitch, image->pixels + bottom * pitch);
    }
}

// Reads the file header, the information header of any version, the bit-field
// masks and the colour table. 1: not a bitmap (nothing logged); -1: logged.
int ReadHeader(const StreamOperations* ops, void* stream, BaseImage* image, BmpHeader& h) {
    uint8_t head[18];
    const size_t got = ops->read(head, 1, sizeof head, stream);
    if (got < 2 || head[0] != 'B' || head[1] != 'M') return 1;
    if (got < sizeof head) return Fail(image, nullptr, "the file ends inside its header");
    h.dataOffset = Get32(head + 10);
    const uint32_t headerSize = Get32(head + 14);
    // 12: OS/2 1.x; 16 to 64: OS/2 2.x; 40, 52, 56, 108, 124: Windows.
    if (headerSize != 12 && (headerSize < 16 || headerSize > 124)) {
        return Fail(image, nullptr, "unknown information header size %u", headerSize);
    }
    uint8_t info[124] = {};
    if (!ReadExactly(ops, stream, info + 4, headerSize - 4)) {
        return Fail(image, nullptr, "the file ends inside its header");
    }
    uint32_t clrUsed = 0;
    int entrySize = 4;
    if (headerSize == 12) {
        h.width = Get16(info + 4);
        h.height = Get16(info + 6);
        h.bitCount = Get16(info + 10);
        h.compression = kRgb;
        entrySize = 3;
    } else {
        h.width = int32_t(Get32(info + 4));
        h.height = int32_t(Get32(info + 8));
        h.bitCount = Get16(info + 14);
        h.compression = Get32(info + 16);
        clrUsed = Get32(info + 32);
        // OS/2 2.x uses codes 3 and 4 for Huffman and RLE24, which we do not read.
        const bool os2 = headerSize < 40 || headerSize == 64;
        if (os2 && h.compression >= 3) {
            return Fail(image, nullptr, "OS/2 compression %u is not supported", h.compression);
        }
    }
    h.topDown = h.height < 0;
    if (h.topDown) h.height = -h.height;

    const int limit = GetImageLimits().maxSide;
    if (h.width <= 0 || h.height <= 0 || h.width > limit || h.height > limit) {
        return Fail(image, nullptr, "image size %lld x %lld is outside 1 to %d", (long long)h.width,
                    (long long)h.height, limit);
    }
    const int bits = h.bitCount;
    const uint32_t c = h.compression;
    const bool supported = (c == kRgb && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                           (c == kRle8 && bits == 8) || (c == kRle4 && bits == 4) ||
                           ((c == kBitFields || c == kAlphaBitFields) && (bits == 16 || bits == 32));
    if (!supported) return Fail(image, nullptr, "%d bits with compression %u is not supported", bits, c);

    if (c == kBitFields || c == kAlphaBitFields) {
        // A 40-byte header is followed by the masks; later versions hold them.
        if (headerSize == 40) {
            uint8_t masks[16];
            if (!ReadExactly(ops, stream, masks, c == kAlphaBitFields ? 16 : 12)) {
                return Fail(image, nullptr, "the file ends inside its colour masks");
            }
            std::memcpy(info + 40, masks, 12);
        } else if (headerSize < 52) {
            return Fail(image, nullptr, "bit fields with a %u-byte header", headerSize);
        }
        for (int i = 0; i < 3; ++i) h.masks[i] = Get32(info + 40 + 4 * i);
    } else if (bits == 16) {
        h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
    } else {
        h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF;
    }

    h.paletteCount = 0;
    if (bits <= 8) {
        const uint32_t full = 1u << bits;
        h.paletteCount = int(clrUsed != 0 && clrUsed < full ? clrUsed : full);
        uint8_t table[256 * 4];
        if (!ReadExactly(ops, stream, table, size_t(h.paletteCount) * entrySize)) {
            return Fail(image, nullptr, "the file ends inside its colour table");
        }
        for (int i = 0; i < h.paletteCount; ++i) {
            std::memcpy(h.palette[i], table + i * entrySize, 3);
            h.palette[i][3] = 0;
        }
    }
    return 0;
}

// 4 and 8 bits, uncompressed or run-length coded, give palette images.
void SetPaletteFormat(BaseImage* image, const BmpHeader& h) {
    MakePalette8ColorData(&image->color);
    std::memcpy(image->color.palette, h.palette, size_t(h.paletteCount) * 4);
}

// Finds the highest palette index a decoded 8-bit image uses.
int HighestIndex(const BaseImage* image) {
    uint8_t highest = 0;
    for (int64_t y = 0; y < image->height; ++y) {
        const uint8_t* row = image->pixels + y * int64_t(image->pitch);
        for (int32_t x = 0; x < image->width; ++x) highest = std::max(highest, row[x]);
    }
    return highest;
}

}  // namespace

// Writers code rows past their end (ImageMagick codes the padded width) and
// data past the last row; browsers show such files, so every pixel that falls
// outside the picture is dropped, and decoding stops at the last row.
int DecodeBmpRle(const uint8_t* src, size_t size, bool rle4, int colours, bool topDown, BaseImage* image) {
    const int64_t width = image->width, height = image->height;
    int64_t x = 0, y = 0;  // y counts rows in file order
    // Writes pixel `at` of the current row when it lies inside the picture.
    const auto put = [&](int64_t at, uint8_t index) {
        if (at >= width) return 0;
        if (index >= colours) return Fail(image, nullptr, "pixel uses palette entry %d of %d", index, colours);
        image->pixels[(topDown ? y : height - 1 - y) * int64_t(image->pitch) + at] = index;
        return 0;
    };
    size_t p = 0;
    while (y < height && p < size) {
        if (size - p < 2) return Fail(image, nullptr, "RLE data is truncated");
        const uint8_t count = src[p], value = src[p + 1];
        p += 2;
        if (count > 0) {
            // RLE4 alternates the two nibbles, high first.
            const uint8_t pair[2] = {rle4 ? uint8_t(value >> 4) : value, rle4 ? uint8_t(value & 15) : value};
            for (int i = 0; i < count; ++i) {
                if (put(x + i, pair[i & 1]) != 0) return -1;
            }
            x += count;
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return 0;
        } else if (value == 2) {  // delta: right and on by the next two bytes
            if (size - p < 2) return Fail(image, nullptr, "RLE data is truncated");
            x += src[p];
            y += src[p + 1];
            p += 2;
        } else {  // literal pixels, padded to an even number of bytes
            const int n = value;
            const size_t bytes = rle4 ? (n + 1) / 2 : n;
            if (size - p < bytes) return Fail(image, nullptr, "RLE data is truncated");
            for (int i = 0; i < n; ++i) {
                const uint8_t index = rle4 ? (i & 1 ? src[p + i / 2] & 15 : src[p + i / 2] >> 4) : src[p + i];
                if (put(x + i, index) != 0) return -1;
            }
            x += n;
            p += std::min((bytes + 1) & ~size_t(1), size - p);
        }
    }
    // Some writers leave out the end marker after the last row; data that
    // stops anywhere else is cut short.
    if (y >= height || (y == height - 1 && x >= width)) return 0;
    return Fail(image, nullptr, "RLE data is truncated");
}

namespace {

// 1 bit through the palette, 16 and 32 bits through their masks: every pixel
// becomes blue, green, red bytes.
void ExpandToFullColor(const uint8_t* src, int64_t srcStride, const BmpHeader& h, BaseImage* image) {
    const Channel red = MakeChannel(h.masks[0]), green = MakeChannel(h.masks[1]), blue = MakeChannel(h.masks[2]);
    for (int64_t fy = 0; fy < h.height; ++fy) {
        const uint8_t* s = src + fy * srcStride;
        uint8_t* d = Row(image, h, fy);
        const int64_t width = h.width;
        if (h.bitCount == 1) {
            for (int64_t x = 0; x < width; ++x, d += 3) {
                std::memcpy(d, h.palette[(s[x >> 3] >> (7 - (x & 7))) & 1], 3);
            }
        } else if (h.bitCount == 16) {
            for (int64_t x = 0; x < width; ++x, s += 2, d += 3) {
                const uint32_t pixel = Get16(s);
                d[0] = ChannelValue(pixel, blue), d[1] = ChannelValue(pixel, green), d[2] = ChannelValue(pixel, red);
            }
        } else {
            for (int64_t x = 0; x < width; ++x, s += 4, d += 3) {
                const uint32_t pixel = Get32(s);
                d[0] = ChannelValue(pixel, blue), d[1] = ChannelValue(pixel, green), d[2] = ChannelValue(pixel, red);
            }
        }
    }
}

}  // namespace

int DecodeBmp(const StreamOperations* ops, void* stream, BaseImage* image) {
    BmpHeader h{};
    if (ReadHeader(ops, stream, image, h) != 0) return -1;

    const int64_t fileSize = StreamSize(ops, stream);
    if (fileSize < 0 || h.dataOffset > fileSize || ops->seek(stream, h.dataOffset, 0) != 0) {
        return Fail(image, nullptr, "pixel data offset %u is past the end of the file", h.dataOffset);
    }
    const int64_t available = fileSize - h.dataOffset;
    const int64_t width = h.width, height = h.height;

    if (h.compression == kRle8 || h.compression == kRle4) {
        SetPaletteFormat(image, h);
        if (!AllocateBaseImage(*image, width, height, 0, 4)) {
            return Fail(image, nullptr, "cannot allocate a %lld x %lld image", (long long)width, (long long)height);
        }
        // No sound encoding spends more than 4 bytes a pixel (a one-pixel
        // delta) of the row padded to 4 bytes, plus an end of line per row;
        // anything past that, or past the image byte limit, is never read.
        const int64_t padded = (width + 7) / 8 * 8;
        const int64_t limit = int64_t(std::min<uint64_t>(GetImageLimits().maxBytes, INT64_MAX));
        const int64_t size = std::min({available, 4 * padded * height + 2 * height + 2, limit});
        uint8_t* data = static_cast<uint8_t*>(QV_ALLOC(size_t(std::max<int64_t>(size, 1))));
        if (!data) return Fail(image, nullptr, "cannot allocate %lld bytes for the RLE data", (long long)size);
        if (!ReadExactly(ops, stream, data, size_t(size))) return Fail(image, data, "RLE data is truncated");
        const int result = DecodeBmpRle(data, size_t(size), h.compression == kRle4, h.paletteCount, h.topDown, image);
        FreeMemory(data);
        return result;
    }

    // Uncompressed rows are padded to 4 bytes; the last row's padding may be missing.
    const int64_t rowBytes = (width * h.bitCount + 7) / 8;
    const int64_t stride = (width * h.bitCount + 31) / 32 * 4;
    const int64_t needed = stride * (height - 1) + rowBytes;
    if (available < needed) {
        return Fail(image, nullptr, "pixel data is truncated (%lld of %lld bytes)", (long long)available, (long long)needed);
    }
    const int64_t size = std::min(available, stride * height);

    if (h.bitCount == 8 || h.bitCount == 24) {
        // The file's rows have the image's pitch: read them in place and turn
        // a bottom-up picture over.
        if (h.bitCount == 8) {
            SetPaletteFormat(image, h);
        } else {
            MakeFullColorData(&image->color);
        }
        if (!AllocateBaseImage(*image, width, height, 0, 4)) {
            return Fail(image, nullptr, "cannot allocate a %lld x %lld image", (long long)width, (long long)height);
        }
        if (!ReadExactly(ops, stream, image->pixels, size_t(size))) return Fail(image, nullptr, "pixel data is truncated");
        if (!h.topDown) ReverseRows(image);
        if (h.bitCount == 8 && h.paletteCount < 256) {
            const int highest = HighestIndex(image);
            if (highest >= h.paletteCount) {
                return Fail(image, nullptr, "pixel uses palette entry %d of %d", highest, h.paletteCount);
            }
        }
        return 0;
    }

    if (h.bitCount == 4) {
        SetPaletteFormat(image, h);
    } else {
        MakeFullColorData(&image->color);
    }
    if (!AllocateBaseImage(*image, width, height, 0, 4)) {
        if (h.bitCount == 4) {
            return Fail(image, nullptr, "cannot allocate a %lld x %lld image", (long long)width, (long long)height);
        }
        AddLogText("２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
        ReleaseBaseImage(*image);
        return -1;
    }
    uint8_t* data = static_cast<uint8_t*>(QV_ALLOC(size_t(size)));
    if (!data) return Fail(image, nullptr, "cannot allocate %lld bytes for the pixel data", (long long)size);
    if (!ReadExactly(ops, stream, data, size_t(size))) return Fail(image, data, "pixel data is truncated");

    if (h.bitCount == 4) {
        // One byte per pixel, high nibble first.
        for (int64_t fy = 0; fy < height; ++fy) {
            const uint8_t* s = data + fy * stride;
            uint8_t* d = Row(image, h, fy);
            for (int64_t x = 0; x < width; ++x) d[x] = x & 1 ? s[x >> 1] & 15 : s[x >> 1] >> 4;
        }
        if (h.paletteCount < 16) {
            const int highest = HighestIndex(image);
            if (highest >= h.paletteCount) {
                return Fail(image, data, "pixel uses palette entry %d of %d", highest, h.paletteCount);
            }
        }
    } else {
        if (h.bitCount == 1 && h.paletteCount < 2) {
            // A one-entry table: any set bit points past it.
            for (int64_t fy = 0; fy < height; ++fy) {
                const uint8_t* s = data + fy * stride;
                for (int64_t x = 0; x < width; ++x) {
                    if ((s[x >> 3] >> (7 - (x & 7))) & 1) return Fail(image, data, "pixel uses palette entry 1 of 1");
                }
            }
        }
        ExpandToFullColor(data, stride, h, image);
    }
    FreeMemory(data);
    return 0;
}

}  // namespace qv
