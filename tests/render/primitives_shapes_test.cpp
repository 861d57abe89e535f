// Software primitives: circles, ellipses and the flood fill.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "mem_image_fixture.h"
#include "render/draw_state.h"
#include "render/primitives.h"

namespace {

using qv::MemImg;
using qv::PixelRect;
using qvtest::Create;

// Fixture around one MemImg. Each test starts from a draw state reset to 640 by 480, and Make may
// be called repeatedly because it releases the previous image before creating the next. TearDown
// releases whatever image is left.
class Shapes : public qvtest::MemImgTest {
protected:
    void SetUp() override {
        MemImgTest::SetUp();
        // Blend and SetArea write the shared state returned by qv::Draw(). Resetting it here keeps
        // a mode or area set by one test from reaching the next.
        qv::ResetDrawState(640, 480);
    }
    void TearDown() override {
        qv::ReleaseMemImg(&image);
        MemImgTest::TearDown();
    }
    // These tests use kind 0 with colours up to 0xFFFF and kind 1 with colours up to 0xFFFFFF. The
    // value becomes the background that every check compares against.
    void Make(int width, int height, int kind, uint32_t value) {
        qv::ReleaseMemImg(&image);
        ASSERT_EQ(Create(image, width, height, kind), 0);
        // The checks treat every undrawn pixel as this value, so the whole image must hold it
        // after the fill.
        qv::FillMemImg(&image, nullptr, value);
    }
    uint32_t At(int x, int y) { return qv::GetMemImgPixel(&image, x, y); }
    // Mode 1 with 128 mixes about halfway: the tests expect 0x40 under 0xFF to become 0x9F. Mode 2
    // with 255 adds: 0x1111 plus 0x0841 is expected as 0x1952, and four draws of 1 are expected as
    // 4.
    static void Blend(int mode, int param) {
        qv::Draw().blendMode = mode;
        qv::Draw().blendParam = param;
    }
    // Right and bottom are exclusive, as the tests check x < right and y < bottom.
    static void SetArea(int left, int top, int right, int bottom) {
        qv::Draw().area = PixelRect{left, top, right, bottom};
    }

    // Half-widths of the drawn row spans from top to bottom (rows with nothing
    // drawn are left out), after checking each row is one span centred on cx.
    std::vector<int> HalfWidths(int cx, uint32_t background) {
        std::vector<int> out;
        for (int y = 0; y < image.height; ++y) {
            // first stays -1 until a drawn pixel is met, which marks an empty row to skip.
            int first = -1, last = -1, count = 0;
            for (int x = 0; x < image.width; ++x) {
                if (At(x, y) == background) continue;
                if (first < 0) first = x;
                last = x;
                ++count;
            }
            if (first < 0) continue;
            // count equals last - first + 1 only when no background pixel lies between the ends.
            // For example, pixels 15 to 25 with one gap give a count of 10 against 11.
            EXPECT_EQ(count, last - first + 1) << "row " << y << " has a gap";
            // For cx 20, a span 15..25 passes with half-width 5, while 15..24 fails because 5
            // differs from 4.
            EXPECT_EQ(cx - first, last - cx) << "row " << y << " is not centred";
            out.push_back(cx - first);
        }
        return out;
    }

    MemImg image;
};

TEST_F(Shapes, FilledCirclesHaveTheMidpointRowWidths) {
    // Each list gives half-widths from the top row to the bottom. Radius 10 covers 21 rows, y 5 to
    // 25, with a single pixel (half-width 0) at both ends. Radius 0 is the centre pixel alone.
    const struct {
        int radius;
        std::vector<int> halfWidths;
    } cases[] = {
        {10, {0, 5, 6, 7, 8, 9, 9, 10, 10, 10, 10, 10, 10, 10, 9, 9, 8, 7, 6, 5, 0}},
        {2, {0, 2, 2, 2, 0}},
        {1, {0, 1, 0}},
        {0, {0}},
        {-2, {0, 2, 2, 2, 0}},  // a negative radius counts as its size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radius);
        // Both image kinds must give the same rows for the same radius.
        for (int kind : {0, 1}) {
            Make(40, 30, kind, 0);
            qv::DrawMemImgCircle(&image, 20, 15, c.radius, 0xFFFF, true);
            EXPECT_EQ(HalfWidths(20, 0), c.halfWidths);
            // The top pixel must sit at cy - |radius|, so radius -2 reaches y 13 just as radius 2
            // does.
            EXPECT_NE(At(20, 15 - std::abs(c.radius)), 0u);
        }
    }
}

TEST_F(Shapes, CircleOutlineTopRowSpansSevenPixelsWhereTheFilledOneHasOne) {
    Make(40, 30, 0, 0);
    qv::DrawMemImgCircle(&image, 20, 15, 10, 0xFFFF, false);
    // The outline's top row at y 5 runs from x 17 to 23, half-width 3, and nothing lies above it
    // at y 4.
    for (int x = 0; x < 40; ++x) EXPECT_EQ(At(x, 5), x >= 17 && x <= 23 ? 0xFFFFu : 0u) << x;
    for (int x = 0; x < 40; ++x) EXPECT_EQ(At(x, 4), 0u) << x;
    // The filled circle's top row is the single pixel of the first step.
    Make(40, 30, 0, 0);
    qv::DrawMemImgCircle(&image, 20, 15, 10, 0xFFFF, true);
    for (int x = 0; x < 40; ++x) EXPECT_EQ(At(x, 5), x == 20 ? 0xFFFFu : 0u) << x;
}

// Filled shapes give each row one span: a translucent one has one colour.
TEST_F(Shapes, TranslucentFilledCirclesAndOvalsBlendEachPixelOnce) {
    // Mode 1 at 128 turns 0x404040 under white into 0x9F9F9F after one blend. A pixel blended a
    // second time would move further toward white and fail the exact check.
    const struct {
        int rx, ry;
        bool oval;
    } cases[] = {{10, 10, false}, {1, 1, false}, {0, 0, false}, {17, 17, false}, {12, 5, true}, {5, 12, true},
                 {1, 1, true}, {30, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rx << "," << c.ry << (c.oval ? " oval" : " circle"));
        Make(80, 60, 1, 0x404040);
        Blend(1, 128);
        if (c.oval) {
            qv::DrawMemImgOval(&image, 40, 30, c.rx, c.ry, 0xFFFFFF, true);
        } else {
            qv::DrawMemImgCircle(&image, 40, 30, c.rx, 0xFFFFFF, true);
        }
        int drawn = 0;
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 80; ++x) {
                if (At(x, y) == 0x404040u) continue;
                ++drawn;
                ASSERT_EQ(At(x, y), 0x9F9F9Fu) << x << "," << y;
            }
        }
        // Guards against passing with nothing drawn, which matters for radius 0.
        EXPECT_GT(drawn, 0);
    }
}

// Coinciding outline points are drawn once per occurrence: the four axis
// points of radius 0 are all the centre.
TEST_F(Shapes, OutlineOfRadiusZeroDrawsTheCentreFourTimes) {
    Make(5, 5, 0, 0);
    Blend(2, 255);
    qv::DrawMemImgCircle(&image, 2, 2, 0, 0x0001, false);
    // Additive mode with 1 per draw counts hits, so 4 means the centre was drawn four times.
    EXPECT_EQ(At(2, 2), 4u);
}

TEST_F(Shapes, FilledOvalsAreSymmetricAndSpanTheirRadii) {
    // The last case checks that negative radii act as their sizes, since the expectations use
    // std::abs.
    const struct {
        int rx, ry;
    } cases[] = {{12, 5}, {5, 12}, {1, 1}, {7, 7}, {25, 1}, {1, 20}, {-9, -4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rx << "," << c.ry);
        Make(61, 51, 0, 0);
        qv::DrawMemImgOval(&image, 30, 25, c.rx, c.ry, 0xFFFF, true);
        const int rx = std::abs(c.rx), ry = std::abs(c.ry);
        const std::vector<int> widths = HalfWidths(30, 0);
        // One row for each y from cy - ry to cy + ry, e.g. 11 rows for ry 5.
        ASSERT_EQ(int(widths.size()), 2 * ry + 1);
        EXPECT_EQ(widths[ry], rx);  // the centre row reaches both radii
        EXPECT_NE(At(30, 25 - ry), 0u);
        EXPECT_NE(At(30, 25 + ry), 0u);
        for (int i = 0; i < ry; ++i) {
            EXPECT_EQ(widths[i], widths[2 * ry - i]) << i;   // top and bottom alike
            EXPECT_LE(widths[i], widths[i + 1]) << i;        // widening towards the centre
        }
        // Every drawn pixel lies inside the ellipse, within a pixel.
        for (int y = 0; y < 51; ++y) {
            for (int x = 0; x < 61; ++x) {
                if (At(x, y) == 0) continue;
                // Each distance is cut by one pixel before scaling, and negative results count as
                // zero, which allows a pixel of slack. On the centre row with rx 12, x 43 (13 out)
                // gives u = 1 and passes, while x 44 gives u > 1 and fails.
                const double u = (std::abs(x - 30) - 1.0) / rx, v = (std::abs(y - 25) - 1.0) / ry;
                EXPECT_LE((u > 0 ? u * u : 0) + (v > 0 ? v * v : 0), 1.0) << x << "," << y;
            }
        }
    }
}

TEST_F(Shapes, OvalOutlinesLieOnTheFilledOvalsEdge) {
    for (const auto& [rx, ry] : {std::pair{12, 5}, std::pair{5, 12}, std::pair{9, 9}}) {
        SCOPED_TRACE(testing::Message() << rx << "," << ry);
        Make(61, 51, 0, 0);
        qv::DrawMemImgOval(&image, 30, 25, rx, ry, 0xFFFF, false);
        // image is emptied before Make, so Make's release applies to an empty image. The outline
        // is released by itself at the end of the iteration.
        MemImg outline = image;
        image = MemImg{};
        Make(61, 51, 0, 0);
        qv::DrawMemImgOval(&image, 30, 25, rx, ry, 0xFFFF, true);
        for (int y = 0; y < 51; ++y) {
            // Ends of the filled row; they stay -1 when the row is empty.
            int leftmost = -1, rightmost = -1;
            for (int x = 0; x < 61; ++x) {
                if (At(x, y) == 0) continue;
                if (leftmost < 0) leftmost = x;
                rightmost = x;
            }
            for (int x = 0; x < 61; ++x) {
                // Every outline pixel must lie inside the filled shape.
                if (qv::GetMemImgPixel(&outline, x, y) != 0) {
                    EXPECT_NE(At(x, y), 0u) << x << "," << y;
                }
            }
            // The ends of each filled row are outline pixels.
            if (leftmost >= 0) {
                EXPECT_NE(qv::GetMemImgPixel(&outline, leftmost, y), 0u) << y;
                EXPECT_NE(qv::GetMemImgPixel(&outline, rightmost, y), 0u) << y;
            }
        }
        qv::ReleaseMemImg(&outline);
    }
}

// A circle of radius 0 draws its centre, but an oval with either radius 0 draws nothing, filled or
// not.
TEST_F(Shapes, OvalsWithARadiusOfZeroDrawNothing) {
    Make(10, 10, 0, 0);
    qv::DrawMemImgOval(&image, 5, 5, 0, 3, 0xFFFF, true);
    qv::DrawMemImgOval(&image, 5, 5, 3, 0, 0xFFFF, false);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) EXPECT_EQ(At(x, y), 0u);
    }
}

// Shapes far out, huge or reaching over the area never touch the border
// around the draw area.
TEST_F(Shapes, CirclesAndOvalsStayInsideTheDrawArea) {
    // Centres and radii reach INT_MAX, INT_MIN and 1 << 30. The 12 by 12 image with area 2..10
    // leaves a two-pixel border on each side that must stay untouched.
    const struct {
        int cx, cy, rx, ry;
    } cases[] = {{5, 5, 3, 3},          {0, 0, 20, 9},           {-50, 5, 52, 4},    {5, 5, 100000, 100000},
                 {INT_MAX, INT_MAX, 5, 5}, {INT_MIN, 3, INT_MAX, 2}, {3, INT_MIN, 4, INT_MIN}, {9, 9, 1 << 19, 3},
                 {5, 5, 1 << 30, 1 << 30}};
    for (const auto& c : cases) {
        // Shape 0 is a filled circle, 1 a circle outline, 2 a filled oval and 3 an oval outline.
        // Circles ignore ry.
        for (int shape = 0; shape < 4; ++shape) {
            SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy << " " << c.rx << "," << c.ry << " shape " << shape);
            Make(12, 12, 0, 0x1111);
            SetArea(2, 2, 10, 10);
            Blend(2, 255);
            const bool fill = shape % 2 == 0;
            if (shape < 2) {
                qv::DrawMemImgCircle(&image, c.cx, c.cy, c.rx, 0x0841, fill);
            } else {
                qv::DrawMemImgOval(&image, c.cx, c.cy, c.rx, c.ry, 0x0841, fill);
            }
            for (int y = 0; y < 12; ++y) {
                for (int x = 0; x < 12; ++x) {
                    const bool inArea = x >= 2 && x < 10 && y >= 2 && y < 10;
                    if (!inArea) {
                        // Any blend outside the area would change 0x1111.
                        ASSERT_EQ(At(x, y), 0x1111u) << x << "," << y;
                    } else if (fill) {
                        // Filled shapes blend a pixel once; outlines may touch it a few times.
                        ASSERT_TRUE(At(x, y) == 0x1111u || At(x, y) == 0x1952u) << x << "," << y;
                    }
                }
            }
        }
    }
}

// Cut to a small draw area, a shape keeps exactly the pixels it has there
// when drawn whole: the clipping and the early stops lose nothing.
TEST_F(Shapes, ClippedShapesKeepThePixelsOfTheWholeShape) {
    const struct {
        int cx, cy, rx, ry;
    } cases[] = {{100, 100, 30, 30}, {-20, 100, 130, 130}, {100, 40, 70, 70}, {300, 300, 290, 290},
                 {100, 100, 45, 12}, {60, 150, 50, 80}};
    // The area 50..120 by 85..118 cuts into each case, including the one centred at 300,300
    // outside the image.
    const PixelRect area{50, 85, 120, 118};
    for (const auto& c : cases) {
        for (int shape = 0; shape < 4; ++shape) {
            SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy << " " << c.rx << "," << c.ry << " shape " << shape);
            const auto draw = [&] {
                if (shape < 2) qv::DrawMemImgCircle(&image, c.cx, c.cy, c.rx, 0x0001, shape == 0);
                else qv::DrawMemImgOval(&image, c.cx, c.cy, c.rx, c.ry, 0x0001, shape == 2);
            };
            // Additive blending with value 1 leaves each pixel holding its hit count. The
            // comparison therefore also catches a pixel drawn a different number of times after
            // clipping.
            Blend(2, 255);
            Make(200, 200, 0, 0);
            SetArea(0, 0, 200, 200);
            draw();
            // As in the outline test, whole keeps the unclipped picture and is released at the end
            // of the iteration.
            MemImg whole = image;
            image = MemImg{};
            Make(200, 200, 0, 0);
            SetArea(area.left, area.top, area.right, area.bottom);
            draw();
            int drawn = 0;
            for (int y = 0; y < 200; ++y) {
                for (int x = 0; x < 200; ++x) {
                    const bool inArea = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
                    // Inside the area each pixel must equal the unclipped one, count included.
                    // Outside the area it must stay 0.
                    ASSERT_EQ(At(x, y), inArea ? qv::GetMemImgPixel(&whole, x, y) : 0u) << x << "," << y;
                    drawn += At(x, y) != 0;
                }
            }
            EXPECT_GT(drawn, 0);
            qv::ReleaseMemImg(&whole);
        }
    }
}

// A huge filled circle around the area stops once every row has its span.
TEST_F(Shapes, HugeFilledCircleCoversTheWholeArea) {
    Make(12, 12, 0, 0);
    // Radius INT_MAX around the image centre, and all 144 pixels must end up set.
    qv::DrawMemImgCircle(&image, 6, 6, INT_MAX, 0xFFFF, true);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) ASSERT_EQ(At(x, y), 0xFFFFu) << x << "," << y;
    }
}

// A maze of one-pixel corridors, carved by a depth-first walk over a grid of
// cells (every other pixel), with a walled-off pocket of the same colour.
std::vector<uint8_t> Maze(int width, int height, unsigned seed) {
    // One byte per pixel, 1 for corridor. Cell (cx, cy) is pixel (2cx+1, 2cy+1). Even rows and
    // columns stay wall unless a passage is opened.
    std::vector<uint8_t> open(size_t(width) * height, 0);
    // For 801 by 601 this gives 400 by 300 cells, at odd pixels 1..799 and 1..599.
    const int cellsX = (width - 1) / 2, cellsY = (height - 1) / 2;
    std::mt19937 random(seed);
    std::vector<std::pair<int, int>> path{{0, 0}};
    // Opens cell (0,0) at pixel (1,1) as the start of the walk.
    open[size_t(1) * width + 1] = 1;
    while (!path.empty()) {
        const auto [cx, cy] = path.back();
        std::vector<std::pair<int, int>> next;
        for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const int nx = cx + dx, ny = cy + dy;
            // A neighbour counts only if it lies in the grid and its pixel is still closed, that
            // is, not yet visited.
            if (nx >= 0 && ny >= 0 && nx < cellsX && ny < cellsY && !open[size_t(2 * ny + 1) * width + 2 * nx + 1]) {
                next.push_back({nx, ny});
            }
        }
        // Dead end: back up one cell.
        if (next.empty()) {
            path.pop_back();
            continue;
        }
        // The fixed seed makes the maze the same on each run.
        const auto [nx, ny] = next[random() % next.size()];
        // The passage pixel lies halfway between the two cell pixels. From cell (0,0) to (1,0) it
        // is (2,1), between (1,1) and (3,1).
        open[size_t(cy + ny + 1) * width + cx + nx + 1] = 1;
        open[size_t(2 * ny + 1) * width + 2 * nx + 1] = 1;
        path.push_back({nx, ny});
    }
    return open;
}

// Which pixels of the picture the region holds, by a plain breadth-first walk.
std::vector<uint8_t> Reachable(const std::vector<uint8_t>& open, int width, int x, int y, const PixelRect& area) {
    // seen doubles as the result. The start is marked even if it is not open.
    std::vector<uint8_t> seen(open.size(), 0);
    std::vector<std::pair<int, int>> queue{{x, y}};
    seen[size_t(y) * width + x] = 1;
    // queue is never shortened. i walks through it, so each entry is expanded once, in arrival
    // order.
    for (size_t i = 0; i < queue.size(); ++i) {
        const auto [px, py] = queue[i];
        for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const int nx = px + dx, ny = py + dy;
            // Neighbours outside the area are skipped, since the fill is expected to stop at its
            // edge.
            if (nx < area.left || ny < area.top || nx >= area.right || ny >= area.bottom) continue;
            const size_t at = size_t(ny) * width + nx;
            if (!open[at] || seen[at]) continue;
            seen[at] = 1;
            queue.push_back({nx, ny});
        }
    }
    return seen;
}

TEST_F(Shapes, FloodFillOfALargeMazeFillsEveryReachablePixelAndNothingElse) {
    const int w = 801, h = 601;
    std::vector<uint8_t> open = Maze(w, h, 5);
    // A pocket of corridor colour that no corridor reaches.
    for (int x = 3; x < 20; ++x) open[size_t(h - 1) * w + x] = 1;
    // A boundary of -1 fills the seed's colour region, while a colour value fills up to pixels of
    // that colour. atLeast keeps a case from passing on a trivially small region.
    const struct {
        const char* what;
        PixelRect area;
        int64_t boundary;
        size_t atLeast;  // pixels reachable, so that the case shows something
    } cases[] = {{"same colour", {0, 0, w, h}, -1, 200000},
                 {"up to the wall colour", {0, 0, w, h}, 0x0001, 200000},
                 // The area cuts the maze's corridors: only the seed's piece is filled.
                 {"inside a draw area", {50, 40, 700, 500}, -1, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Make(w, h, 0, 0);
        SetArea(0, 0, w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Walls 0x0001; with a boundary, the corridors hold mixed colours.
                const uint32_t corridor = c.boundary == -1 ? 0x5555 : uint32_t(0x100 + (x * 7 + y) % 50);
                const qv::MemImgPoint point{x, y, open[size_t(y) * w + x] ? corridor : 0x0001};
                // Each pixel is drawn as a single point while the area covers the whole image.
                qv::DrawMemImgPoints(&image, &point, 1);
            }
        }
        // The case's area is set only after the picture is drawn, so it limits the fill alone.
        SetArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
        // Both coordinates are odd, so the seed is a cell pixel, which the walk opens. It also
        // lies inside the smallest area, whose corner is 50,40.
        const int sx = 51, sy = 41;
        ASSERT_TRUE(open[size_t(sy) * w + sx]);
        qv::PaintMemImg(&image, sx, sy, 0xF800, c.boundary);
        const std::vector<uint8_t> reach = Reachable(open, w, sx, sy, c.area);
        size_t filled = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool expected = reach[size_t(y) * w + x];
                filled += expected;
                // A pixel must hold the fill colour exactly when the breadth-first walk reached
                // it.
                ASSERT_EQ(At(x, y) == 0xF800u, expected) << x << "," << y;
            }
        }
        EXPECT_GE(filled, c.atLeast);
    }
}

// A comb of many short teeth leaves more seeds waiting at once than a fixed
// ring of 8000 could hold.
TEST_F(Shapes, FloodFillKeepsEverySeedOfAWideComb) {
    // The middle row gets 20001 walls at odd x, leaving 20001 one-pixel teeth at even x that join
    // the top and bottom rows.
    const int w = 40002, h = 3;
    Make(w, h, 1, 0x000000);
    SetArea(0, 0, w, h);
    for (int x = 1; x < w; x += 2) {
        const qv::MemImgPoint wall{x, 1, 0x00FF00};
        qv::DrawMemImgPoints(&image, &wall, 1);
    }
    // Fills the black region from the corner, using the seed's colour as the region.
    qv::PaintMemImg(&image, 0, 0, 0xFF0000, -1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Every pixel except the walls must turn red.
            ASSERT_EQ(At(x, y), y == 1 && x % 2 == 1 ? 0x00FF00u : 0xFF0000u) << x << "," << y;
        }
    }
}

TEST_F(Shapes, FloodFillOnTheFillColourOrABoundaryPixelChangesNothing) {
    Make(6, 6, 0, 0x1234);
    // Filling with the colour already there must change nothing.
    qv::PaintMemImg(&image, 2, 2, 0x1234, -1);
    // The seed itself has the boundary colour.
    qv::PaintMemImg(&image, 2, 2, 0xFFFF, 0x1234);
    // x 9 lies outside the 6 by 6 image.
    qv::PaintMemImg(&image, 9, 2, 0xFFFF, -1);
    // Both coordinates are negative, one of them INT_MIN.
    qv::PaintMemImg(&image, -1, INT_MIN, 0xFFFF, -1);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) EXPECT_EQ(At(x, y), 0x1234u);
    }
}

}  // namespace
