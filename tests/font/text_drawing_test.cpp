// The public text calls on a 5:6:5 back buffer: handles checked before
// anything is drawn, straight drawing against composing and blending, the
// colour scale applied once, the edge colours of the formatted calls, the
// draw area's clip, scaled text, numbers and labels, formatted text cut at a
// character, the default-font twins, and the game's face and colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "QvLib.h"
#include "font/compose_text.h"
#include "font/font_record.h"
#include "render/blend_pixel.h"
#include "render/draw_state.h"
#include "text_fixture.h"

namespace {

using drawtest::Picture;
using texttest::kBlue;
using texttest::kRed;
using texttest::kWhite;
using Shape = qvtest::FakeGlyphSource::Shape;

// Every printable ASCII character a shape of its own: its code's bits as a
// 4 × 2 pattern on a full first column, so texts differ wherever their
// characters do.
void GiveAsciiOwnShapes(qvtest::FakeGlyphSource& glyphs) {
    // Covers codes 0x21-0x7E; row 0 holds bits 0-3 and row 1 holds bits 4-7, so 'A' (0x41) gives
    // "##..." and "#..#.". Codes outside this range, space included, keep the default 5 × 7 box.
    for (int code = 0x21; code < 0x7F; ++code) {
        Shape s;
        s.originTop = 2;
        s.advance = 6;
        for (int row = 0; row < 2; ++row) {
            std::string line = "#";
            for (int bit = 0; bit < 4; ++bit) line += (code >> (row * 4 + bit)) & 1 ? '#' : '.';
            s.rows.push_back(line);
        }
        glyphs.SetGlyph(uint32_t(code), s);
    }
}

// A linear scan for an exact pixel value.
bool Has(const Picture& p, uint32_t value) {
    for (uint32_t v : p.pixels) {
        if (v == value) return true;
    }
    return false;
}

class TextDrawing : public texttest::TextTest {};

TEST_F(TextDrawing, AnInvalidFontLogsAndDrawsNothingWhileMeasuringFailsSilently) {
    Start();
    // A handle that was made and then deleted stands for a stale one, tested beside -1 and an
    // arbitrary value.
    const int stale = MakeFont(FontTypeNormal);
    ASSERT_EQ(DeleteFontToHandle(stale), 0);
    const std::vector<std::function<int(int)>> draws = {
        [](int f) { return DrawTextToHandle(0, 0, "A", kWhite, f, 0, 0); },
        [](int f) { return DrawVTextToHandle(0, 0, "A", kWhite, f, 0); },
        [](int f) { return DrawFormattedTextToHandle(0, 0, kWhite, f, "%d", 5); },
        [](int f) { return DrawExtendTextToHandle(0, 0, 2, 2, "A", kWhite, f, 0, 0); },
        [](int f) { return DrawNumberToHandle(0, 0, 5, 10, kWhite, f, 0); },
        [](int f) { return DrawLabelFloatToHandle(0, 0, "x", 1.5, 2, kWhite, f, 0); },
    };
    // The blue fill is left in the back buffer and the failing calls below run straight on it, so
    // reading it back unchanged shows that none of them drew.
    const Picture before = Drawn(kBlue, [] {});
    for (int font : {-1, stale, 0x12345678}) {
        // Every drawing call refuses each bad handle with -1, and so do the three width calls.
        for (const auto& draw : draws) EXPECT_EQ(draw(font), -1);
        EXPECT_EQ(GetDrawTextWidthToHandle("A", -1, font, 0), -1);
        EXPECT_EQ(GetDrawExtendTextWidthToHandle(2, "A", -1, font, 0), -1);
        EXPECT_EQ(GetDrawFormattedTextWidthToHandle(font, "%d", 5), -1);
    }
    EXPECT_EQ(drawtest::Read(-2), before);
    const std::string log = Log();
    const std::string line = "フォントハンドル値が異常です\r\n";  // the log ends lines the Windows way
    size_t count = 0;
    // Each search restarts one byte past the last hit, so every occurrence is counted.
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    // Three bad handles times six drawing calls; the width calls add no lines, which is the silent
    // failure the test name means.
    EXPECT_EQ(count, 3 * draws.size());
}

TEST_F(TextDrawing, EmptyTextAndAnEmptyDrawAreaDrawNothingAndSucceed) {
    Start();
    const int font = MakeFont(FontTypeNormal);
    const Picture before = Drawn(kBlue, [] {});
    EXPECT_EQ(DrawTextToHandle(0, 0, "", kWhite, font, 0, 0), 0);
    EXPECT_EQ(DrawTextToHandle(0, 0, nullptr, kWhite, font, 0, 0), 0);
    // Empty text succeeds even with the refused handle -1, so emptiness is checked before the
    // handle.
    EXPECT_EQ(DrawTextToHandle(0, 0, "", kWhite, -1, 0, 0), 0);
    // The left and right edges are both at 10, which gives an area with no columns; a
    // twelve-character string in it still returns 0 and draws nothing.
    SetClipArea(10, 10, 10, 20);
    EXPECT_EQ(DrawTextToHandle(0, 0, "AAAAAAAAAAAA", kWhite, font, 0, 0), 0);
    EXPECT_EQ(drawtest::Read(-2), before);
}

TEST_F(TextDrawing, OpaqueAlphaDrawsStraightIntoTheTargetWhileHalfAlphaComposesAndBlends) {
    Start();
    const int font = MakeFont(FontTypeNormal);
    // Pen at (4, 4) and cell pixel (0, 0): the destination of the box's top-left pixel.
    const texttest::Point p = texttest::CellPixelAt(font, 'A', 4, 4, 0, 0);
    // The font's drawing surface, marked so that composing on it shows.
    ASSERT_EQ(qv::CreateFontSurfaces(qv::GetFontRecord(font)), 0);
    qv::MemImg* surface = &qv::GetFontRecord(font)->drawingSurface;
    // 0x1234 marks the surface so that any composing onto it overwrites the mark.
    qv::FillMemImg(surface, nullptr, 0x1234);
    SetBlendingMode(qv::kBlendAlpha, 255);
    const Picture opaque = Drawn(kBlue, [&] { EXPECT_EQ(DrawTextToHandle(4, 4, "A", kRed, font, 0, 0), 0); });
    EXPECT_EQ(opaque.at(p.x, p.y), kRed);
    // At full alpha the text goes straight to the back buffer, and the surface keeps its mark.
    EXPECT_EQ(qv::GetMemImgPixel(surface, 1, 12 - 7), 0x1234u);

    SetBlendingMode(qv::kBlendAlpha, 128);
    const Picture half = Drawn(kBlue, [&] { EXPECT_EQ(DrawTextToHandle(4, 4, "A", kRed, font, 0, 0), 0); });
    // Half alpha composes on the surface and then blends: red over blue averages, and the pixel
    // left of the box stays blue.
    EXPECT_EQ(half.at(p.x, p.y), qv::AveragePixels565(kRed, kBlue));
    EXPECT_EQ(half.at(p.x - 1, p.y), kBlue);
    // Composed at the surface's corner: the box starts 1 right and 12 - 7 down.
    EXPECT_EQ(qv::GetMemImgPixel(surface, 1, 12 - 7), kRed);
}

TEST_F(TextDrawing, AntialiasedTextIsComposedAndItsFullCoverageCarriesAlpha240) {
    Start();
    const int font = MakeFont(FontTypeAntialiasing);
    const texttest::Point p = texttest::CellPixelAt(font, 'A', 0, 0, 0, 0);
    // On black, the drawn pixel is the colour scaled by 240 / 256 and nothing else.
    const Picture drawn = Drawn(0, [&] { DrawTextToHandle(0, 0, "A", kWhite, font, 0, 0); });
    // 31 × 240 / 256 = 29 and 63 × 240 / 256 = 59: never quite the colour.
    EXPECT_EQ(drawn.at(p.x, p.y), uint32_t(29 << 11 | 59 << 5 | 29));
}

TEST_F(TextDrawing, TheColourScaleAppliesOnceAndTheDrawStateComesBack) {
    Start();
    const int font = MakeFont(FontTypeNormal);
    const texttest::Point p = texttest::CellPixelAt(font, 'A', 0, 0, 0, 0);
    SetDrawColorScale(128, 128, 128);
    SetClipArea(0, 0, 40, 30);
    const qv::PixelRect area = qv::Draw().area;
    for (int param : {255, 128}) {
        SCOPED_TRACE(param);
        SetBlendingMode(qv::kBlendAlpha, param);
        const Picture drawn = Drawn(0, [&] { DrawTextToHandle(0, 0, "A", kWhite, font, 0, 0); });
        // A scale of 128 on white gives the same result as drawing the colour (128, 128, 128); at
        // half alpha that is averaged with black, so the scale counts once.
        const uint32_t scaled = MakeColor(128, 128, 128);
        EXPECT_EQ(drawn.at(p.x, p.y), param == 255 ? scaled : qv::AveragePixels565(scaled, 0));
        int r = 0, g = 0, b = 0;
        // After each draw, the scale and the draw area read back as they were set.
        GetDrawColorScale(&r, &g, &b);
        EXPECT_EQ(r + g + b, 3 * 128);
        EXPECT_EQ(qv::Draw().area, area);
    }
}

TEST_F(TextDrawing, On32BitScreensTextIsComposedAndDrawnStraightAlike) {
    Start(64, 48, true, 32);
    glyphs.SetGlyph('A', Shape{1, 1, 8, {"9.#"}});
    const int antialiased = MakeFont(FontTypeAntialiasingEdge);
    const int plain = MakeFont(FontTypeNormal);
    const uint32_t white = MakeColor(255, 255, 255), red = MakeColor(255, 0, 0);
    const texttest::Point full = texttest::CellPixelAt(antialiased, 'A', 0, 0, 3, 1);
    const texttest::Point part = texttest::CellPixelAt(antialiased, 'A', 0, 0, 1, 1);
    const Picture composed = Drawn(0, [&] { DrawTextToHandle(0, 0, "A", white, antialiased, red, 0); });
    // Masking with 0xFFFFFF ignores the top byte of each 32-bit pixel; 255 × 128 / 256 = 127 =
    // 0x7F and 255 × 240 / 256 = 239 = 0xEF give the two values below.
    EXPECT_EQ(composed.at(full.x, full.y) & 0xFFFFFF, 0xFFFFFFu);
    // Body 8 without edge: the text colour at alpha 128 over black.
    EXPECT_EQ(composed.at(part.x, part.y) & 0xFFFFFF, 0x7F7F7Fu);
    // The edge right of the full pixel: the edge colour at alpha 240 over black.
    EXPECT_EQ(composed.at(full.x + 1, full.y) & 0xFFFFFF, 0xEF0000u);

    const texttest::Point ink = texttest::CellPixelAt(plain, 'A', 0, 0, 0, 0);
    SetBlendingMode(qv::kBlendAlpha, 255);
    // Plain text on 32 bits: full alpha writes red, and half alpha averages it with black.
    EXPECT_EQ(Drawn(0, [&] { DrawTextToHandle(0, 0, "A", red, plain, 0, 0); }).at(ink.x, ink.y) & 0xFFFFFF, 0xFF0000u);
    SetBlendingMode(qv::kBlendAlpha, 128);
    EXPECT_EQ(Drawn(0, [&] { DrawTextToHandle(0, 0, "A", red, plain, 0, 0); }).at(ink.x, ink.y) & 0xFFFFFF,
              qv::AveragePixels888(0xFF0000, 0));
}

TEST_F(TextDrawing, FormattedTextEdgesInColourZeroAcrossAndInTheTextColourDown) {
    Start();
    const int font = MakeFont(FontTypeEdge);
    const Picture across = Drawn(kBlue, [&] { DrawFormattedTextToHandle(2, 2, kRed, font, "%d", 7); });
    EXPECT_TRUE(Has(across, kRed));
    // Across, the edge takes colour 0, so black pixels appear beside red.
    EXPECT_TRUE(Has(across, 0));
    const Picture down = Drawn(kBlue, [&] { DrawFormattedVTextToHandle(2, 2, kRed, font, "%d", 7); });
    EXPECT_TRUE(Has(down, kRed));
    // Down, no black appears, because the edge is in the text's red.
    EXPECT_FALSE(Has(down, 0));
    // The body alone, with the edge in the background's colour, has fewer red pixels.
    const Picture bodyOnly = Drawn(kBlue, [&] { DrawVTextToHandle(2, 2, "7", kRed, font, kBlue); });
    EXPECT_LT(std::count(bodyOnly.pixels.begin(), bodyOnly.pixels.end(), kRed),
              std::count(down.pixels.begin(), down.pixels.end(), kRed));
}

TEST_F(TextDrawing, TextStartingLeftOfTheDrawAreaShowsOnlyTheColumnsInsideIt) {
    Start();
    const int font = MakeFont(FontTypeEdge);
    // Boxes (with their edge) at 5-11, 15-21 and 25-31: the first lies
    // wholly outside the area, the second in part.
    const Picture whole = Drawn(kBlue, [&] { DrawTextToHandle(4, 4, "AAA", kRed, font, 0, 0); });
    SetClipArea(17, 0, 64, 48);
    const Picture clipped = Drawn(kBlue, [&] { DrawTextToHandle(4, 4, "AAA", kRed, font, 0, 0); });
    for (int y = 0; y < whole.height; ++y) {
        for (int x = 0; x < whole.width; ++x) {
            // Every column left of 17 stays blue and every other column matches the unclipped
            // picture, so the clip cuts text without shifting it.
            ASSERT_EQ(clipped.at(x, y), x < 17 ? kBlue : whole.at(x, y)) << x << "," << y;
        }
    }
    EXPECT_TRUE(Has(clipped, kRed));
}

TEST_F(TextDrawing, ScaledTextIsStretchedWhileItsWidthStaysUnscaled) {
    Start();
    const int font = MakeFont(FontTypeNormal);
    // The width ignores the scale: two default boxes at advance 8 measure 16 either way.
    EXPECT_EQ(GetDrawExtendTextWidthToHandle(2.0, "AA", -1, font, 0), GetDrawTextWidthToHandle("AA", -1, font, 0));
    EXPECT_EQ(GetDrawExtendTextWidthToHandle(2.0, "AA", -1, font, 0), 16);
    auto rightmost = [](const Picture& p) {
        int right = -1;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                if (p.at(x, y) == kRed) right = std::max(right, x);
            }
        }
        return right;
    };
    const int plain = rightmost(Drawn(0, [&] { DrawTextToHandle(0, 0, "A", kRed, font, 0, 0); }));
    const int doubled = rightmost(Drawn(0, [&] { DrawExtendTextToHandle(0, 0, 2.0, 2.0, "A", kRed, font, 0, 0); }));
    // Pen 0 and a box one pixel right and 5 wide give columns 1-5, so the rightmost is 5.
    EXPECT_EQ(plain, 5);
    // The whole surface is stretched to a little over twice the screen.
    EXPECT_GE(doubled, 2 * plain);
    EXPECT_LE(doubled, 2 * plain + 2);
    // A NaN scale is refused with -1.
    EXPECT_EQ(DrawExtendTextToHandle(0, 0, NAN, 1, "A", kRed, font, 0, 0), -1);
}

TEST_F(TextDrawing, NumbersAndLabelsDrawAsTheirText) {
    Start();
    // Each character has its own shape, so two pictures are equal only when their texts are equal.
    GiveAsciiOwnShapes(glyphs);
    const int font = MakeFont(FontTypeNormal);
    auto same = [&](const std::function<int()>& call, const char* text) {
        const Picture expected = Drawn(0, [&] { DrawTextToHandle(1, 1, text, kWhite, font, 0, 0); });
        const Picture drawn = Drawn(0, [&] { EXPECT_EQ(call(), 0); });
        return drawn == expected;
    };
    // INT_MIN prints in full, hex is lower case, a negative number in radix 2 keeps its sign, 2
    // digits pad 2.5 to 2.50, and a negative digit count gives 2.
    EXPECT_TRUE(same([&] { return DrawNumberToHandle(1, 1, INT_MIN, 10, kWhite, font, 0); }, "-2147483648"));
    EXPECT_TRUE(same([&] { return DrawNumberToHandle(1, 1, 255, 16, kWhite, font, 0); }, "ff"));
    EXPECT_TRUE(same([&] { return DrawNumberToHandle(1, 1, -5, 2, kWhite, font, 0); }, "-101"));
    EXPECT_TRUE(same([&] { return DrawFloatToHandle(1, 1, 2.5, 2, kWhite, font, 0); }, "2.50"));
    EXPECT_TRUE(same([&] { return DrawFloatToHandle(1, 1, 2.0, -5, kWhite, font, 0); }, "2"));
    EXPECT_TRUE(same([&] { return DrawLabelNumberToHandle(1, 1, "HP", 42, 10, kWhite, font, 0); }, "HP=42"));
    EXPECT_TRUE(same([&] { return DrawLabelFloatToHandle(1, 1, "t", 1.5, 1, kWhite, font, 0); }, "t=1.5"));
    // Each of radix -1, 0, 1 and 37 is refused.
    for (int radix : {-1, 0, 1, 37}) EXPECT_EQ(DrawNumberToHandle(1, 1, 5, radix, kWhite, font, 0), -1) << radix;
}

TEST_F(TextDrawing, ACacheSmallerThanTheStringStillDrawsEveryCharacter) {
    Start(200, 48);
    GiveAsciiOwnShapes(glyphs);
    const int roomy = MakeFont(FontTypeEdge);
    // The setting comes between the two fonts, and the later font reports 20 cells.
    ASSERT_EQ(SetFontCacheCharNum(20), 0);
    const int small = MakeFont(FontTypeEdge);
    ASSERT_EQ(qv::GetFontRecord(small)->cellCount, 20);
    std::string text;
    // Thirty distinct characters, more than the 20 cells, must give the same picture with both
    // fonts.
    for (char c = 'A'; c < 'A' + 30; ++c) text += c;
    const Picture expected = Drawn(0, [&] { DrawTextToHandle(0, 0, text.c_str(), kRed, roomy, kBlue, 0); });
    const Picture drawn = Drawn(0, [&] { DrawTextToHandle(0, 0, text.c_str(), kRed, small, kBlue, 0); });
    EXPECT_EQ(drawn, expected);
    // Each character advances 6 plus 2 for the edge: 30 × 8 = 240.
    EXPECT_EQ(GetDrawTextWidthToHandle(text.c_str(), -1, small, 0), 30 * (6 + 2));
}

TEST_F(TextDrawing, FormattedTextIsCutAt1023BytesNeverInsideACharacter) {
    Start();
    glyphs.SetGlyph(0x82A0, qvtest::FakeGlyphSource::Box(10, 10, 12));  // あ
    const int font = MakeFont(FontTypeNormal);
    // あ at bytes 1022-1023 would lose its trail byte: it goes whole.
    const std::string split = std::string(1022, 'A') + "\x82\xA0" + "BB";
    // So the text ends after 1022 A's of advance 8.
    EXPECT_EQ(GetDrawFormattedTextWidthToHandle(font, "%s", split.c_str()), 1022 * 8);
    const std::string fits = std::string(1021, 'A') + "\x82\xA0" + "BB";
    // 1021 + 2 = 1023 bytes fit, giving 1021 × 8 plus the wide glyph's 12; the B's are cut.
    EXPECT_EQ(GetDrawFormattedTextWidthToHandle(font, "%s", fits.c_str()), 1021 * 8 + 12);
    // A label far past the buffer is cut the same way and still draws.
    const std::string label(5000, 'A');
    // On a 64-pixel screen only the first eight 8-wide A's show, so the cut label with its "=1"
    // and the plain string draw alike.
    const Picture expected = Drawn(0, [&] { DrawTextToHandle(0, 0, label.c_str(), kWhite, font, 0, 0); });
    const Picture drawn =
        Drawn(0, [&] { EXPECT_EQ(DrawLabelNumberToHandle(0, 0, label.c_str(), 1, 10, kWhite, font, 0), 0); });
    EXPECT_EQ(drawn, expected);
}

TEST_F(TextDrawing, TheCallsWithoutAHandleUseTheDefaultFont) {
    Start();
    // The default font becomes edged, so the twins below are checked with an edge in blue.
    ASSERT_EQ(SetDefaultFontType(FontTypeEdge), 0);
    const int font = GetDefaultFontHandle();
    ASSERT_NE(font, -1);
    EXPECT_EQ(GetDrawTextWidth("AAB", -1, 0), GetDrawTextWidthToHandle("AAB", -1, font, 0));
    // A scale of 3 does not change the width.
    EXPECT_EQ(GetDrawExtendTextWidth(3, "AAB", -1, 0), GetDrawTextWidthToHandle("AAB", -1, font, 0));
    EXPECT_EQ(GetDrawFormattedTextWidth("%s", "AAB"), GetDrawTextWidthToHandle("AAB", -1, font, 0));
    const std::vector<std::pair<std::function<void()>, std::function<void()>>> pairs = {
        {[] { DrawText(1, 1, "AB", kRed, kBlue, 0); }, [&] { DrawTextToHandle(1, 1, "AB", kRed, font, kBlue, 0); }},
        {[] { DrawVText(1, 1, "AB", kRed, kBlue); }, [&] { DrawVTextToHandle(1, 1, "AB", kRed, font, kBlue); }},
        {[] { DrawFormattedText(1, 1, kRed, "%d", 3); },
         [&] { DrawFormattedTextToHandle(1, 1, kRed, font, "%d", 3); }},
        {[] { DrawFormattedVText(1, 1, kRed, "%d", 3); },
         [&] { DrawFormattedVTextToHandle(1, 1, kRed, font, "%d", 3); }},
        {[] { DrawExtendText(1, 1, 2, 2, "AB", kRed, kBlue, 0); },
         [&] { DrawExtendTextToHandle(1, 1, 2, 2, "AB", kRed, font, kBlue, 0); }},
        {[] { DrawFormattedExtendVText(1, 1, 2, 1, kRed, "%d", 3); },
         [&] { DrawFormattedExtendVTextToHandle(1, 1, 2, 1, kRed, font, "%d", 3); }},
        {[] { DrawExtendVText(1, 1, 1, 2, "AB", kRed, kBlue); },
         [&] { DrawExtendVTextToHandle(1, 1, 1, 2, "AB", kRed, font, kBlue); }},
        {[] { DrawFormattedExtendText(1, 1, 2, 1, kRed, "%d", 3); },
         [&] { DrawFormattedExtendTextToHandle(1, 1, 2, 1, kRed, font, "%d", 3); }},
        {[] { DrawNumber(1, 1, 12, 10, kRed, kBlue); }, [&] { DrawNumberToHandle(1, 1, 12, 10, kRed, font, kBlue); }},
        {[] { DrawFloat(1, 1, 1.25, 2, kRed, kBlue); }, [&] { DrawFloatToHandle(1, 1, 1.25, 2, kRed, font, kBlue); }},
        {[] { DrawLabelNumber(1, 1, "a", 7, 8, kRed, kBlue); },
         [&] { DrawLabelNumberToHandle(1, 1, "a", 7, 8, kRed, font, kBlue); }},
        {[] { DrawLabelFloat(1, 1, "a", 1.5, 1, kRed, kBlue); },
         [&] { DrawLabelFloatToHandle(1, 1, "a", 1.5, 1, kRed, font, kBlue); }},
    };
    for (size_t i = 0; i < pairs.size(); ++i) {
        const Picture twin = Drawn(0, pairs[i].first);
        // Each twin must show red, so two empty pictures cannot match by accident.
        EXPECT_TRUE(Has(twin, kRed)) << i;
        EXPECT_EQ(twin, Drawn(0, pairs[i].second)) << i;
    }
}

// The game's font and colours with the real glyph source: white text with a
// black edge stays readable on white, because the edge stays dark.
class GameFaceText : public texttest::TextTest {
protected:
    void SetUp() override {
        texttest::TextTest::SetUp();
        // Skips the test when this font file is missing on the machine.
        if (!qvtest::FileExists("/usr/share/fonts/opentype/ipafont-mincho/ipamp.ttf")) {
            GTEST_SKIP() << "IPAPMincho is not installed (fonts-ipafont-mincho)";
        }
    }
};

TEST_F(GameFaceText, WhiteTextOnAWhiteBoxKeepsADarkEdgeAroundAWhiteBody) {
    Start(160, 48, false);
    // Start with false leaves the real glyph source in place, and the font is made by face name.
    const int font = CreateFontToHandle("ＭＳ Ｐ明朝", 18, 20, 3, -1, -1, 0, -1, -1);
    ASSERT_NE(font, -1);
    const char* text = "妬む";
    const int width = GetDrawTextWidthToHandle(text, -1, font, 0);
    ASSERT_GT(width, 20);
    // On black the text's white body shows; on white only its edge does.
    const Picture onBlack = Drawn(0, [&] { DrawTextToHandle(8, 8, text, kWhite, font, 0, 0); });
    const Picture onWhite = Drawn(0, [&] {
        DrawRectangle(0, 0, 160, 48, kWhite, 1);
        DrawTextToHandle(8, 8, text, kWhite, font, 0, 0);
    });
    int body = 0, dark = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 160; ++x) {
            // A pixel that is white on black belongs to the body; on white it must still be white,
            // so the body is not darkened.
            if (onBlack.at(x, y) == kWhite) {
                ++body;
                EXPECT_EQ(onWhite.at(x, y), kWhite) << x << "," << y;
            }
            const uint32_t v = onWhite.at(x, y);
            // Under half brightness in every channel.
            if ((v >> 11) < 16 && ((v >> 5) & 63) < 32 && (v & 31) < 16) {
                ++dark;
                // Dark pixels must lie between the pen at x 8 and the measured width plus two
                // columns of edge.
                EXPECT_GE(x, 8);
                EXPECT_LT(x, 8 + width + 2);
            }
        }
    }
    // At least 40 body pixels and 60 dark pixels, so neither part is missing.
    EXPECT_GT(body, 40);
    EXPECT_GT(dark, 60);
}

TEST_F(GameFaceText, MeasuredWidthEqualsWhatDrawingAdvancedWithTheRealFace) {
    Start(160, 48, false);
    const int font = CreateFontToHandle("ＭＳ Ｐ明朝", 18, 20, 3, -1, -1, 0, -1, -1);
    ASSERT_NE(font, -1);
    // The texts mix kanji, kana, Latin letters, digits, and half-width and full-width characters.
    for (const char* text : {"妬む", "Vorlindo", "HP 12/30 ゴブリン", "ｱｲｳ　です。"}) {
        SCOPED_TRACE(text);
        qv::MemImg image;
        ASSERT_EQ(qv::CreateMemImg(&image, 400, 40, -1, 0, qv::kMemImgColor16, false, true, false, nullptr), 0);
        // ComposeText draws into a 400 × 40 16-bit image and returns the advance it made, which
        // the width call must match for each text.
        const int drawn = qv::ComposeText(qv::kComposeDraw, 0, 0, false, 1, 1, text, kWhite, &image, nullptr, font, 0,
                                          -1, 0, nullptr);
        qv::ReleaseMemImg(&image);
        EXPECT_GT(drawn, 0);
        EXPECT_EQ(GetDrawTextWidthToHandle(text, -1, font, 0), drawn);
    }
}

}  // namespace
