// Mask pixel work. Mask bytes are handled four at a time wherever a row
// allows it: combining works on whole 32-bit words and then the 0-3 bytes
// left, and putting kept pixels back skips four pixels at once when none of
// their mask bytes blocks and copies four at once when all of them do.
#include "render/mask_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace qv {

namespace {

// (x, y, x + width, y + height) cut to clip and to (0, 0, limitWidth,
// limitHeight), in 64 bits so that no position overflows. False when empty.
bool ClipPlaced(int64_t x, int64_t y, int64_t width, int64_t height, const PixelRect& clip, int limitWidth,
                int limitHeight, PixelRect* out) {
    // Each edge takes the tightest of placement, clip and image bounds. For example, with x = -5,
    // clip.left = 2 and width 10, left is 2; with clip.right = 100 and limitWidth 8, right is
    // min(5, 100, 8) = 5.
    const int64_t left = std::max({x, int64_t(clip.left), int64_t(0)});
    const int64_t top = std::max({y, int64_t(clip.top), int64_t(0)});
    const int64_t right = std::min({x + width, int64_t(clip.right), int64_t(limitWidth)});
    const int64_t bottom = std::min({y + height, int64_t(clip.bottom), int64_t(limitHeight)});
    // An empty or inverted result, such as a placement wholly outside the clip, ends the caller's
    // work before any row is touched.
    if (left >= right || top >= bottom) return false;
    *out = PixelRect{int(left), int(top), int(right), int(bottom)};
    return true;
}

// y is widened before multiplying by the pitch, so y × pitch on a large buffer does not overflow
// int.
uint8_t* At(const MaskBits& bits, int x, int y) { return bits.data + ptrdiff_t(y) * bits.pitch + x; }

// a mod m for m > 0, never negative.
int Wrap(int64_t a, int m) { return int(((a % m) + m) % m); }

// memcpy reads the four bytes at any alignment. Because AND and OR work byte by byte, the
// machine's byte order never changes the result.
uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

template <int Type>
void CombineRow(uint8_t* dest, const uint8_t* src, int count) {
    int i = 0;
    // Whole words go first and the 0-3 remaining bytes go to the byte loop. For example, a count
    // of 11 gives two words (8 bytes), then 3 single bytes.
    for (; i + 4 <= count; i += 4) {
        const uint32_t d = Load32(dest + i), s = Load32(src + i);
        Store32(dest + i, Type == kMaskAnd ? d & s : d | s);
    }
    for (; i < count; ++i) dest[i] = Type == kMaskAnd ? dest[i] & src[i] : dest[i] | src[i];
}

// Some byte of the word is zero.
bool HasZeroByte(uint32_t v) { return ((v - 0x01010101u) & ~v & 0x80808080u) != 0; }

template <int Bytes>
void RestoreRow(uint8_t* dest, const uint8_t* kept, const uint8_t* mask, int count, bool reverse) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const uint32_t m = Load32(mask + i);
        // Without reverse, a pixel is blocked when its byte is non-zero, so a zero word blocks
        // nothing. With reverse, a zero byte blocks, so nothing is blocked only when the word has
        // no zero byte. A mixed word such as 0x00FF0000 falls through to the per-pixel loop.
        const bool noneBlocked = reverse ? !HasZeroByte(m) : m == 0;
        if (noneBlocked) continue;
        const bool allBlocked = reverse ? m == 0 : !HasZeroByte(m);
        if (allBlocked) {
            // Four pixels are Bytes × 4 bytes, copied from the same offset in the packed kept row.
            std::memcpy(dest + i * Bytes, kept + i * Bytes, 4 * Bytes);
            continue;
        }
        for (int k = i; k < i + 4; ++k) {
            // The test is true for a non-zero byte without reverse, or for a zero byte with
            // reverse. These are the same rule as the word tests.
            if ((mask[k] != 0) != reverse) std::memcpy(dest + k * Bytes, kept + k * Bytes, Bytes);
        }
    }
    for (; i < count; ++i) {
        if ((mask[i] != 0) != reverse) std::memcpy(dest + i * Bytes, kept + i * Bytes, Bytes);
    }
}

template <int Bytes>
void RestoreRect(MemImg* image, const PixelRect& rect, const uint8_t* keep, const MaskBits& mask, bool reverse) {
    const int width = rect.right - rect.left;
    const ptrdiff_t pitch = image->body->pitch;
    for (int y = rect.top; y < rect.bottom; ++y) {
        uint8_t* row = image->pixels + ptrdiff_t(y) * pitch + ptrdiff_t(rect.left) * Bytes;
        // The mask is read at the image rectangle's own coordinates, so it must be at least as
        // large as rect.right × rect.bottom.
        RestoreRow<Bytes>(row, keep, At(mask, rect.left, y), width, reverse);
        // The kept buffer holds rows packed at width × Bytes, which is the layout KeepPixels
        // writes.
        keep += ptrdiff_t(width) * Bytes;
    }
}

}  // namespace

void CombineMask(const MaskBits& dest, const MaskBits& src, int x, int y, const PixelRect& clip, int type) {
    PixelRect r;
    if (!ClipPlaced(x, y, src.width, src.height, clip, dest.width, dest.height, &r)) return;
    const int count = r.right - r.left;
    for (int row = r.top; row < r.bottom; ++row) {
        uint8_t* d = At(dest, r.left, row);
        // Subtracting x and y maps the clipped start back into the source. The result is never
        // negative, because the clipped left and top are at least x and y.
        const uint8_t* s = At(src, r.left - x, row - y);
        switch (type) {
        case kMaskAnd: CombineRow<kMaskAnd>(d, s, count); break;
        case kMaskOr: CombineRow<kMaskOr>(d, s, count); break;
        // Every type other than AND and OR copies the source bytes.
        default: std::memcpy(d, s, size_t(count)); break;
        }
    }
}

void FillMaskTiled(const MaskBits& dest, const MaskBits& pattern, const PixelRect& rect, const PixelRect& clip) {
    // An empty pattern would make Wrap divide by zero.
    if (pattern.width <= 0 || pattern.height <= 0) return;
    PixelRect r;
    // The width and height are taken in 64 bits, so a wide rectangle cannot overflow int.
    if (!ClipPlaced(rect.left, rect.top, int64_t(rect.right) - rect.left, int64_t(rect.bottom) - rect.top, clip,
                    dest.width, dest.height, &r)) {
        return;
    }
    // This is the pattern column under the first visible pixel. For example, rect.left = -3
    // clipped to r.left = 0 with a pattern width of 4 gives Wrap(3, 4) = 3.
    const int firstColumn = Wrap(int64_t(r.left) - rect.left, pattern.width);
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t* source = At(pattern, 0, Wrap(int64_t(y) - rect.top, pattern.height));
        uint8_t* d = At(dest, r.left, y);
        int column = firstColumn;
        for (int left = r.right - r.left; left > 0;) {
            // The first run ends at the pattern's right edge, and later runs start at column 0.
            // For example, 10 bytes from column 3 of a 4-wide pattern give runs of 1, 4, 4 and 1.
            const int run = std::min(left, pattern.width - column);
            std::memcpy(d, source + column, size_t(run));
            d += run;
            left -= run;
            column = 0;
        }
    }
}

void PutMaskBytes(const MaskBits& dest, const MaskBits& src, int x, int y, const PixelRect& clip, bool skipZero) {
    // Without skipZero, this is a plain copy with the same clipping.
    if (!skipZero) return CombineMask(dest, src, x, y, clip, kMaskCopy);
    PixelRect r;
    if (!ClipPlaced(x, y, src.width, src.height, clip, dest.width, dest.height, &r)) return;
    const int count = r.right - r.left;
    for (int row = r.top; row < r.bottom; ++row) {
        uint8_t* d = At(dest, r.left, row);
        const uint8_t* s = At(src, r.left - x, row - y);
        for (int i = 0; i < count; ++i) {
            if (s[i]) d[i] = s[i];
        }
    }
}

void KeepPixels(const MemImg* image, const PixelRect& rect, uint8_t* keep) {
    const int bytes = GetMemImgBytesPerPixel(image);
    // Nothing is clipped here, so the rectangle must lie inside the image and keep must hold width
    // × height × bytes.
    const size_t rowBytes = size_t(rect.right - rect.left) * bytes;
    const ptrdiff_t pitch = image->body->pitch;
    for (int y = rect.top; y < rect.bottom; ++y) {
        std::memcpy(keep, image->pixels + ptrdiff_t(y) * pitch + ptrdiff_t(rect.left) * bytes, rowBytes);
        keep += rowBytes;
    }
}

void RestoreBlockedPixels(MemImg* image, const PixelRect& rect, const uint8_t* keep, const MaskBits& mask,
                          bool reverse) {
    // For any other pixel size, nothing is restored and the image is not marked changed.
    switch (GetMemImgBytesPerPixel(image)) {
    case 1: RestoreRect<1>(image, rect, keep, mask, reverse); break;
    case 2: RestoreRect<2>(image, rect, keep, mask, reverse); break;
    case 3: RestoreRect<3>(image, rect, keep, mask, reverse); break;
    case 4: RestoreRect<4>(image, rect, keep, mask, reverse); break;
    default: return;
    }
    // Restored pixels are a write, so the image's derived premultiplied and run data must stop
    // being trusted.
    MemImgPixelsChanged(image);
}

}  // namespace qv
