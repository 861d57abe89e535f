// The drawing calls for shapes in one colour: the common steps (empty draw
// area, the draw target), clipping to the draw area, the draw state's
// blending and colour scale, and the shapes against their plain equivalents.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QvLib.h"
#include "draw_fixture.h"

namespace {

using drawtest::Picture;
using drawtest::Read;

class DrawPrimitives : public drawtest::DrawTest {
protected:
    // Calls Start with 64 × 48, aims drawing at screen -2, which every test reads back, and clears
    // it so untouched pixels read 0; every pixel loop below assumes this size.
    void StartSmall() {
        Start(64, 48);
        ASSERT_EQ(SetTargetScreen(-2), 0);
        ASSERT_EQ(ClearScreen(), 0);
    }
};

using Call = std::function<int()>;

// Every shape call once, drawing white across the middle of a 64 × 48 target.
std::vector<std::pair<const char*, Call>> ShapeCalls() {
    // Static so the captureless lambdas below can name them; each point and line is white
    // (0xFFFF), and the two lines cross the whole target corner to corner.
    static const PointData points[] = {{20, 20, 0xFFFF}, {30, 25, 0xFFFF}};
    static const LineData lines[] = {{0, 0, 64, 48, 0xFFFF}, {64, 0, 0, 48, 0xFFFF}};
    // Built afresh on each call; the first member of each pair labels a failing expectation, and
    // several shapes reach past the target so clipping is exercised too.
    return {
        {"DrawPixel", [] { return DrawPixel(20, 20, 0xFFFF); }},
        {"DrawLine", [] { return DrawLine(-10, 5, 100, 40, 0xFFFF); }},
        {"DrawRectangle", [] { return DrawRectangle(-5, -5, 100, 100, 0xFFFF, 1); }},
        {"DrawRectangle outline", [] { return DrawRectangle(10, 10, 50, 40, 0xFFFF, 0); }},
        {"DrawCircle", [] { return DrawCircle(30, 24, 40, 0xFFFF, 1); }},
        {"DrawCircle outline", [] { return DrawCircle(30, 24, 15, 0xFFFF, 0); }},
        {"DrawOval", [] { return DrawOval(30, 24, 50, 30, 0xFFFF, 1); }},
        {"DrawOval outline", [] { return DrawOval(30, 24, 20, 10, 0xFFFF, 0); }},
        {"DrawTriangle", [] { return DrawTriangle(-20, -20, 100, 10, 10, 90, 0xFFFF, 1); }},
        {"DrawTriangle outline", [] { return DrawTriangle(5, 5, 60, 10, 10, 45, 0xFFFF, 0); }},
        {"DrawQuadrangle", [] { return DrawQuadrangle(-9, -9, 90, -3, 80, 70, -4, 60, 0xFFFF, 1); }},
        {"DrawQuadrangle outline", [] { return DrawQuadrangle(5, 5, 60, 8, 55, 44, 8, 40, 0xFFFF, 0); }},
        {"DrawPixelSet", [] { return DrawPixelSet(points, 2); }},
        {"DrawLineSet", [] { return DrawLineSet(lines, 2); }},
    };
}

TEST_F(DrawPrimitives, AnEmptyDrawAreaMakesEveryShapeReturnZeroWithoutDrawing) {
    StartSmall();
    const Picture before = Read(-2);
    // The arguments are left, top, right, bottom with right and bottom excluded (8, 8, 40, 30
    // keeps x 8–39), so left and right both at 30 make an area 30 rows tall but 0 pixels wide.
    ASSERT_EQ(SetClipArea(30, 10, 30, 40), 0);
    for (const auto& [name, call] : ShapeCalls()) EXPECT_EQ(call(), 0) << name;
    EXPECT_EQ(Read(-2), before);
    ASSERT_EQ(SetClipArea(0, 0, 64, 48), 0);
    // With the full 64 × 48 area back, each call alone must change the picture; clearing after
    // each one stops a previous shape from satisfying the next check.
    for (const auto& [name, call] : ShapeCalls()) {
        EXPECT_EQ(call(), 0) << name;
        EXPECT_NE(Read(-2), before) << name << " draws once the area has room";
        ClearScreen();
    }
}

// Every shape, however far it reaches, leaves the border around the draw
// area as it was.
TEST_F(DrawPrimitives, ShapesStayInsideTheDrawArea) {
    StartSmall();
    // Coordinates at INT_MIN and INT_MAX, whose differences do not fit in an int, plus a circle
    // and a point set lying partly or wholly off the target.
    const std::vector<std::pair<const char*, Call>> far = {
        {"huge line", [] { return DrawLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0xFFFF); }},
        {"huge box", [] { return DrawRectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0xFFFF, 1); }},
        {"huge box outline", [] { return DrawRectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0xFFFF, 0); }},
        {"huge circle", [] { return DrawCircle(0, 0, INT_MAX, 0xFFFF, 1); }},
        {"far circle", [] { return DrawCircle(INT_MIN, INT_MAX, 5, 0xFFFF, 0); }},
        {"huge oval", [] { return DrawOval(20, 20, INT_MIN, INT_MAX, 0xFFFF, 1); }},
        {"huge triangle", [] { return DrawTriangle(INT_MIN, 0, INT_MAX, INT_MIN, 0, INT_MAX, 0xFFFF, 1); }},
        {"far points", [] {
             const PointData points[] = {{INT_MIN, 5, 0xFFFF}, {8, 8, 0xFFFF}, {40, 30, 0xFFFF}};
             return DrawPixelSet(points, 3);
         }},
    };
    auto calls = ShapeCalls();
    calls.insert(calls.end(), far.begin(), far.end());
    for (const auto& [name, call] : calls) {
        ASSERT_EQ(ClearScreen(), 0);
        // A 32 × 22 area, x 8–39 and y 8–29, set again after each clear so every shape meets the
        // same border.
        ASSERT_EQ(SetClipArea(8, 8, 40, 30), 0);
        EXPECT_EQ(call(), 0) << name;
        const Picture after = Read(-2);
        int inside = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                // Right and bottom are excluded, so x 40 and y 30 already belong to the border.
                const bool inArea = x >= 8 && x < 40 && y >= 8 && y < 30;
                if (!inArea) {
                    ASSERT_EQ(after.at(x, y), 0u) << name << " at " << x << "," << y;
                }
                inside += after.at(x, y) != 0;
            }
        }
        // Shapes whose pixels all lie far out draw nothing; so does an oval
        // whose radii go beyond any image.
        const std::string what = name;
        // The far circle's centre sits at (INT_MIN, INT_MAX), and the huge box outline's four
        // edges run along INT_MIN and INT_MAX, all beyond the 64 × 48 target.
        if (what != "far circle" && what != "huge box outline" && what != "huge oval") {
            EXPECT_GT(inside, 0) << name;
        }
    }
}

TEST_F(DrawPrimitives, ShapesFollowTheBlendModeAndColourScale) {
    StartSmall();
    // Mode 1 at 128 over the black screen must give 0x7BEF, which is R 15, G 31, B 15 in 5:6:5,
    // about half of white's 31, 63, 31.
    ASSERT_EQ(SetBlendingMode(1, 128), 0);
    ASSERT_EQ(DrawPixel(3, 3, 0xFFFF), 0);
    // The end point is excluded, so this lights x 0–3 of row 5.
    ASSERT_EQ(DrawLine(0, 5, 4, 5, 0xFFFF), 0);
    // Blending returns to mode 0 before the colour scale is set, so the circle's half brightness
    // comes from the scale alone.
    ASSERT_EQ(SetBlendingMode(0, 0), 0);
    ASSERT_EQ(SetDrawColorScale(128, 128, 128), 0);
    // A filled circle of radius 0 still lights its centre pixel, read at (10, 10).
    ASSERT_EQ(DrawCircle(10, 10, 0, 0xFFFF, 1), 0);
    const Picture after = Read(-2);
    EXPECT_EQ(after.at(3, 3), 0x7BEFu);   // half of white over black
    EXPECT_EQ(after.at(3, 5), 0x7BEFu);
    EXPECT_EQ(after.at(4, 5), 0u);        // the line's end point
    EXPECT_EQ(after.at(10, 10), 0x7BEFu);  // (31 × 128) >> 8 = 15, (63 × 128) >> 8 = 31
}

// A filled quadrangle on a box's corners fills the box's pixels; outlines
// draw each corner once (additive blending would show a second draw).
TEST_F(DrawPrimitives, PolygonsMatchBoxesAndDrawEachCornerOnce) {
    StartSmall();
    ASSERT_EQ(DrawRectangle(5, 6, 17, 13, 0xFFFF, 1), 0);
    const Picture box = Read(-2);
    ASSERT_EQ(ClearScreen(), 0);
    ASSERT_EQ(DrawQuadrangle(5, 6, 17, 6, 17, 13, 5, 13, 0xFFFF, 1), 0);
    EXPECT_EQ(Read(-2), box);

    ASSERT_EQ(ClearScreen(), 0);
    // Two triangles sharing the edge from (20, 5) to (8, 30); their union drawn opaquely is the
    // reference for the additive run.
    ASSERT_EQ(DrawTriangle(2, 2, 20, 5, 8, 30, 0xFFFF, 1), 0);
    ASSERT_EQ(DrawTriangle(20, 5, 8, 30, 30, 30, 0xFFFF, 1), 0);
    const Picture two = Read(-2);
    ASSERT_EQ(ClearScreen(), 0);
    // Mode 2 at 255 with colour 0x0001 adds 1 per draw, so each pixel's value counts how often it
    // was drawn.
    ASSERT_EQ(SetBlendingMode(2, 255), 0);
    ASSERT_EQ(DrawTriangle(2, 2, 20, 5, 8, 30, 0x0001, 1), 0);
    ASSERT_EQ(DrawTriangle(20, 5, 8, 30, 30, 30, 0x0001, 1), 0);
    // An outline triangle kept right of x 35, apart from the filled pair, whose x never passes 30.
    ASSERT_EQ(DrawTriangle(40, 3, 60, 3, 50, 20, 0x0001, 0), 0);
    const Picture counted = Read(-2);
    int filled = 0, outline = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            ASSERT_LE(counted.at(x, y), 1u) << x << "," << y;  // triangles sharing an edge do not overlap
            if (x < 35) {
                EXPECT_EQ(counted.at(x, y) != 0, two.at(x, y) != 0) << x << "," << y;
                filled += counted.at(x, y) != 0;
            } else {
                outline += counted.at(x, y) != 0;
            }
        }
    }
    EXPECT_GT(filled, 300);
    EXPECT_EQ(counted.at(40, 3), 1u);
    EXPECT_EQ(counted.at(60, 3), 1u);
    EXPECT_EQ(counted.at(50, 20), 1u);
    // 20 + 17 + 17 = 54 lit pixels; a corner drawn by two edges would read 2 and already fail the
    // at-most-one check in the loop.
    EXPECT_EQ(outline, 20 + 17 + 17);  // three lines of 20, 17 and 17 pixels
}

TEST_F(DrawPrimitives, PointAndLineListsCheckTheirArguments) {
    StartSmall();
    const PointData points[] = {{1, 1, 0x1234}};
    const LineData lines[] = {{0, 2, 3, 2, 0x4321}};
    // A negative count, or a null list with a positive count, is refused with -1; a null list with
    // count 0 is accepted.
    EXPECT_EQ(DrawPixelSet(points, -1), -1);
    EXPECT_EQ(DrawPixelSet(nullptr, 2), -1);
    EXPECT_EQ(DrawLineSet(lines, -3), -1);
    EXPECT_EQ(DrawLineSet(nullptr, 1), -1);
    EXPECT_EQ(DrawPixelSet(nullptr, 0), 0);
    // Additive blending at 128 is active for the point list, yet (1, 1) must still hold exactly
    // 0x1234.
    ASSERT_EQ(SetBlendingMode(2, 128), 0);
    EXPECT_EQ(DrawPixelSet(points, 1), 0);
    ASSERT_EQ(SetBlendingMode(0, 0), 0);
    EXPECT_EQ(DrawLineSet(lines, 1), 0);
    const Picture after = Read(-2);
    EXPECT_EQ(after.at(1, 1), 0x1234u);  // stored as it is
    EXPECT_EQ(after.at(2, 2), 0x4321u);
    // The line runs from x 0 to x 3 with its end point excluded, so x 3 stays 0.
    EXPECT_EQ(after.at(3, 2), 0u);
}

TEST_F(DrawPrimitives, ShapesDrawIntoADrawableGraphic) {
    StartSmall();
    const int target = drawtest::MakeTarget(16, 16);
    ASSERT_EQ(SetTargetScreen(target), 0);
    ASSERT_EQ(DrawCircle(8, 8, 3, 0xFFFF, 1), 0);
    // The line ends at x 16, one past the graphic's last column, so its last pixel is x 15,
    // checked in red (0xF800).
    ASSERT_EQ(DrawLine(0, 0, 16, 0, 0xF800), 0);
    const Picture graph = Read(target);
    EXPECT_EQ(graph.at(8, 5), 0xFFFFu);
    EXPECT_EQ(graph.at(8, 8), 0xFFFFu);
    EXPECT_EQ(graph.at(15, 0), 0xF800u);
    ASSERT_EQ(SetTargetScreen(-2), 0);
    // Screen -2 was cleared by StartSmall and not drawn on while the graphic was the target, so
    // the circle's centre reads 0 here.
    const Picture screen = Read(-2);
    EXPECT_EQ(screen.at(8, 8), 0u);
}

}  // namespace
