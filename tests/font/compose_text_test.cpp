// Composing strings into software images and decoded pictures: what each
// cached level of each font type writes (the anti-aliased edged type's mix
// exactly), spaces, the extra advance, the quarter turn of vertical text and
// its clipping, measuring against drawing, and the cut end of a string.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QvLib.h"
#include "font/compose_text.h"
#include "font/font_record.h"
#include "render/mem_image.h"
#include "render/pixel_format.h"
#include "text_fixture.h"

namespace {

using texttest::CellPixelAt;
using texttest::kBlue;
using texttest::kRed;
using texttest::kWhite;
using Shape = qvtest::FakeGlyphSource::Shape;
using Pixels = std::set<std::pair<int, int>>;

// Images are filled with this value so that at and Where tell drawn pixels from pixels left alone.
constexpr uint32_t kUntouched = 0x00001234;  // alpha 0: what a pixel left alone keeps

// A software image that frees itself.
struct Image {
    // Creates the image with CreateMemImg, expecting 0, then fills it with nullptr as the area;
    // the spaces test relies on every pixel holding the fill afterwards.
    Image(int width, int height, int kind, bool alpha, uint32_t fill) {
        EXPECT_EQ(qv::CreateMemImg(&image, width, height, -1, 0, kind, false, alpha, false, nullptr), 0);
        qv::FillMemImg(&image, nullptr, fill);
    }
    ~Image() { qv::ReleaseMemImg(&image); }
    uint32_t at(int x, int y) const { return qv::GetMemImgPixel(&image, x, y); }
    // Collects the coordinates of every pixel equal to value, so a drawn shape can be compared as
    // a whole set regardless of scan order.
    Pixels Where(uint32_t value) const {
        Pixels out;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                if (at(x, y) == value) out.insert({x, y});
            }
        }
        return out;
    }
    qv::MemImg image;
};

// Draws with kComposeDraw; the -1 byte length takes the whole string, as the measuring test's
// contrast between 3 and -1 shows, and the return value is the pen advance.
int Compose(qv::MemImg* image, int font, const char* text, uint32_t color, uint32_t edge, int x = 0, int y = 0,
            int vertical = 0, const qv::PixelRect* clip = nullptr) {
    return qv::ComposeText(qv::kComposeDraw, x, y, false, 1, 1, text, color, image, clip, font, edge, -1, vertical,
                           nullptr);
}

// A one-row shape whose row sits one row above the baseline, with the Shape defaults originX 1 and
// advance 8.
Shape Row(const char* row) {
    Shape s;
    s.originTop = 1;
    s.rows = {row};
    return s;
}

class ComposeText : public texttest::TextTest {};

// Type 3 keeps a body level b (coverage - 1) and an edge level e (the highest
// body level among the four neighbours) per pixel. The glyph is one row of
// two pixels: the left one gives the right one its edge level.
TEST_F(ComposeText, AntialiasedEdgeLevelsMixColourAndEdgeIntoThePixelAndItsAlpha) {
    // Each case gives the two-pixel row, the colour and edge colour, the scale passed to
    // SetDrawColorScale, and the value read back at the right pixel; in '#9' the left pixel has
    // coverage 16 and the right one coverage 9, so body 8 under edge 15; without an edge the alpha
    // is body times 16, 8 giving 0x80 and 14 giving 0xE0, while a full body 15 gives 0xFF.
    struct Case {
        const char* what;
        const char* row;
        uint32_t color, edge;
        int scale[3];
        uint32_t expected;  // 5:6:5 colour, alpha in bits 16-23
    };
    const Case cases[] = {
        {"full body over full edge", "##", kWhite, 0, {255, 255, 255}, 0x00FFFFFF},
        {"body 8 over edge 15", "#9", kWhite, 0, {255, 255, 255}, 0x00E98450},
        {"body 8 without edge", ".9", kWhite, 0, {255, 255, 255}, 0x0080FFFF},
        {"body 14 without edge", ".f", kWhite, 0, {255, 255, 255}, 0x00E0FFFF},
        {"body 14 over edge 15", "#f", kWhite, 0, {255, 255, 255}, 0x00EFE75C},
        {"edge 15 alone", "#.", kWhite, 0, {255, 255, 255}, 0x00F00000},
        {"coverage 1 is no level at all", "1.", kWhite, 0, {255, 255, 255}, kUntouched},
        {"edge above the colour, floored", "#9", kRed, kBlue, {255, 255, 255}, 0x00E9800E},
        {"colour scale on the mix", "#9", kWhite, 0, {128, 255, 64}, 0x00E94444},
        {"colour scale on the full body", "##", kWhite, 0, {128, 255, 64}, 0x00FF87E8},
    };
    Start();
    const int font = MakeFont(FontTypeAntialiasingEdge);
    // Each case sets and draws a code not used before with this font, starting at 'A' and counting
    // up.
    uint16_t code = 'A';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        glyphs.SetGlyph(code, Row(c.row));
        SetDrawColorScale(c.scale[0], c.scale[1], c.scale[2]);
        Image image(40, 32, qv::kMemImgColor16, true, kUntouched);
        const char text[2] = {char(code), 0};
        // The advance is the shape's 8 plus 2 for the edge, as in the measuring test.
        EXPECT_EQ(Compose(&image.image, font, text, c.color, c.edge), 8 + 2);
        // The right pixel sits one edge width in from the cell's corner.
        const texttest::Point p = CellPixelAt(font, code, 0, 0, 2, 1);
        EXPECT_EQ(image.at(p.x, p.y), c.expected) << std::hex << image.at(p.x, p.y);
        ++code;
    }
}

// A one-pixel glyph drawn in red with a blue edge; the table gives the value at the glyph's pixel
// and at its left neighbour, which only the edged types 1 and 3 paint.
TEST_F(ComposeText, EachFontTypeWritesItsLevelsAsTheTableSays) {
    struct Case {
        int type;
        uint32_t body, edge;  // the glyph's pixel and its left neighbour, alpha in bits 16-23
    };
    const Case cases[] = {
        {FontTypeNormal, kRed | 0xFF0000, kUntouched},
        {FontTypeEdge, kRed | 0xFF0000, kBlue | 0xFF0000},
        {FontTypeAntialiasing, kRed | 0xF00000, kUntouched},  // full coverage: alpha 240
        {FontTypeAntialiasingEdge, kRed | 0xFF0000, kBlue | 0xF00000},
    };
    Start();
    glyphs.SetGlyph('A', Row("#"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const int font = MakeFont(c.type);
        Image image(40, 32, qv::kMemImgColor16, true, kUntouched);
        Compose(&image.image, font, "A", kRed, kBlue);
        // The odd types carry an edge, so their glyph pixel lies one column and one row further
        // into the cell.
        const int edge = c.type & 1;
        const texttest::Point body = CellPixelAt(font, 'A', 0, 0, edge, edge);
        EXPECT_EQ(image.at(body.x, body.y), c.body);
        EXPECT_EQ(image.at(body.x - 1, body.y), c.edge);
        // Frees the handle before the next case makes another font.
        DeleteFontToHandle(font);
    }
}

TEST_F(ComposeText, SpacesAdvanceThePenButDrawNothing) {
    Start();
    const int font = MakeFont(FontTypeEdge);
    Image image(64, 32, qv::kMemImgColor16, false, 0x1234);
    // Two spaces (4 each) and a full-width space (9), each 2 wider for the edge.
    const char* text = "  \x81\x40";
    // Every pixel still holding 0x1234 shows that the inkless spaces got no edge drawn around them
    // either, and measuring gives the same 23.
    EXPECT_EQ(Compose(&image.image, font, text, kRed, kBlue), 6 + 6 + 11);
    EXPECT_EQ(image.Where(0x1234).size(), size_t(64 * 32));
    EXPECT_EQ(GetDrawTextWidthToHandle(text, -1, font, 0), 23);
}

TEST_F(ComposeText, ExtraAdvanceIsAddedAfterEveryCharacterIncludingTheLast) {
    Start();
    const int font = MakeFont(FontTypeNormal);
    ASSERT_EQ(SetFontSpaceToHandle(3, font), 0);
    EXPECT_EQ(GetDrawTextWidthToHandle("AAA", -1, font, 0), 3 * (8 + 3));
    Image image(64, 32, qv::kMemImgColor16, false, 0);
    // 33 is three advances of 8 plus 3 each.
    EXPECT_EQ(Compose(&image.image, font, "AAA", kRed, 0), 33);
    // The third box starts at pen 22 plus the glyph's offset of 1.
    const texttest::Point third = CellPixelAt(font, 'A', 22, 0, 0, 0);
    EXPECT_EQ(third.x, 23);
    EXPECT_EQ(image.at(third.x, third.y), kRed);
    // Column 22 is the pen position itself and stays 0, because the box begins at origin x 1.
    EXPECT_EQ(image.at(third.x - 1, third.y), 0u);
}

TEST_F(ComposeText, MeasuredWidthEqualsWhatDrawingAdvanced) {
    Start();
    // 'i' is one pixel wide and seven rows tall with advance 3; code 0x82A0 is a 10 × 10 box with
    // advance 12.
    glyphs.SetGlyph('i', Shape{1, 7, 3, {"#", "#", "#", "#", "#", "#", "#"}});
    glyphs.SetGlyph(0x82A0, qvtest::FakeGlyphSource::Box(10, 10, 12));  // あ
    struct Case {
        const char* text;
        int width;  // without an edge
        int characters;
    };
    // AiA is 8 + 3 + 8 = 19 and two 0x82A0 give 24; the third string adds a space (4) and a
    // two-byte code with no shape set, which draws the default box with advance 8; characters
    // counts characters, not bytes, since the edge is added per character.
    const Case cases[] = {{"AiA", 19, 3}, {"\x82\xA0\x82\xA0", 24, 2}, {"A\x82\xA0i \x82\xA2", 8 + 12 + 3 + 4 + 8, 5}};
    for (int type : {FontTypeNormal, FontTypeAntialiasingEdge}) {
        const int font = MakeFont(type);
        // The edged type adds 2 to each character's advance.
        const int edge = type & 1 ? 2 : 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            Image image(80, 32, qv::kMemImgColor16, true, 0);
            const int drawn = Compose(&image.image, font, c.text, kWhite, 0);
            EXPECT_EQ(drawn, c.width + edge * c.characters);
            EXPECT_EQ(GetDrawTextWidthToHandle(c.text, -1, font, 0), drawn);
            // The last argument, 0 or 1, leaves the measured width equal to the drawn advance for
            // these strings.
            EXPECT_EQ(GetDrawTextWidthToHandle(c.text, -1, font, 1), drawn);
        }
        DeleteFontToHandle(font);
    }
}

TEST_F(ComposeText, MeasuringStopsAtTheByteLengthAndReportsTheBox) {
    Start();
    const int font = MakeFont(FontTypeNormal);
    int size[2] = {};
    // A byte length of 3 stops after three A's: 24 wide and 16 high.
    EXPECT_EQ(qv::ComposeText(qv::kComposeMeasure, 0, 0, false, 1, 1, "AAAA", 0, nullptr, nullptr, font, 0, 3, 0,
                              size),
              24);
    EXPECT_EQ(size[0], 24);
    EXPECT_EQ(size[1], 16);
    // With vertical 1 and the whole string, the box turns: four advances of 8 become the height
    // 32, and the width is 16.
    EXPECT_EQ(qv::ComposeText(qv::kComposeMeasure, 0, 0, false, 1, 1, "AAAA", 0, nullptr, nullptr, font, 0, -1, 1,
                              size),
              32);
    EXPECT_EQ(size[0], 16);
    EXPECT_EQ(size[1], 32);
}

// A 3 × 2 glyph "###" over "#..", no edge: drawn down from (10, 5) with cell
// height 16 and offsets x 1, y 10, glyph row r lands in column 15 - r and
// glyph column c in row 6 + c; the second character starts 8 rows lower.
TEST_F(ComposeText, VerticalTextTurnsEveryGlyphAQuarterClockwise) {
    struct Case {
        const char* what;
        qv::PixelRect clip;
        Pixels expected;
    };
    // Applying the rule above to both characters: row 0 '###' fills column 15 at rows 6 to 8, row
    // 1 '#..' adds (14, 6), and the second copy repeats this at rows 14 to 16; the clips behave as
    // left, top, right, bottom with right and bottom excluded, so a bottom of 15 keeps row 14.
    const Pixels whole = {{15, 6}, {15, 7}, {15, 8}, {14, 6}, {15, 14}, {15, 15}, {15, 16}, {14, 14}};
    const Case cases[] = {
        {"unclipped", {0, 0, 32, 32}, whole},
        {"top cut: the first glyph column goes",
         {0, 7, 32, 32},
         {{15, 7}, {15, 8}, {15, 14}, {15, 15}, {15, 16}, {14, 14}}},
        {"bottom cut: the last glyph columns go",
         {0, 0, 32, 15},
         {{15, 6}, {15, 7}, {15, 8}, {14, 6}, {15, 14}, {14, 14}}},
        {"left cut: the last glyph row goes",
         {15, 0, 32, 32},
         {{15, 6}, {15, 7}, {15, 8}, {15, 14}, {15, 15}, {15, 16}}},
        {"right cut: the first glyph row goes", {0, 0, 15, 32}, {{14, 6}, {14, 14}}},
    };
    Start();
    glyphs.SetGlyph('A', Shape{1, 2, 8, {"###", "#.."}});
    const int font = MakeFont(FontTypeNormal);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image(32, 32, qv::kMemImgColor16, false, 0);
        // 16 is two vertical advances of 8, whatever the clip removes from the drawing.
        EXPECT_EQ(Compose(&image.image, font, "AA", kRed, 0, 10, 5, 1, &c.clip), 16);
        EXPECT_EQ(image.Where(kRed), c.expected);
    }
}

TEST_F(ComposeText, ALoneLeadByteAtTheEndDrawsTheTextBeforeIt) {
    Start();
    const int font = MakeFont(FontTypeAntialiasingEdge);
    Image whole(64, 32, qv::kMemImgColor16, true, 0);
    Image cut(64, 32, qv::kMemImgColor16, true, 0);
    EXPECT_EQ(Compose(&whole.image, font, "AA", kWhite, 0), 20);
    // With the lone trailing lead byte the result is only required to be at least 20, while the
    // first 20 columns must match the uncut drawing pixel for pixel.
    EXPECT_GE(Compose(&cut.image, font, "AA\x82", kWhite, 0), 20);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 20; ++x) ASSERT_EQ(cut.at(x, y), whole.at(x, y)) << x << "," << y;
    }
    // Shows the compared area holds real ink: the full white body value is present in the uncut
    // image.
    EXPECT_FALSE(whole.Where(0x00FFFFFF).empty());
}

TEST_F(ComposeText, BaseImagesTakeTheColoursInTheirOwnFormat) {
    Start();
    glyphs.SetGlyph('A', Row("#"));
    const int edged = MakeFont(FontTypeEdge);
    const int antialiased = MakeFont(FontTypeAntialiasingEdge);
    struct Case {
        const char* what;
        qv::StandardFormat format;
        uint32_t color, edge;    // screen colours
        uint32_t body, border;   // what the picture receives
    };
    // 5:6:5 takes the screen colours as they are, 5:5:5 receives kRed and kBlue as 0x7C00 and
    // 0x001F, and 8:8:8 as 0xF80000 and 0x0000F8, with the low bits of each 8-bit channel left
    // zero.
    const Case cases[] = {
        {"8-bit mask levels as they stand", qv::StandardFormat::GreyRamp, 200, 100, 200, 100},
        {"5:5:5", qv::StandardFormat::RGB555, kRed, kBlue, 0x7C00, 0x001F},
        {"5:6:5", qv::StandardFormat::RGB565, kRed, kBlue, kRed, kBlue},
        {"8:8:8", qv::StandardFormat::XRGB8, kRed, kBlue, 0xF80000, 0x0000F8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qv::ColorData& cd = qv::GetStandardColorData(c.format);
        // A zeroed buffer of 32 × 24 pixels whose pitch is the width times the bytes per pixel,
        // read back through LoadPixel at y × pitch + x × bytes per pixel.
        std::vector<uint8_t> pixels(size_t(32) * 24 * cd.bytesPerPixel, 0);
        BaseImage image{cd, 32, 24, uint32_t(32 * cd.bytesPerPixel), pixels.data()};
        auto at = [&](texttest::Point p) {
            return qv::LoadPixel(&pixels[size_t(p.y) * image.pitch + p.x * cd.bytesPerPixel], cd.bytesPerPixel);
        };
        // Drawn at (2, 3) with the edged font; the pixel left of the glyph and the one below it
        // both receive the edge colour.
        ASSERT_EQ(qv::DrawTextToBaseImage(2, 3, "A", c.color, c.edge, &image, nullptr, edged), 0);
        const texttest::Point body = CellPixelAt(edged, 'A', 2, 3, 1, 1);
        EXPECT_EQ(at(body), c.body);
        EXPECT_EQ(at({body.x - 1, body.y}), c.border);
        EXPECT_EQ(at({body.x, body.y + 1}), c.border);
        if (cd.bytesPerPixel == 1) {
            // Coverage has no meaning in a mask: anti-aliased glyphs leave it alone.
            std::vector<uint8_t> before = pixels;
            ASSERT_EQ(qv::DrawTextToBaseImage(20, 3, "A", c.color, c.edge, &image, nullptr, antialiased), 0);
            EXPECT_EQ(pixels, before);
        }
    }
    BaseImage none{};
    // A zero-initialised image with font handle -1 makes the call return -1.
    EXPECT_EQ(qv::DrawTextToBaseImage(0, 0, "A", 1, 2, &none, nullptr, -1), -1);
}

}  // namespace
