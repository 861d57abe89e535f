// The plain blit and the choice of row kernel: the checks every blit shares,
// the rectangle clipping rule, the kernel's per-call constants (table rows,
// the colour-scaled palette) and the walk over rows, through the source's
// run table when it can be used.
#include "render/blit.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "render/blend_tables.h"
#include "render/blit_kernels.h"
#include "render/draw_state.h"

namespace qv {

namespace {

int Clamp(int v, int low, int high) { return std::min(std::max(v, low), high); }

int ClampToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

bool IsColorKind(int kind) { return kind == kMemImgColor16 || kind == kMemImgColor32; }

// Runs the kernel over one row of source pixels guided by the row's run
// bytes; returns the byte after the row's end mark. Neighbouring runs of one
// class are drawn as one span.
const uint8_t* DrawRunRow(const RowKernel& k, uint8_t* dest, const uint8_t* src, const uint8_t* blend,
                          const uint8_t* runs, int width) {
    int x = 0;
    while (*runs != kMemImgRunRowEnd && x < width) {
        const uint8_t runClass = *runs & 0xC0;
        int length = 0;
        while (*runs != kMemImgRunRowEnd && (*runs & 0xC0) == runClass) length += (*runs++ & 0x3F) + 1;
        length = std::min(length, width - x);
        if (runClass != kMemImgRunTransparent) {
            const RowKernel::Function f = runClass == kMemImgRunOpaque ? k.runOpaque : k.run;
            f(k, dest + ptrdiff_t(x) * k.destBytes, src + ptrdiff_t(x) * k.sourceBytes, blend ? blend + x : nullptr,
              length);
        }
        x += length;
    }
    while (*runs != kMemImgRunRowEnd) ++runs;
    return runs + 1;
}

}  // namespace

bool ClipRect(PixelRect* rect, const PixelRect& clip) {
    if (rect->right < rect->left) rect->right = rect->left;
    if (rect->bottom < rect->top) rect->bottom = rect->top;
    rect->bottom = Clamp(rect->bottom, clip.top, clip.bottom);
    rect->top = Clamp(rect->top, clip.top, clip.bottom);
    rect->right = Clamp(rect->right, clip.left, clip.right);
    rect->left = Clamp(rect->left, clip.left, clip.right);
    return rect->left != rect->right && rect->top != rect->bottom;
}

bool DrawClip(const MemImg* dest, PixelRect* clip) {
    *clip = Draw().area;
    return ClipRect(clip, PixelRect{0, 0, dest->width, dest->height});
}

bool BlendImageFits(const MemImg* blendImage, const MemImg* src) {
    return IsMemImgValid(blendImage) && blendImage->body->kind == kMemImgChannel8 &&
           blendImage->width >= src->width && blendImage->height >= src->height;
}

bool ChooseRowKernel(const MemImg* dest, const MemImg* src, bool transparent, bool withBlendImage,
                     RowKernel* kernel) {
    if (!kernel || !IsMemImgValid(dest) || !IsMemImgValid(src)) return false;
    const MemImgBody& sb = *src->body;
    const MemImgBody& db = *dest->body;
    if (sb.kind != db.kind || !IsColorKind(sb.kind) || db.usePalette || db.useAlpha) return false;

    const DrawState& state = Draw();
    int mode = state.blendMode;
    const int param = Clamp(state.blendParam, 0, 255);
    if (mode != kBlendNone && mode != kBlendAlpha && mode != kBlendAdd && mode != kBlendSub && mode != kBlendMul &&
        mode != kBlendInvertAlpha && mode != kBlendMulAlpha) {
        return false;
    }
    if (mode == kBlendAlpha && param == 255) mode = kBlendNone;
    if ((mode == kBlendAlpha || mode == kBlendAdd || mode == kBlendSub) && param == 0) return false;

    const BlendLookupTables& tables = GetBlendLookupTables();
    RowKernel& k = *kernel;
    k = RowKernel{};
    k.kind = sb.kind;
    k.mode = mode;
    k.param = param;
    k.alphaSource = sb.useAlpha != 0;
    k.paletteSource = sb.usePalette != 0 && sb.palette;
    k.sourceBytes = sb.colorData->bytesPerPixel;
    k.destBytes = db.colorData->bytesPerPixel;
    k.transparent = transparent;
    k.transparentColor = sb.transparentColor;
    k.colorScale = state.colorScale & 0xFFFFFF;
    k.scaled = k.colorScale != 0xFFFFFF;
    k.blend = withBlendImage;
    k.threshold = withBlendImage ? GetBlendThresholdTable(state.blendBorderParam, state.blendBorderRange) : nullptr;
    k.delta = tables.delta[param] + 255;
    k.scaleParam = tables.scale[param];
    k.mix = &tables.mix[param / 4][0][0];
    for (int i = 0; i < 3; ++i) k.scaleChannel[i] = tables.scale[(k.colorScale >> (16 - 8 * i)) & 0xFF];
    if (k.paletteSource) {
        for (int i = 0; i < 256; ++i) {
            uint32_t c = sb.palette[i];
            if (k.kind == kMemImgColor16) {
                c &= 0xFFFF;
                if (k.scaled) {
                    c = k.scaleChannel[0][(c >> 11) & 31] << 11 | k.scaleChannel[1][(c >> 5) & 63] << 5 |
                        k.scaleChannel[2][c & 31];
                }
            } else if (k.scaled) {
                c = (c & 0xFF000000u) | k.scaleChannel[0][(c >> 16) & 255] << 16 |
                    k.scaleChannel[1][(c >> 8) & 255] << 8 | k.scaleChannel[2][c & 255];
            }
            k.palette[i] = c;
        }
    } else if (sb.usePalette) {
        return false;
    }

    SourceForm form = k.paletteSource ? SourceForm::Palette : k.alphaSource ? SourceForm::Alpha : SourceForm::Plain;
    // A plain copy without transparency ignores the source's alpha.
    if (form == SourceForm::Alpha && mode == kBlendNone && !transparent) form = SourceForm::AlphaColor;
    const bool keyed = transparent && form != SourceForm::AlphaColor;
    k.run = PickRowKernel(k, form, keyed);
    k.runOpaque = form == SourceForm::Alpha ? PickRowKernel(k, SourceForm::AlphaColor, false)
                                            : PickRowKernel(k, form, false);
    return k.run != nullptr && k.runOpaque != nullptr;
}

void DrawMemImg(MemImg* dest, const MemImg* src, int x, int y, bool transparent, const MemImg* blendImage) {
    if (!IsMemImgValid(dest) || !IsMemImgValid(src)) return;
    if (blendImage && !BlendImageFits(blendImage, src)) return;
    RowKernel k;
    if (!ChooseRowKernel(dest, src, transparent, blendImage != nullptr, &k)) return;

    PixelRect r{x, y, ClampToInt(int64_t(x) + src->width), ClampToInt(int64_t(y) + src->height)};
    PixelRect clip;
    if (!DrawClip(dest, &clip) || !ClipRect(&r, clip)) return;
    const int sx = int(int64_t(r.left) - x);
    const int sy = int(int64_t(r.top) - y);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;

    const MemImgBody& sb = *src->body;
    const ptrdiff_t srcPitch = sb.pitch;
    const ptrdiff_t destPitch = dest->body->pitch;
    const uint8_t* s = src->pixels + sy * srcPitch + ptrdiff_t(sx) * k.sourceBytes;
    uint8_t* d = dest->pixels + ptrdiff_t(r.top) * destPitch + ptrdiff_t(r.left) * k.destBytes;
    const uint8_t* b = blendImage ? blendImage->pixels + ptrdiff_t(sy) * blendImage->body->pitch + sx : nullptr;
    const ptrdiff_t blendPitch = blendImage ? blendImage->body->pitch : 0;

    // The run table describes the whole body. BlendMul darkens with the
    // alpha-0 pixels of an alpha image too, so it cannot skip their runs.
    const bool wholeSource = width == src->width && height == src->height && src->pixels == sb.pixels &&
                             src->width == sb.width && src->height == sb.height;
    const bool useRuns = transparent && sb.runTable && sb.runTableValid && wholeSource &&
                         !(k.alphaSource && k.mode == kBlendMul);
    if (useRuns) {
        const uint8_t* runs = sb.runTable;
        for (int row = 0; row < height; ++row) {
            runs = DrawRunRow(k, d, s, b, runs, width);
            s += srcPitch;
            d += destPitch;
            if (b) b += blendPitch;
        }
    } else if (!b && srcPitch == ptrdiff_t(width) * k.sourceBytes && destPitch == ptrdiff_t(width) * k.destBytes &&
               int64_t(width) * height <= INT_MAX) {
        // Rows without padding on either side: no pixel's result depends on
        // its row, so the block is one span (a full-screen copy, one memcpy).
        k.run(k, d, s, nullptr, width * height);
    } else {
        for (int row = 0; row < height; ++row) {
            k.run(k, d, s, b, width);
            s += srcPitch;
            d += destPitch;
            if (b) b += blendPitch;
        }
    }
    MemImgPixelsChanged(dest);
}

}  // namespace qv
