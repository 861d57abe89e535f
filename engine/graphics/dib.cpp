// Device-independent bitmaps: bitmaps made from a header and pixels, and the
// conversions between them and base images.
#include <algorithm>
#include <cstring>

#include "QvLib.h"
#include "core/memory.h"
#include "graphics/base_image.h"
#include "render/pixel_format.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvBaseImage";

// Row size and row count of a bitmap we can read; false for any other.
bool DibLayout(const DibHeader& h, int64_t* stride, int64_t* rows) {
    // A negative height marks rows stored top first, a positive one bottom first. Zero and
    // INT32_MIN are refused, and only a positive width is accepted.
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return false;
    switch (h.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
    }
    // Only uncompressed bitmaps, or bitfield bitmaps (compression 3) of 16 or 32 bits, pass here.
    // Run-length bitmaps are sent to ConvertRunLengthDib before this check is reached.
    if (h.compression != 0 && !(h.compression == 3 && (h.bitCount == 16 || h.bitCount == 32))) return false;
    const ImageLimits& limits = GetImageLimits();
    *rows = h.height < 0 ? -int64_t(h.height) : int64_t(h.height);
    if (h.width > limits.maxSide || *rows > limits.maxSide) return false;
    *stride = (int64_t(h.width) * h.bitCount + 31) / 32 * 4;
    // Both factors are already bounded by maxSide, and the product is compared against the byte
    // limit.
    return uint64_t(*stride * *rows) <= limits.maxBytes;
}

// The bitmap's row that holds picture row y (top first).
const unsigned char* DibRow(const DibHeader& h, const unsigned char* pixels, int64_t stride, int64_t rows, int64_t y) {
    // A bottom-first bitmap keeps picture row 0 in its last stored row. With rows 4 and y 0, the
    // stored row is 3; a top-first bitmap uses y directly.
    return pixels + (h.height > 0 ? rows - 1 - y : y) * stride;
}

// Index of pixel x in a row of 1, 4 or 8 bits per pixel; the first pixel sits
// in the high bits of its byte.
int PackedIndex(const unsigned char* row, int x, int bits) {
    switch (bits) {
    // For x 10 at 1 bit, the pixel is in byte 1, shifted right by 7 - 2 = 5.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    default: return row[x];
    }
}

// Writes the index into the same bits PackedIndex reads, keeping the other pixels that share the
// byte.
void SetPackedIndex(unsigned char* row, int x, int bits, int index) {
    if (bits == 1) {
        const int shift = 7 - (x & 7);
        row[x >> 3] = uint8_t((row[x >> 3] & ~(1 << shift)) | (index & 1) << shift);
    } else if (bits == 4) {
        const int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = uint8_t((row[x >> 1] & ~(15 << shift)) | (index & 15) << shift);
    } else {
        row[x] = uint8_t(index);
    }
}

// Palette entries of a bitmap of 1-8 bits.
int DibPaletteEntries(const DibHeader& h) {
    // A colorsUsed of 0 means the full 2^bitCount entries, so a 4-bit bitmap gets 16. Any count is
    // capped at 256.
    return int(std::min<uint32_t>(h.colorsUsed == 0 ? 1u << h.bitCount : h.colorsUsed, 256));
}

bool IsRunLengthDib(const DibHeader& h) {
    // 8-bit bitmaps with compression 1 and 4-bit bitmaps with compression 2 are treated as
    // run-length coded; other pairings are not.
    return (h.compression == 1 && h.bitCount == 8) || (h.compression == 2 && h.bitCount == 4);
}

// The format a bitmap's pixels have as they stand (palette bitmaps: 8-bit
// indexes into the header's palette, once widened).
ColorData DibFormat(const DibHeader& h) {
    ColorData cd;
    if (h.bitCount <= 8) {
        // Bitmaps of 1 and 4 bits also get the 8-bit palette format, because their rows are
        // widened to one index per byte before conversion. Each entry copies three colour bytes
        // and sets the fourth to 0.
        MakePalette8ColorData(&cd);
        const int entries = DibPaletteEntries(h);
        for (int i = 0; i < entries; ++i) {
            std::memcpy(cd.palette[i], h.palette[i], 3);
            cd.palette[i][3] = 0;
        }
    } else if (h.bitCount == 16) {
        // Bitfield bitmaps take their red, green and blue masks from the header, with no alpha
        // mask.
        if (h.compression == 3) MakeColorDataFromMasks(&cd, 16, h.masks[0], h.masks[1], h.masks[2], 0);
        else MakeRGB555ColorData(&cd);
    } else if (h.bitCount == 24) {
        MakeFullColorData(&cd);
    } else {
        if (h.compression == 3) MakeColorDataFromMasks(&cd, 32, h.masks[0], h.masks[1], h.masks[2], 0);
        else MakeXRGB8ColorData(&cd);
    }
    return cd;
}

// A run-length coded bitmap is expanded to one index per byte, then
// coloured into 24 bits like every palette bitmap.
int ConvertRunLengthDib(const DibHeader& h, const void* data, BaseImage* image) {
    BaseImage indexes{};
    indexes.color = DibFormat(h);
    const int64_t rows = h.height < 0 ? -int64_t(h.height) : int64_t(h.height);
    // The index image holds one byte per pixel, sized from the height's magnitude. The decoder is
    // told whether the data is 4-bit (compression 2) and whether rows are stored top first.
    if (!AllocateBaseImage(indexes, h.width, rows, 0, 4)) return -1;
    if (DecodeBmpRle(static_cast<const uint8_t*>(data), h.imageSize, h.compression == 2, DibPaletteEntries(h),
                     h.height < 0, &indexes) != 0) {
        return -1;
    }
    // The result is 24-bit full colour, converted from the decoded indexes over the whole picture
    // in one call.
    MakeFullColorData(&image->color);
    const bool made = AllocateBaseImage(*image, indexes.width, indexes.height, 0, 4);
    if (made) {
        ConvertPixels(image->pixels, int(image->pitch), image->color, indexes.pixels, int(indexes.pitch),
                      indexes.color, nullptr, 0, nullptr, 0, 0, PixelRect{0, 0, indexes.width, indexes.height},
                      ConvertOptions{});
    }
    // The index image is released whether or not the output image could be allocated, and the
    // result reports that allocation.
    ReleaseBaseImage(indexes);
    return made ? 0 : -1;
}

}  // namespace

}  // namespace qv

using qv::kModule;

// One allocation holds the DibBitmap followed by its pixels, so DeleteDIBGraph frees both with a
// single call. The caller must supply stride * rows bytes, laid out as the header says.
DibBitmap* CreateDIBGraph(const DibHeader* header, const void* pixels, int mirror) {
    int64_t stride = 0, rows = 0;
    if (!header || !pixels || !qv::DibLayout(*header, &stride, &rows)) return nullptr;
    const size_t bytes = size_t(stride * rows);
    auto* bitmap = static_cast<DibBitmap*>(QV_ALLOC(sizeof(DibBitmap) + bytes));
    if (!bitmap) return nullptr;
    bitmap->header = *header;
    bitmap->pixels = reinterpret_cast<unsigned char*>(bitmap + 1);
    std::memcpy(bitmap->pixels, pixels, bytes);
    // Mirroring flips each stored row left to right. At 8 bits or more, MirrorRow swaps whole
    // pixels of bits / 8 bytes. Packed rows swap indexes in pairs from both ends, so width 5 swaps
    // pixels 0 and 4, then 1 and 3, and leaves 2 in place.
    if (mirror) {
        const int bits = header->bitCount;
        const int width = header->width;
        for (int64_t y = 0; y < rows; ++y) {
            unsigned char* row = bitmap->pixels + y * stride;
            if (bits >= 8) {
                qv::MirrorRow(row, width, bits / 8);
                continue;
            }
            for (int left = 0, right = width - 1; left < right; ++left, --right) {
                const int a = qv::PackedIndex(row, left, bits), b = qv::PackedIndex(row, right, bits);
                qv::SetPackedIndex(row, left, bits, b);
                qv::SetPackedIndex(row, right, bits, a);
            }
        }
    }
    return bitmap;
}

int DeleteDIBGraph(DibBitmap* bitmap) {
    if (!bitmap) return -1;
    FreeMemory(bitmap);
    return 0;
}

int ConvertDIBToBaseImage(const DibHeader* header, const void* pixels, BaseImage* image) {
    if (!image) return -1;
    // The image is zeroed first, so every failure leaves the caller an empty image.
    std::memset(image, 0, sizeof *image);
    // This check comes before DibLayout, which refuses compression 1 and 2.
    if (header && pixels && qv::IsRunLengthDib(*header)) return qv::ConvertRunLengthDib(*header, pixels, image);
    int64_t stride = 0, rows = 0;
    if (!header || !pixels || !qv::DibLayout(*header, &stride, &rows)) return -1;
    const DibHeader& h = *header;
    const auto* bits = static_cast<const unsigned char*>(pixels);
    const ColorData source = qv::DibFormat(h);

    // Only width * bytesPerPixel bytes of each row are copied, which drops the stride padding.
    // Width 3 at 24 bits copies 9 of 12 bytes.
    if (h.bitCount == 16 || h.bitCount == 24) {
        // Taken as they are, rows re-ordered top first.
        image->color = source;
        if (!qv::AllocateBaseImage(*image, h.width, rows, 0, 4)) return -1;
        const size_t row = size_t(h.width) * source.bytesPerPixel;
        for (int64_t y = 0; y < rows; ++y) {
            std::memcpy(image->pixels + y * image->pitch, qv::DibRow(h, bits, stride, rows, y), row);
        }
        return 0;
    }

    // Every other bitmap becomes 24-bit, row by row; palette rows are
    // widened to one index per byte first.
    qv::MakeFullColorData(&image->color);
    if (!qv::AllocateBaseImage(*image, h.width, rows, 0, 4)) return -1;
    unsigned char* indexes = nullptr;
    // Rows below 8 bits per pixel need a scratch row of width bytes to hold the widened indexes.
    if (h.bitCount < 8) {
        indexes = static_cast<unsigned char*>(QV_ALLOC(size_t(h.width)));
        if (!indexes) {
            qv::ReleaseBaseImage(*image);
            return -1;
        }
    }
    // ConvertPixels is called once for each one-row rectangle, so output rows come out top first
    // whatever order the bitmap stores them in.
    const qv::PixelRect rect{0, 0, h.width, 1};
    for (int64_t y = 0; y < rows; ++y) {
        const unsigned char* row = qv::DibRow(h, bits, stride, rows, y);
        if (indexes) {
            for (int x = 0; x < h.width; ++x) indexes[x] = uint8_t(qv::PackedIndex(row, x, h.bitCount));
            row = indexes;
        }
        qv::ConvertPixels(image->pixels + y * image->pitch, int(image->pitch), image->color, row, int(stride),
                          source, nullptr, 0, nullptr, 0, 0, rect, qv::ConvertOptions{});
    }
    FreeMemory(indexes);
    return 0;
}

int ConvertBaseImageToDIB(const BaseImage* image, DibHeader* header, unsigned char** pixels) {
    // The output pointer is cleared up front, so a failed call never leaves an earlier value in
    // it.
    if (pixels) *pixels = nullptr;
    if (!image || !header || !pixels || !qv::HasPixels(*image)) return -1;
    const ColorData& cd = image->color;
    // Any format of one byte per pixel is written as an 8-bit bitmap with a 256-entry palette;
    // every other format becomes 24-bit.
    const bool palette = cd.bytesPerPixel == 1;
    std::memset(header, 0, sizeof *header);
    header->width = image->width;
    // A negative height records the rows as top first, matching the image's row order.
    header->height = -image->height;
    header->bitCount = palette ? 8 : 24;
    if (palette) {
        header->colorsUsed = 256;
        std::memcpy(header->palette, cd.palette, sizeof header->palette);
    }
    // This uses the same 4-byte rounding as DibLayout: width 5 at 8 bits gives (40 + 31) / 32 * 4
    // = 8 bytes.
    const int64_t stride = (int64_t(image->width) * header->bitCount + 31) / 32 * 4;
    header->imageSize = uint32_t(stride * image->height);
    // The buffer is zeroed so that row padding is written as zeros. The caller owns the buffer
    // once it is handed back.
    auto* out = static_cast<unsigned char*>(QV_ALLOC_ZEROED(size_t(stride * image->height)));
    if (!out) return -1;

    const ColorData& full = qv::GetStandardColorData(qv::StandardFormat::FullColor);
    // Palette pixels and 24-bit pixels that match the standard full-colour format are copied row
    // by row; any other format is converted in one call.
    const bool asItIs = palette || (cd.bitDepth == 24 && qv::ColorDataEqual(cd, full));
    if (asItIs) {
        const size_t row = size_t(image->width) * cd.bytesPerPixel;
        for (int y = 0; y < image->height; ++y) {
            std::memcpy(out + y * stride, image->pixels + size_t(y) * image->pitch, row);
        }
    } else {
        qv::ConvertPixels(out, int(stride), full, image->pixels, int(image->pitch), cd, nullptr, 0, nullptr, 0, 0,
                          qv::PixelRect{0, 0, image->width, image->height}, qv::ConvertOptions{});
    }
    *pixels = out;
    return 0;
}
