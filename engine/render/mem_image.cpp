// Software images: creation and release of the reference-counted pixel
// bodies and the views onto them, the shared colour-data records of the four
// pixel kinds, pixel reads, fills, copies, setting pixels from base images,
// the premultiplied block and run table, and the screen images of the
// software renderer.
#include "render/mem_image.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>

#include "core/memory.h"
#include "render/display.h"

namespace {
constexpr char kModule[] = "QvMemImg";
}

namespace qv {

namespace {

constexpr int kPaletteEntries = 256;

ColorData BuildColorData(int kind, bool alpha, bool palette) {
    ColorData cd;
    if (kind == kMemImgChannel8) {
        MakeColorDataFromMasks(&cd, 8, 0xFF, 0xFF, 0xFF, 0xFF);
        for (int i = 0; i < kPaletteEntries; ++i) std::memset(cd.palette[i], i, 4);
    } else if (kind == kMemImgChannel16) {
        MakeColorDataFromMasks(&cd, 16, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
    } else if (kind == kMemImgColor16) {
        MakeColorDataFromMasks(&cd, palette ? 8 : alpha ? 32 : 16, 0xF800, 0x07E0, 0x001F, alpha ? 0xFF0000 : 0);
    } else {
        MakeColorDataFromMasks(&cd, palette ? 8 : 32, 0xFF0000, 0xFF00, 0xFF, alpha ? 0xFF000000 : 0);
    }
    return cd;
}

bool ValidImage(const MemImg* image) { return image && image->initMarker == kMemImgInitMarker && image->body; }

int BytesPerPixel(const MemImgBody& body) { return body.colorData->bytesPerPixel; }

void FreeBody(MemImgBody* body) {
    if (!body->pixelsNotOwned) FreeMemory(body->pixels);
    FreeMemory(body->premultiplied);
    FreeMemory(body->runTable);
    FreeMemory(body->palette);  // the second palette shares this allocation
    FreeMemory(body);
}

// The format the converter sees for an image. The shared record of a palette
// image has an empty palette, so such an image gets a copy holding its own
// palette in the record's blue, green, red order.
const ColorData& ConversionFormat(const MemImgBody& body, ColorData* scratch) {
    if (!body.usePalette) return *body.colorData;
    *scratch = *body.colorData;
    for (int i = 0; i < kPaletteEntries; ++i) {
        const uint32_t e = body.palette[i];
        uint8_t* out = scratch->palette[i];
        if (body.kind == kMemImgColor16) {
            out[0] = uint8_t((e & 0x1F) << 3);
            out[1] = uint8_t(((e >> 5) & 0x3F) << 2);
            out[2] = uint8_t(((e >> 11) & 0x1F) << 3);
        } else {
            out[0] = uint8_t(e);
            out[1] = uint8_t(e >> 8);
            out[2] = uint8_t(e >> 16);
        }
        out[3] = 0;
    }
    return *scratch;
}

// The highest index the pixels of a palette image use, plus 1.
void CountPaletteEntries(MemImgBody* body) {
    int highest = 0;
    for (int y = 0; y < body->height; ++y) {
        const uint8_t* row = body->pixels + ptrdiff_t(y) * body->pitch;
        highest = std::max(highest, int(*std::max_element(row, row + body->width)));
    }
    body->paletteCount = highest + 1;
}

// Every write ends here: whatever was derived from the pixels is stale now.
void PixelsWritten(MemImgBody* body) {
    body->premultipliedValid = 0;
    body->runTableValid = 0;
    if (body->usePalette) CountPaletteEntries(body);
}

// A w × h block from (sx, sy) in a source of srcW × srcH lands at (dx, dy) in
// a destination of dstW × dstH. Cuts it to both, keeping every pixel where it
// would have landed; false when nothing is left. Taken in 64 bits, so no
// coordinate can overflow.
struct CopyArea {
    int sx, sy, dx, dy, w, h;
};

bool ClipCopy(int64_t sx, int64_t sy, int64_t dx, int64_t dy, int64_t w, int64_t h, int srcW, int srcH, int dstW,
              int dstH, CopyArea* out) {
    if (sx < 0) {
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    if (dx < 0) {
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    w = std::min({w, srcW - sx, dstW - dx});
    h = std::min({h, srcH - sy, dstH - dy});
    if (w <= 0 || h <= 0) return false;
    *out = {int(sx), int(sy), int(dx), int(dy), int(w), int(h)};
    return true;
}

// Each colour field times alpha over 256; alpha and the other bits as they are.
void BuildPremultiplied(MemImgBody* body) {
    for (int y = 0; y < body->height; ++y) {
        const uint8_t* in = body->pixels + ptrdiff_t(y) * body->pitch;
        uint8_t* out = body->premultiplied + ptrdiff_t(y) * body->pitch;
        for (int x = 0; x < body->width; ++x) {
            uint32_t p;
            std::memcpy(&p, in + x * 4, 4);
            uint32_t q;
            if (body->kind == kMemImgColor16) {
                const uint32_t a = (p >> 16) & 0xFF;
                q = (p & 0xFFFF0000u) | ((((p >> 11) & 0x1F) * a) >> 8) << 11 |
                    ((((p >> 5) & 0x3F) * a) >> 8) << 5 | (((p & 0x1F) * a) >> 8);
            } else {
                const uint32_t a = p >> 24;
                q = (p & 0xFF000000u) | ((((p >> 16) & 0xFF) * a) >> 8) << 16 |
                    ((((p >> 8) & 0xFF) * a) >> 8) << 8 | (((p & 0xFF) * a) >> 8);
            }
            std::memcpy(out + x * 4, &q, 4);
        }
    }
}

// How a pixel is classed: by its alpha (16-bit colour keeps it in bits
// 16-23, 32-bit colour in the top byte) or by the transparent colour.
enum RunClassing { kByKey, kByAlpha16, kByAlpha32 };

// The pixel holds only its own bytes and the key is compared whole: a key
// wider than the pixel (0xFFFF on a palette store) matches no pixel at all.
template <RunClassing Classing>
uint8_t RunClass(uint32_t pixel, uint32_t key) {
    if constexpr (Classing == kByKey) {
        return pixel == key ? kMemImgRunTransparent : kMemImgRunOpaque;
    } else {
        const uint32_t a = Classing == kByAlpha16 ? (pixel >> 16) & 0xFF : pixel >> 24;
        return a == 0 ? kMemImgRunTransparent : a == 255 ? kMemImgRunOpaque : kMemImgRunTranslucent;
    }
}

// At most width + 1 bytes per row (a run per pixel and the row end), inside
// the (width + 5) × height block. One loop per pixel size and classing, so
// that a whole picture's table costs little more than reading it.
template <int Bytes, RunClassing Classing>
void BuildRunTableOf(MemImgBody* body) {
    const uint32_t key = body->transparentColor;
    const int width = body->width;
    uint8_t* out = body->runTable;
    for (int y = 0; y < body->height; ++y) {
        const uint8_t* row = body->pixels + ptrdiff_t(y) * body->pitch;
        auto classAt = [&](int x) { return RunClass<Classing>(LoadPixel<Bytes>(row + x * Bytes), key); };
        for (int x = 0; x < width;) {
            const uint8_t runClass = classAt(x);
            const int end = std::min(width, x + kMemImgMaxRun);
            int next = x + 1;
            while (next < end && classAt(next) == runClass) ++next;
            *out++ = uint8_t((next - x - 1) | runClass);
            x = next;
        }
        *out++ = kMemImgRunRowEnd;
    }
}

void BuildRunTable(MemImgBody* body) {
    if (body->useAlpha) {
        if (body->kind == kMemImgColor16) BuildRunTableOf<4, kByAlpha16>(body);
        else BuildRunTableOf<4, kByAlpha32>(body);
        return;
    }
    switch (BytesPerPixel(*body)) {
    case 1: BuildRunTableOf<1, kByKey>(body); break;
    case 2: BuildRunTableOf<2, kByKey>(body); break;
    case 3: BuildRunTableOf<3, kByKey>(body); break;
    default: BuildRunTableOf<4, kByKey>(body); break;
    }
}

void RefreshAccelerators(MemImgBody* body) {
    if (body->kind != kMemImgColor16 && body->kind != kMemImgColor32) return;
    if (body->premultiplied) {
        BuildPremultiplied(body);
        body->premultipliedValid = 1;
    }
    if (body->runTable) {
        BuildRunTable(body);
        body->runTableValid = 1;
    }
}

}  // namespace

const ColorData* GetMemImgColorData(int kind, bool alpha, bool palette) {
    // Index: kinds 0 and 1 by alpha and palette, then kinds 2 and 3.
    static const ColorData kRecords[] = {
        BuildColorData(0, false, false), BuildColorData(0, true, false), BuildColorData(0, false, true),
        BuildColorData(0, true, true),   BuildColorData(1, false, false), BuildColorData(1, true, false),
        BuildColorData(1, false, true),  BuildColorData(1, true, true),   BuildColorData(2, false, false),
        BuildColorData(3, false, false),
    };
    switch (kind) {
    case kMemImgColor16:
    case kMemImgColor32: return &kRecords[kind * 4 + (alpha ? 1 : 0) + (palette ? 2 : 0)];
    case kMemImgChannel8: return &kRecords[8];
    case kMemImgChannel16: return &kRecords[9];
    default: return nullptr;
    }
}

int CreateMemImg(MemImg* image, int width, int height, int pitch, uint32_t transparentColor, int kind,
                 bool palette, bool alpha, bool extraBuffers, void* externalPixels) {
    if (!image || image->initMarker == kMemImgInitMarker) return -1;
    if (kind < kMemImgColor16 || kind > kMemImgChannel16 || width <= 0 || height <= 0) return -1;
    if (kind >= kMemImgChannel8) palette = alpha = false;
    if (palette) alpha = false;

    const ColorData* colorData = GetMemImgColorData(kind, alpha, palette);
    const int64_t row = int64_t(width) * colorData->bytesPerPixel;
    int64_t fullPitch = pitch;
    int pitchShift = -1;
    if (pitch == -1) {
        fullPitch = (row + 15) & ~int64_t(15);
        if (uint64_t(fullPitch) == std::bit_ceil(uint64_t(row))) pitchShift = std::countr_zero(uint64_t(fullPitch));
    } else if (std::has_single_bit(uint32_t(std::max(pitch, 0)))) {
        pitchShift = std::countr_zero(uint32_t(pitch));
    }
    // Offsets into the block are ints in the blitters.
    if (fullPitch < row || fullPitch * height > INT_MAX) return -1;

    auto* body = static_cast<MemImgBody*>(QV_ALLOC_ZEROED(sizeof(MemImgBody)));
    if (!body) return -1;
    body->refCount = 1;
    body->width = width;
    body->height = height;
    body->pitch = int(fullPitch);
    body->pitchShift = pitchShift;
    body->colorData = colorData;
    body->transparentColor = transparentColor;
    body->kind = kind;
    body->usePalette = palette;
    body->useAlpha = alpha;

    bool ok = true;
    if (palette) {
        body->palette = static_cast<uint32_t*>(QV_ALLOC_ZEROED(2 * kPaletteEntries * sizeof(uint32_t)));
        body->secondPalette = body->palette ? body->palette + kPaletteEntries : nullptr;
        ok = body->palette != nullptr;
    }
    const size_t blockSize = size_t(fullPitch) * size_t(height);
    if (ok && externalPixels) {
        body->pixels = static_cast<uint8_t*>(externalPixels);
        body->pixelsNotOwned = 1;
    } else if (ok) {
        body->pixels = static_cast<uint8_t*>(QV_ALLOC_ZEROED(blockSize));
        ok = body->pixels != nullptr;
    }
    if (ok && extraBuffers && alpha) {
        body->premultiplied = static_cast<uint8_t*>(QV_ALLOC_ZEROED(blockSize));
        ok = body->premultiplied != nullptr;
    }
    if (ok && extraBuffers && kind != kMemImgChannel8) {
        body->runTable = static_cast<uint8_t*>(QV_ALLOC_ZEROED(size_t(width + 5) * size_t(height)));
        ok = body->runTable != nullptr;
    }
    if (!ok) {
        FreeBody(body);
        return -1;
    }

    image->initMarker = kMemImgInitMarker;
    image->width = width;
    image->height = height;
    image->pixels = body->pixels;
    image->premultiplied = body->premultiplied;
    image->body = body;
    return 0;
}

void ReleaseMemImg(MemImg* image) {
    if (!image || image->initMarker != kMemImgInitMarker) return;
    MemImgBody* body = image->body;
    if (body && --body->refCount <= 0) FreeBody(body);
    *image = MemImg{};
}

bool IsMemImgValid(const MemImg* image) { return ValidImage(image); }

int MakeSubMemImg(MemImg* dest, const MemImg* source, int x, int y, int width, int height) {
    if (!dest || !ValidImage(source) || dest->initMarker == kMemImgInitMarker) return -1;
    if (x < 0 || y < 0 || width < 0 || height < 0) return -1;
    if (int64_t(x) + width > source->width || int64_t(y) + height > source->height) return -1;
    MemImgBody* body = source->body;
    const ptrdiff_t offset = ptrdiff_t(x) * BytesPerPixel(*body) + ptrdiff_t(y) * body->pitch;
    dest->initMarker = kMemImgInitMarker;
    dest->width = width;
    dest->height = height;
    dest->pixels = source->pixels + offset;
    dest->premultiplied = body->premultiplied ? source->premultiplied + offset : nullptr;
    dest->body = body;
    ++body->refCount;
    return 0;
}

int GetMemImgBytesPerPixel(const MemImg* image) { return ValidImage(image) ? BytesPerPixel(*image->body) : 0; }

uint32_t GetMemImgPixel(const MemImg* image, int x, int y) {
    if (!ValidImage(image) || x < 0 || y < 0 || x >= image->width || y >= image->height) return 0;
    const int bytes = BytesPerPixel(*image->body);
    return LoadPixel(image->pixels + ptrdiff_t(y) * image->body->pitch + ptrdiff_t(x) * bytes, bytes);
}

int FillMemImg(MemImg* image, const PixelRect* rect, uint32_t value) {
    if (!ValidImage(image)) return -1;
    MemImgBody* body = image->body;
    const int left = rect ? std::max(rect->left, 0) : 0;
    const int top = rect ? std::max(rect->top, 0) : 0;
    const int right = rect ? std::min(rect->right, image->width) : image->width;
    const int bottom = rect ? std::min(rect->bottom, image->height) : image->height;
    if (left >= right || top >= bottom) return 0;

    const int bytes = BytesPerPixel(*body);
    for (int y = top; y < bottom; ++y) {
        uint8_t* row = image->pixels + ptrdiff_t(y) * body->pitch;
        if (bytes == 1) {
            std::memset(row + left, int(value & 0xFF), size_t(right - left));
        } else if (bytes == 2) {
            const uint16_t v = uint16_t(value);
            for (int x = left; x < right; ++x) std::memcpy(row + x * 2, &v, 2);
        } else {
            for (int x = left; x < right; ++x) std::memcpy(row + x * 4, &value, 4);
        }
    }
    PixelsWritten(body);
    return 0;
}

int CopyMemImg(MemImg* dest, const MemImg* source, const PixelRect* sourceRect, int x, int y) {
    if (!ValidImage(dest) || !ValidImage(source)) return -1;
    const PixelRect r = sourceRect ? *sourceRect : PixelRect{0, 0, source->width, source->height};
    CopyArea area;
    if (!ClipCopy(r.left, r.top, x, y, int64_t(r.right) - r.left, int64_t(r.bottom) - r.top, source->width,
                  source->height, dest->width, dest->height, &area)) {
        return 0;
    }
    ColorData destScratch, sourceScratch;
    const ColorData& destFormat = ConversionFormat(*dest->body, &destScratch);
    const ColorData& sourceFormat = ConversionFormat(*source->body, &sourceScratch);
    const PixelRect from{area.sx, area.sy, area.sx + area.w, area.sy + area.h};
    ConvertPixels(dest->pixels, dest->body->pitch, destFormat, source->pixels, source->body->pitch, sourceFormat,
                  nullptr, 0, nullptr, area.dx, area.dy, from, ConvertOptions{});
    PixelsWritten(dest->body);
    return 0;
}

int SetMemImgFromBaseImage(const BaseImage* base, const BaseImage* alphaBase, MemImg* image, int x, int y,
                           int width, int height, int sourceX, int sourceY, bool useTransparentColor) {
    if (!ValidImage(image) || !base || !base->pixels) return -1;
    const int baseBytes = base->color.bytesPerPixel;
    if (baseBytes < 1 || baseBytes > 4) return -1;
    MemImgBody* body = image->body;
    // Indices mean nothing without the palette they index.
    if (body->usePalette && baseBytes != 1) return -1;

    // The alpha image is read at the base image's coordinates, so it bounds the area too.
    const bool useAlphaImage = alphaBase && alphaBase->pixels && alphaBase->color.bytesPerPixel >= 1 &&
                               alphaBase->color.bytesPerPixel <= 4 && body->useAlpha &&
                               base->color.alphaWidth == 0;
    const int sourceW = useAlphaImage ? std::min(base->width, alphaBase->width) : base->width;
    const int sourceH = useAlphaImage ? std::min(base->height, alphaBase->height) : base->height;
    CopyArea area;
    const bool any = ClipCopy(sourceX, sourceY, x, y, width, height, sourceW, sourceH, image->width,
                              image->height, &area);
    if (any) {
        ConvertOptions options;
        const ColorData* destFormat = body->colorData;
        if (body->usePalette) {
            // Same format on both sides: the indices are copied as they are.
            destFormat = &base->color;
        } else if (useTransparentColor) {
            options.keyToAlpha = true;
            options.keyColor = ConvertPixel(GetStandardColorData(StandardFormat::XRGB8), *body->colorData,
                                            body->transparentColor) & 0xFFFFFF;
        }
        const PixelRect from{area.sx, area.sy, area.sx + area.w, area.sy + area.h};
        ConvertPixels(image->pixels, body->pitch, *destFormat, base->pixels, int(base->pitch), base->color,
                      useAlphaImage ? alphaBase->pixels : nullptr, useAlphaImage ? int(alphaBase->pitch) : 0,
                      useAlphaImage ? &alphaBase->color : nullptr, area.dx, area.dy, from, options);
    }

    if (body->usePalette) {
        for (int i = 0; i < kPaletteEntries; ++i) {
            const uint8_t* e = base->color.palette[i];  // blue, green, red, reserved
            body->palette[i] = body->kind == kMemImgColor32
                                   ? uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]
                                   : uint32_t(e[2] >> 3) << 11 | uint32_t(e[1] >> 2) << 5 | uint32_t(e[0] >> 3);
        }
        std::memcpy(body->secondPalette, body->palette, kPaletteEntries * sizeof(uint32_t));
    }
    PixelsWritten(body);

    // A write over the whole block makes the derived data worth rebuilding now.
    const bool wholeBlock = any && area.dx == 0 && area.dy == 0 && area.w == body->width &&
                            area.h == body->height && image->pixels == body->pixels;
    if (wholeBlock) RefreshAccelerators(body);
    return 0;
}

void MemImgPixelsChanged(MemImg* image) {
    if (ValidImage(image)) PixelsWritten(image->body);
}

int RefreshMemImgAccelerators(MemImg* image) {
    if (!ValidImage(image)) return -1;
    RefreshAccelerators(image->body);
    return 0;
}

int MakeScreenMemImg(MemImg* image, int width, int height, int kind) {
    if (!image) return -1;
    ReleaseMemImg(image);
    *image = MemImg{};
    if (kind == -1) kind = ScreenColorBits() == 16 ? kMemImgColor16 : kMemImgColor32;
    return CreateMemImg(image, width, height, -1, 0, kind, false, false, false, nullptr);
}

int MakeDepthMemImg(MemImg* image, int width, int height) {
    if (!image) return -1;
    ReleaseMemImg(image);
    *image = MemImg{};
    return CreateMemImg(image, width, height, -1, 0, kMemImgChannel16, false, false, false, nullptr);
}

int MemImgKindOfFormat(const ColorData& format) {
    if (ColorDataEqual(format, *GetMemImgColorData(kMemImgColor16, false, false))) return kMemImgColor16;
    if (ColorDataEqual(format, *GetMemImgColorData(kMemImgColor32, false, false))) return kMemImgColor32;
    return -1;
}

}  // namespace qv
