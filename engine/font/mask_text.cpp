// Text written into the mask screen: the glyphs of a font's cache set the
// mask bytes under their body and edge to 0xFF or 0, so that text can open
// or close the mask in its own shape.
#include <cstdarg>
#include <cstdint>

#include "QvLib.h"
#include "font/compose_text.h"
#include "font/font_record.h"
#include "graphics/masks.h"
#include "render/draw_state.h"
#include "render/pixel_format.h"

int DrawMaskString(int x, int y, int flag, int font, const char* text) {
    if (font == -1) font = qv::CurrentDefaultFont();
    if (!qv::GetFontRecord(font)) return -1;
    qv::MaskBits bits;
    if (!qv::GetMaskScreenBits(&bits)) return 0;
    BaseImage image{};
    image.color = qv::GetStandardColorData(qv::StandardFormat::GreyRamp);
    image.width = bits.width;
    image.height = bits.height;
    image.pitch = uint32_t(bits.pitch);
    image.pixels = bits.data;
    // The same value for body and edge: the whole of every glyph counts.
    const uint32_t value = flag ? 0xFF : 0;
    return qv::DrawTextToBaseImage(x, y, text, value, value, &image, &qv::Draw().area, font);
}

int DrawFormattedMaskString(int x, int y, int flag, int font, const char* format, ...) {
    if (font == -1) font = qv::CurrentDefaultFont();
    char text[qv::kFormatBytes];
    va_list args;
    va_start(args, format);
    const bool formatted = qv::FormatText(text, font, format, args);
    va_end(args);
    if (!formatted) return -1;
    return DrawMaskString(x, y, flag, font, text);
}
