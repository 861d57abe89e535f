// Colours of the current screen: MakeColor and GetColorComponents in the
// format the screen (or the software renderer) draws, and the transparent
// colour.
#include "graphics/color.h"

#include "QvLib.h"
#include "render/display.h"
#include "core/test_reset.h"

namespace qv {

namespace {

// Holds the transparent colour as 0x00RRGGBB; it starts at zero (black) and ResetTransparentColor
// puts it back there.
uint32_t g_transparentColor = 0;

bool ScreenIsPalette() { return GetScreenColorData().bitDepth == 8; }

}  // namespace

const ColorData& GetDrawColorData() {
    // A software renderer draws in its own format: RGB565 for a 16-bit colour depth, XRGB8 for any
    // other.
    if (!SoftwareRenderingInUse()) return GetScreenColorData();
    return GetStandardColorData(ScreenColorBits() == 16 ? StandardFormat::RGB565 : StandardFormat::XRGB8);
}

uint32_t GetTransparentColorValue() { return g_transparentColor; }
void ResetTransparentColor() { g_transparentColor = 0; }

const TestReset kTestReset{ResetTransparentColor};

}  // namespace qv

uint32_t MakeColor(int red, int green, int blue) {
    const qv::ColorData& screen = qv::GetScreenColorData();
    // A palette screen packs against the screen's data even under software rendering, so
    // GetColorComponents can read the value back through the palette.
    if (screen.bitDepth == 8) return qv::PackColor(screen, red, green, blue, 0);
    return qv::PackColor(qv::GetDrawColorData(), red, green, blue, 0);
}

int GetColorComponents(uint32_t color, int* red, int* green, int* blue) {
    const qv::ColorData& screen = qv::GetScreenColorData();
    if (screen.bitDepth == 8) {
        // A palette colour is an index into 256 entries, stored blue, green, red, so entry 2 is
        // red.
        if (color > 255) return -1;
        if (red) *red = screen.palette[color][2];
        if (green) *green = screen.palette[color][1];
        if (blue) *blue = screen.palette[color][0];
        return 0;
    }
    // The same format MakeColor packs into, so a colour always reads back.
    qv::UnpackColor(qv::GetDrawColorData(), color, red, green, blue, nullptr);
    return 0;
}

int SetTransparentColor(int red, int green, int blue) {
    // On a palette screen the call is ignored but still returns 0, while GetTransparentColor
    // returns -1 there.
    if (qv::ScreenIsPalette()) return 0;
    // Each component keeps only its low 8 bits, so red 300 is stored as 44.
    qv::g_transparentColor = uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF);
    return 0;
}

int GetTransparentColor(int* red, int* green, int* blue) {
    if (qv::ScreenIsPalette()) return -1;
    if (red) *red = int(qv::g_transparentColor >> 16 & 0xFF);
    if (green) *green = int(qv::g_transparentColor >> 8 & 0xFF);
    if (blue) *blue = int(qv::g_transparentColor & 0xFF);
    return 0;
}
