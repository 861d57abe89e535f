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

// Where the view's first pixel lies in its body; false when the view is not
// a rectangle of whole pixels inside it.
bool ViewOrigin(const MemImg* view, int* x, int* y) {
    const MemImgBody& body = *view->body;
    const ptrdiff_t offset = view->pixels - body.pixels;
    const int bytes = body.colorData->bytesPerPixel;
    if (offset < 0 || body.pitch <= 0 || offset % body.pitch % bytes != 0) return false;
    *y = int(offset / body.pitch);
    *x = int(offset % body.pitch / bytes);
    return int64_t(*x) + view->width <= body.width && int64_t(*y) + view->height <= body.height;
}

// The byte after the end mark of the run-table row that starts at runs.
const uint8_t* SkipRunRow(const uint8_t* runs) {
    while (*runs != kMemImgRunRowEnd) ++runs;
    return runs + 1;
}

// The merged runs of one row of a run table, seen through a window of
// columns [left, left + width) of the body: each step gives one class and
// where its stretch ends, counted from the window's left edge.
class RowRuns {
public:
    RowRuns(const uint8_t* runs, int left, int width) : next_(runs), left_(left), width_(width) {
        while (*next_ != kMemImgRunRowEnd && column_ + Length(*next_) <= left) column_ += Length(*next_++);
        Advance();
    }
    uint8_t Class() const { return class_; }  // kMemImgRunRowEnd after the window's last stretch
    int End() const { return end_; }
    // The class after the current stretch, as far as the window shows it.
    uint8_t NextClass() const {
        return column_ >= left_ + width_ ? kMemImgRunRowEnd : uint8_t(*next_ & kMemImgRunRowEnd);
    }
    void Advance() {
        if (*next_ == kMemImgRunRowEnd || column_ >= left_ + width_) {
            class_ = kMemImgRunRowEnd;
            end_ = width_;
            return;
        }
        class_ = *next_ & kMemImgRunRowEnd;
        while (*next_ != kMemImgRunRowEnd && (*next_ & kMemImgRunRowEnd) == class_) column_ += Length(*next_++);
        end_ = std::min(column_ - left_, width_);
    }
    // The byte after the row's end mark.
    const uint8_t* RowEnd() const { return SkipRunRow(next_); }

private:
    static int Length(uint8_t run) { return (run & (kMemImgMaxRun - 1)) + 1; }
    const uint8_t* next_;
    int left_, width_;
    int column_ = 0;  // body column where *next_'s run starts
    uint8_t class_ = kMemImgRunRowEnd;
    int end_ = 0;
};

// The kernels of translucent runs give every pixel its own result (they skip
// transparent pixels and draw opaque ones exactly), so short runs join their
// neighbours into spans of whole fast-kernel blocks (8 pixels of 5:6:5, two
// blocks of 8:8:8) rather than each paying a call and a partial block.
constexpr int kSpanBlock = 8;

// Draws the window [left, left + width) of one source row guided by the
// row's run bytes; returns the byte after the row's end mark. src, dest and
// blend point at the window's first pixel.
const uint8_t* DrawRunRow(const RowKernel& k, uint8_t* dest, const uint8_t* src, const uint8_t* blend,
                          const uint8_t* runs, int left, int width) {
    auto draw = [&](RowKernel::Function f, int x, int count) {
        f(k, dest + ptrdiff_t(x) * k.destBytes, src + ptrdiff_t(x) * k.sourceBytes, blend ? blend + x : nullptr,
          count);
    };
    RowRuns row(runs, left, width);
    int x = 0;
    while (row.Class() != kMemImgRunRowEnd) {
        if (row.Class() == kMemImgRunTransparent) {
            x = row.End();
            row.Advance();
            continue;
        }
        if (row.Class() == kMemImgRunOpaque && row.End() - x >= kSpanBlock) {
            // Before a translucent run the odd pixels go with it.
            int count = row.End() - x;
            if (row.NextClass() == kMemImgRunTranslucent) count -= count % kSpanBlock;
            draw(k.runOpaque, x, count);
            x += count;
            if (x == row.End()) row.Advance();
            continue;
        }
        // A span of translucent runs and short runs, rounded up to whole
        // blocks with pixels of the long run after it.
        const int start = x;
        for (;;) {
            x = row.End();
            row.Advance();
            if (row.Class() == kMemImgRunRowEnd) break;
            if (row.Class() == kMemImgRunTranslucent) continue;
            if (row.End() - x < kSpanBlock) {
                if (row.Class() == kMemImgRunTransparent && row.End() == width) break;
                continue;
            }
            x += (kSpanBlock - (x - start) % kSpanBlock) % kSpanBlock;
            break;
        }
        draw(k.run, start, x - start);
    }
    return row.RowEnd();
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
    k.run = k.runOpaque = nullptr;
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

    // The run table describes the whole body, pixel by pixel, so it guides
    // any view of it, clipped or not. BlendMul darkens with the alpha-0
    // pixels of an alpha image too, so it cannot skip their runs.
    int viewX = 0, viewY = 0;
    const bool useRuns = transparent && sb.runTable && sb.runTableValid && !(k.alphaSource && k.mode == kBlendMul) &&
                         ViewOrigin(src, &viewX, &viewY);
    if (useRuns) {
        const uint8_t* runs = sb.runTable;
        for (int row = 0; row < viewY + sy; ++row) runs = SkipRunRow(runs);
        for (int row = 0; row < height; ++row) {
            runs = DrawRunRow(k, d, s, b, runs, viewX + sx, width);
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
