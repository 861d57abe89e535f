// The public text calls: strings, formatted strings, numbers and labelled
// values drawn with a font handle or the default font, horizontally or
// turned, plain or scaled, and the width a string will take. Every call ends
// in ComposeText (compose_text.cpp). Text goes straight into the draw target
// when nothing needs mixing; anti-aliased text, text under a blend mode and
// scaled text are composed on the font's drawing surface first, which is then
// drawn like a graphic, so the blend mode applies to the whole string once.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "QvLib.h"
#include "font/compose_text.h"
#include "font/font_record.h"
#include "graphics/draw_calls.h"
#include "graphics/masks.h"
#include "render/blit.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/mem_image.h"
#include "render/present.h"

namespace qv {

namespace {

// A 32-bit value in base 2 takes 32 digits and a sign.
constexpr int kNumberBytes = 64;
constexpr int kMaxDecimals = 40;

struct TextRequest {
    int x, y;
    const char* text;
    uint32_t color;
    int font;
    uint32_t edgeColor;
    int vertical;
    bool scaled = false;
    double scaleX = 1, scaleY = 1;
};

// The draw area and colour scale for the length of a composed draw, put back
// on every way out.
class SavedDrawState {
public:
    SavedDrawState() : area_(Draw().area), colorScale_(Draw().colorScale) {}
    SavedDrawState(const SavedDrawState&) = delete;
    SavedDrawState& operator=(const SavedDrawState&) = delete;
    ~SavedDrawState() {
        SetDrawArea(area_);
        Draw().colorScale = colorScale_;
    }
    const PixelRect& area() const { return area_; }

private:
    PixelRect area_;
    uint32_t colorScale_;
};

int ClampToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

PixelRect RectAt(int x, int y, int64_t width, int64_t height) {
    return PixelRect{x, y, ClampToInt(x + width), ClampToInt(y + height)};
}

int64_t Truncated(double v) { return std::isfinite(v) ? int64_t(std::clamp(std::trunc(v), -1e15, 1e15)) : 0; }

// Blending that writes a pixel exactly as composing it would.
bool BlendIsPlainCopy() {
    const DrawState& s = Draw();
    return s.blendMode == kBlendNone || (s.blendMode == kBlendAlpha && s.blendParam == 255);
}

// The key of a surface without alpha: a value the string's own colours do
// not take, so no text pixel is lost to it.
uint32_t SurfaceKey(const MemImg& surface, uint32_t color, uint32_t edgeColor) {
    if (surface.body->useAlpha) return 0;
    const uint32_t pixelMask = surface.body->kind == kMemImgColor16 ? 0xFFFF : 0xFFFFFF;
    const uint32_t text = ScaleTextColor(color), edge = ScaleTextColor(edgeColor);
    uint32_t key = surface.body->transparentColor & pixelMask;
    while (key == text || key == edge) key = (key + 1) & pixelMask;
    return key;
}

// Composes the string on the font's drawing surface and draws that like a
// graphic with transparency, so the blend mode applies; scaled strings are
// stretched on the way. The colours were scaled while composing, so the
// surface is drawn with a white colour scale.
int DrawComposed(FontRecord* font, const TextRequest& r, int width, int height) {
    if (CreateFontSurfaces(font) != 0) return -1;
    MemImg* surface = &font->drawingSurface;
    const SavedDrawState saved;
    // A scaled string keeps a margin clear: stretching reads past its box.
    const int margin = r.scaled ? 4 : 0;
    PixelRect textRect = RectAt(0, 0, int64_t(width) + margin, int64_t(height) + margin);
    if (!ClipRect(&textRect, PixelRect{0, 0, surface->width, surface->height})) return 0;
    const uint32_t key = SurfaceKey(*surface, r.color, r.edgeColor);
    surface->body->transparentColor = key;
    FillMemImg(surface, &textRect, key);
    if (ComposeText(kComposeDraw, 0, 0, r.scaled, r.scaleX, r.scaleY, r.text, r.color, surface, &textRect, r.font,
                    r.edgeColor, -1, r.vertical, nullptr) < 0) {
        return -1;
    }

    PixelRect area = r.scaled ? RectAt(r.x, r.y, Truncated(width * r.scaleX) + 3, Truncated(height * r.scaleY) + 3)
                              : RectAt(r.x, r.y, width, height);
    if (!ClipRect(&area, saved.area())) return 0;
    SetDrawArea(area);
    Draw().colorScale = 0xFFFFFF;
    MemImg target;
    if (!MakeTargetView(&target)) return -1;
    const DrawState& s = Draw();
    // A blend graphic smaller than the surface could not guide it: the text
    // is then drawn without one.
    const MemImg* blend =
        s.blendGraph != -1 && s.blendImage && BlendImageFits(s.blendImage, surface) ? s.blendImage : nullptr;
    if (r.scaled) {
        const PixelRect stretched = RectAt(r.x, r.y, Truncated(r.scaleX * surface->width) + 3,
                                           Truncated(r.scaleY * surface->height) + 3);
        DrawMemImgExtend(&target, surface, stretched, true, blend);
    } else {
        DrawMemImg(&target, surface, r.x, r.y, true, blend);
    }
    ReleaseMemImg(&target);
    return 0;
}

// The software renderer's path: every font here has a software glyph cache.
int DrawSoftware(FontRecord* font, const TextRequest& r) {
    if (!ScreenExists()) return -1;
    // The font and the screen were checked, so measuring cannot refuse (a
    // negative extra advance may well make the width -1).
    int size[2] = {0, 0};
    ComposeText(kComposeMeasure, 0, 0, false, 1, 1, r.text, r.color, nullptr, nullptr, r.font, r.edgeColor, -1,
                r.vertical, size);
    const bool antialiased = (font->fontType & kFontTypeAntialiasBit) != 0;
    if (r.scaled || (ScreenColorBits() > 8 && (antialiased || !BlendIsPlainCopy()))) {
        return DrawComposed(font, r, size[0], size[1]);
    }
    MemImg target;
    if (!MakeTargetView(&target)) return -1;
    PixelRect clip;
    if (DrawClip(&target, &clip)) {
        ComposeText(kComposeDraw, r.x, r.y, false, 1, 1, r.text, r.color, &target, &clip, r.font, r.edgeColor, -1,
                    r.vertical, nullptr);
    }
    ReleaseMemImg(&target);
    return 0;
}

int DrawTextRequest(const TextRequest& r) {
    if (!r.text || !*r.text) return 0;
    if (IsScreenLocked() || Draw().areaEmpty) return 0;
    if (!GetFontRecord(r.font)) {
        AddLogText("フォントハンドル値が異常です\n");
        return -1;
    }
    if (r.scaled && (!std::isfinite(r.scaleX) || !std::isfinite(r.scaleY))) return -1;
    WaitWhileInactive();
    // The font may have gone while the window was inactive.
    FontRecord* font = GetFontRecord(r.font);
    if (!font) return -1;
    // Drawing on the front screen shows the string's rectangle at once, and
    // the mask guards the same rectangle: a band one font size (and a little)
    // deep from (x, y) to the draw area's far edge; scaled text, a deeper one.
    const bool front = Draw().target == kFrontScreen;
    const bool masked = MaskDrawing();
    PixelRect dirty{};
    if (front || masked) {
        const PixelRect& area = Draw().area;
        const double scale = !r.scaled ? 1.0 : r.vertical ? std::max(r.scaleX, 1.0) : std::max(r.scaleY, 1.0);
        const int64_t extent = Truncated((font->size + 3) * scale) + (r.scaled ? 4 : 0);
        dirty = r.vertical ? PixelRect{r.x, r.y, ClampToInt(r.x + extent), area.bottom}
                           : PixelRect{r.x, r.y, area.right, ClampToInt(r.y + extent)};
        if (dirty.left >= area.right) return 0;
    }
    if (masked) MaskBeforeDraw(dirty);
    const int result = DrawSoftware(font, r);
    if (masked) MaskAfterDraw();
    if (front && result == 0) UpdateWindowRect(dirty);
    return result;
}

// Cuts the text to length bytes, one byte shorter when the cut would leave
// the lead byte of a two-byte character without its trail.
void CutAtCharacter(char* text, int length, int font) {
    const FontRecord* record = GetFontRecord(font);
    const int charSet = record ? record->charSetIndex : kCharSetShiftJis;
    int pos = 0;
    while (pos < length) {
        if (!IsFontLeadByte(uint8_t(text[pos]), charSet)) {
            ++pos;
        } else if (pos + 1 < length) {
            pos += 2;
        } else {
            break;
        }
    }
    text[std::min(pos, length)] = 0;
}

}  // namespace

bool FormatText(char (&buffer)[kFormatBytes], int font, const char* format, va_list args) {
    if (!format) return false;
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) return false;
    if (n >= kFormatBytes) CutAtCharacter(buffer, kFormatBytes - 1, font);
    return true;
}

namespace {

// The value in the radix (2-36; digits then lower-case letters), or false
// for any other radix.
bool FormatInteger(char (&out)[kNumberBytes], int value, int radix) {
    if (radix < 2 || radix > 36) return false;
    char digits[kNumberBytes];
    int count = 0;
    // The magnitude in 64 bits: the most negative int has no positive twin.
    int64_t magnitude = value < 0 ? -int64_t(value) : int64_t(value);
    do {
        digits[count++] = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % radix];
        magnitude /= radix;
    } while (magnitude > 0);
    int pos = 0;
    if (value < 0) out[pos++] = '-';
    while (count > 0) out[pos++] = digits[--count];
    out[pos] = 0;
    return true;
}

void FormatReal(char (&out)[kFormatBytes], double value, int decimals) {
    std::snprintf(out, sizeof out, "%.*f", std::clamp(decimals, 0, kMaxDecimals), value);
}

// label=value, cut to the formatting buffer like formatted text.
void FormatLabelled(char (&out)[kFormatBytes], const char* label, const char* value, int font) {
    const int n = std::snprintf(out, sizeof out, "%s=%s", label ? label : "", value);
    if (n >= kFormatBytes) CutAtCharacter(out, kFormatBytes - 1, font);
}

int DrawFormattedV(int x, int y, bool scaled, double scaleX, double scaleY, uint32_t color, int font, int vertical,
                   const char* format, va_list args) {
    char text[kFormatBytes];
    if (!FormatText(text, font, format, args)) return -1;
    // Formatted text draws its edge in colour 0 across and in the text's own colour down.
    const uint32_t edge = vertical ? color : 0;
    return DrawTextRequest(TextRequest{x, y, text, color, font, edge, vertical, scaled, scaleX, scaleY});
}

int FormattedWidthV(int font, const char* format, va_list args) {
    if (!GetFontRecord(font)) return -1;
    char text[kFormatBytes];
    if (!FormatText(text, font, format, args)) return -1;
    return GetDrawTextWidthToHandle(text, -1, font, 0);
}

}  // namespace

}  // namespace qv

using qv::TextRequest;

int DrawTextToHandle(int x, int y, const char* text, uint32_t color, int font, uint32_t edgeColor, int vertical) {
    return qv::DrawTextRequest(TextRequest{x, y, text, color, font, edgeColor, vertical});
}

int DrawVTextToHandle(int x, int y, const char* text, uint32_t color, int font, uint32_t edgeColor) {
    return DrawTextToHandle(x, y, text, color, font, edgeColor, 1);
}

int DrawFormattedTextToHandle(int x, int y, uint32_t color, int font, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = qv::DrawFormattedV(x, y, false, 1, 1, color, font, 0, format, args);
    va_end(args);
    return result;
}

int DrawFormattedVTextToHandle(int x, int y, uint32_t color, int font, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = qv::DrawFormattedV(x, y, false, 1, 1, color, font, 1, format, args);
    va_end(args);
    return result;
}

int DrawExtendTextToHandle(int x, int y, double scaleX, double scaleY, const char* text, uint32_t color, int font,
                           uint32_t edgeColor, int vertical) {
    return qv::DrawTextRequest(TextRequest{x, y, text, color, font, edgeColor, vertical, true, scaleX, scaleY});
}

int DrawExtendVTextToHandle(int x, int y, double scaleX, double scaleY, const char* text, uint32_t color, int font,
                            uint32_t edgeColor) {
    return DrawExtendTextToHandle(x, y, scaleX, scaleY, text, color, font, edgeColor, 1);
}

int DrawFormattedExtendTextToHandle(int x, int y, double scaleX, double scaleY, uint32_t color, int font,
                                    const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = qv::DrawFormattedV(x, y, true, scaleX, scaleY, color, font, 0, format, args);
    va_end(args);
    return result;
}

int DrawFormattedExtendVTextToHandle(int x, int y, double scaleX, double scaleY, uint32_t color, int font,
                                     const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = qv::DrawFormattedV(x, y, true, scaleX, scaleY, color, font, 1, format, args);
    va_end(args);
    return result;
}

int DrawNumberToHandle(int x, int y, int value, int radix, uint32_t color, int font, uint32_t edgeColor) {
    char text[qv::kNumberBytes];
    if (!qv::FormatInteger(text, value, radix)) return -1;
    return DrawTextToHandle(x, y, text, color, font, edgeColor, 0);
}

int DrawFloatToHandle(int x, int y, double value, int decimals, uint32_t color, int font, uint32_t edgeColor) {
    char text[qv::kFormatBytes];
    qv::FormatReal(text, value, decimals);
    return DrawTextToHandle(x, y, text, color, font, edgeColor, 0);
}

int DrawLabelNumberToHandle(int x, int y, const char* label, int value, int radix, uint32_t color, int font,
                            uint32_t edgeColor) {
    char number[qv::kNumberBytes];
    if (!qv::FormatInteger(number, value, radix)) return -1;
    char text[qv::kFormatBytes];
    qv::FormatLabelled(text, label, number, font);
    return DrawTextToHandle(x, y, text, color, font, edgeColor, 0);
}

int DrawLabelFloatToHandle(int x, int y, const char* label, double value, int decimals, uint32_t color, int font,
                           uint32_t edgeColor) {
    char number[qv::kFormatBytes];
    qv::FormatReal(number, value, decimals);
    char text[qv::kFormatBytes];
    qv::FormatLabelled(text, label, number, font);
    return DrawTextToHandle(x, y, text, color, font, edgeColor, 0);
}

int GetDrawTextWidthToHandle(const char* text, int byteLength, int font, int vertical) {
    return qv::ComposeText(qv::kComposeMeasure, 0, 0, false, 1, 1, text, 0, nullptr, nullptr, font, 0, byteLength,
                           vertical, nullptr);
}

int GetDrawExtendTextWidthToHandle(double scale, const char* text, int byteLength, int font, int vertical) {
    return qv::ComposeText(qv::kComposeMeasure, 0, 0, true, scale, scale, text, 0, nullptr, nullptr, font, 0,
                           byteLength, vertical, nullptr);
}

int GetDrawFormattedTextWidthToHandle(int font, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = qv::FormattedWidthV(font, format, args);
    va_end(args);
    return result;
}

// The same with the default font, brought up to date with its settings first.

int DrawText(int x, int y, const char* text, uint32_t color, uint32_t edgeColor, int vertical) {
    return DrawTextToHandle(x, y, text, color, qv::CurrentDefaultFont(), edgeColor, vertical);
}

int DrawVText(int x, int y, const char* text, uint32_t color, uint32_t edgeColor) {
    return DrawVTextToHandle(x, y, text, color, qv::CurrentDefaultFont(), edgeColor);
}

int DrawFormattedText(int x, int y, uint32_t color, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = qv::DrawFormattedV(x, y, false, 1, 1, color, qv::CurrentDefaultFont(), 0, format, args);
    va_end(args);
    return result;
}

int DrawFormattedVText(int x, int y, uint32_t color, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = qv::DrawFormattedV(x, y, false, 1, 1, color, qv::CurrentDefaultFont(), 1, format, args);
    va_end(args);
    return result;
}

int DrawExtendText(int x, int y, double scaleX, double scaleY, const char* text, uint32_t color, uint32_t edgeColor,
                   int vertical) {
    return DrawExtendTextToHandle(x, y, scaleX, scaleY, text, color, qv::CurrentDefaultFont(), edgeColor, vertical);
}

int DrawExtendVText(int x, int y, double scaleX, double scaleY, const char* text, uint32_t color, uint32_t edgeColor) {
    return DrawExtendVTextToHandle(x, y, scaleX, scaleY, text, color, qv::CurrentDefaultFont(), edgeColor);
}

int DrawFormattedExtendText(int x, int y, double scaleX, double scaleY, uint32_t color, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result =
        qv::DrawFormattedV(x, y, true, scaleX, scaleY, color, qv::CurrentDefaultFont(), 0, format, args);
    va_end(args);
    return result;
}

int DrawFormattedExtendVText(int x, int y, double scaleX, double scaleY, uint32_t color, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result =
        qv::DrawFormattedV(x, y, true, scaleX, scaleY, color, qv::CurrentDefaultFont(), 1, format, args);
    va_end(args);
    return result;
}

int DrawNumber(int x, int y, int value, int radix, uint32_t color, uint32_t edgeColor) {
    return DrawNumberToHandle(x, y, value, radix, color, qv::CurrentDefaultFont(), edgeColor);
}

int DrawFloat(int x, int y, double value, int decimals, uint32_t color, uint32_t edgeColor) {
    return DrawFloatToHandle(x, y, value, decimals, color, qv::CurrentDefaultFont(), edgeColor);
}

int DrawLabelNumber(int x, int y, const char* label, int value, int radix, uint32_t color, uint32_t edgeColor) {
    return DrawLabelNumberToHandle(x, y, label, value, radix, color, qv::CurrentDefaultFont(), edgeColor);
}

int DrawLabelFloat(int x, int y, const char* label, double value, int decimals, uint32_t color, uint32_t edgeColor) {
    return DrawLabelFloatToHandle(x, y, label, value, decimals, color, qv::CurrentDefaultFont(), edgeColor);
}

int GetDrawTextWidth(const char* text, int byteLength, int vertical) {
    return GetDrawTextWidthToHandle(text, byteLength, qv::CurrentDefaultFont(), vertical);
}

int GetDrawExtendTextWidth(double scale, const char* text, int byteLength, int vertical) {
    return GetDrawExtendTextWidthToHandle(scale, text, byteLength, qv::CurrentDefaultFont(), vertical);
}

int GetDrawFormattedTextWidth(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = qv::FormattedWidthV(qv::CurrentDefaultFont(), format, args);
    va_end(args);
    return result;
}
