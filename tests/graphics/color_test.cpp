// Colours of the screen: MakeColor and GetColorComponents in the format the
// screen or the software renderer draws, and the transparent colour.
#include "graphics/color.h"

#include <gtest/gtest.h>

#include <vector>

#include "QvLib.h"
#include "engine_fixture.h"
#include "render/display.h"
#include "standard_formats.h"

namespace {

using qv::ColorData;
using qv::StandardFormat;
using qvtest::Standard;

using ColorTest = qvtest::LoggedTest;

// ---------------------------------------------------------------------------
// Screen colours and the transparent colour
// ---------------------------------------------------------------------------

TEST_F(ColorTest, MakeColorPacksForTheScreen) {
    // Each case reports its screen format before packing, since MakeColor packs into the format
    // set last. On 5:6:5, "low bits dropped" keeps the top 5, 6 and 5 bits: 7 >> 3, 3 >> 2 and 7
    // >> 3 are all 0.
    struct Case {
        const char* name;
        ColorData screen;
        int red, green, blue;
        uint32_t color;
    };
    const Case cases[] = {
        {"white on 5:6:5", Standard(StandardFormat::RGB565), 255, 255, 255, 0xFFFF},
        {"white on 5:5:5", Standard(StandardFormat::RGB555), 255, 255, 255, 0xFFFF},
        {"white on 32 bits", Standard(StandardFormat::XRGB8), 255, 255, 255, 0xFFFFFFFF},
        {"256 is 0", Standard(StandardFormat::RGB565), 256, 0, 0, 0},
        {"low bits dropped", Standard(StandardFormat::RGB565), 7, 3, 7, 0},
        // The fixed palette holds white at 127 and 255: the lower index wins.
        {"8-bit screen takes the nearest entry", Standard(StandardFormat::FixedPalette), 255, 255, 255, 127},
    };
    for (const Case& c : cases) {
        qv::SetScreenColorData(c.screen);
        EXPECT_EQ(MakeColor(c.red, c.green, c.blue), c.color) << c.name;
    }
    // This runs after the loop, so the screen is still the fixed palette of the last case, and a
    // red of 256 packs the same as black there too.
    EXPECT_EQ(MakeColor(256, 0, 0), MakeColor(0, 0, 0));
}

TEST_F(ColorTest, ScreenIs565UntilTheDisplayReportsItsFormat) {
    // With no format reported yet, green 255 keeps its top 6 bits: 63 << 5 = 2016. Packing logs
    // nothing; only reporting a format writes the six lines of widths, shifts and masks.
    EXPECT_EQ(MakeColor(0, 255, 0), 2016u);
    EXPECT_EQ(MakeColor(255, 255, 255), 0xFFFFu);
    EXPECT_EQ(LogText(), "");
    qv::SetScreenColorData(Standard(StandardFormat::RGB565));
    EXPECT_EQ(LogText(),
              "T:ColorBitDepth:16\r\n"
              "T:PixelByte:2\r\n"
              "T:RW:5  GW:6  BW:5  AW:0\r\n"
              "T:RL:11  GL:5  BL:0  AL:0\r\n"
              "T:RM:0000f800  GM:000007e0  BM:0000001f  AM:00000000\r\n"
              "T:NM:00000000\r\n");
}

TEST_F(ColorTest, SoftwareRenderingPacksIntoTheRenderersFormat) {
    // With software rendering on, the depth given to SetScreenMode decides the packing and the
    // reported 5:5:5 is ignored. At 32 bits red 255 also fills the top byte; at 16 bits it is 31
    // << 11 = 0xF800.
    qv::SetScreenColorData(Standard(StandardFormat::RGB555));
    qv::SwitchToSoftwareRendering();
    ASSERT_EQ(SetScreenMode(-1, -1, 32, -1), 0);
    EXPECT_EQ(MakeColor(255, 255, 255), 0xFFFFFFFFu);
    EXPECT_EQ(MakeColor(255, 0, 0), 0xFFFF0000u);
    ASSERT_EQ(SetScreenMode(-1, -1, 16, -1), 0);
    EXPECT_EQ(MakeColor(255, 0, 0), 0xF800u) << "5:6:5, whatever the screen reports";
    int r = -1, g = -1, b = -1;
    // Red reads back as 255 from a 5-bit 31, so the components are scaled up rather than shifted,
    // which would give 248.
    EXPECT_EQ(GetColorComponents(MakeColor(255, 0, 0), &r, &g, &b), 0);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 0, 0})) << "a colour reads back as made";
}

TEST_F(ColorTest, GetColorComponentsUnpacksOrReadsThePalette) {
    int r = -1, g = -1, b = -1;
    // On the default 5:6:5 screen 0x0010 sets only blue, to 16 of 31, and 131 fits 16 * 255 / 31 =
    // 131.6 cut down to a whole number. Null outputs still return 0.
    EXPECT_EQ(GetColorComponents(0x0010, &r, &g, &b), 0);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 0, 131}));
    EXPECT_EQ(GetColorComponents(MakeColor(255, 255, 255), nullptr, nullptr, nullptr), 0);

    // On a palette screen a colour is an index: 0x6B is looked up in the palette, while 256 lies
    // past it, returns -1 and leaves r untouched.
    qv::SetScreenColorData(Standard(StandardFormat::FixedPalette));
    EXPECT_EQ(GetColorComponents(0x6B, &r, &g, &b), 0);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{109, 182, 255}));
    r = -1;
    EXPECT_EQ(GetColorComponents(256, &r, &g, &b), -1);
    EXPECT_EQ(r, -1);
}

TEST_F(ColorTest, TransparentColorKeepsTheLowBytesAndIsRefusedOnAPaletteScreen) {
    int r = -1, g = -1, b = -1;
    EXPECT_EQ(GetTransparentColor(&r, &g, &b), 0);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 0, 0})) << "black by default";
    // Each component keeps only its low byte, so 300 & 0xFF = 44. In (1, 2, 0x103) red lands in
    // bits 16 to 23, giving 0x010203.
    EXPECT_EQ(SetTransparentColor(300, 0, 0), 0);
    EXPECT_EQ(GetTransparentColor(&r, &g, &b), 0);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{44, 0, 0}));
    EXPECT_EQ(SetTransparentColor(1, 2, 0x103), 0);
    EXPECT_EQ(qv::GetTransparentColorValue(), 0x010203u);

    // On the 8-bit grey screen setting still returns 0 but leaves the stored value alone, and
    // reading is refused with -1.
    qv::SetScreenColorData(Standard(StandardFormat::GreyRamp));
    EXPECT_EQ(SetTransparentColor(9, 9, 9), 0);
    EXPECT_EQ(GetTransparentColor(&r, &g, &b), -1);
    EXPECT_EQ(qv::GetTransparentColorValue(), 0x010203u) << "ignored on an 8-bit screen";
    qv::ResetTransparentColor();
    EXPECT_EQ(qv::GetTransparentColorValue(), 0u);
}

}  // namespace
