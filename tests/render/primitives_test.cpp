// Software primitives: pixels, point and line lists, lines, filled boxes and
// box outlines, with the draw state's blend modes, colour scale and draw
// area, on 5:6:5 and 8:8:8 images.
#include "render/primitives.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "mem_image_fixture.h"
#include "render/draw_state.h"

namespace {

using qv::MemImg;
using qv::PixelRect;
using qvtest::Create;

class Primitives : public qvtest::MemImgTest {
protected:
    // The draw state behind Draw() is global, so it is reset before every test; without this a
    // blend mode, colour scale or draw area set by an earlier test would carry over into the next.
    void SetUp() override {
        MemImgTest::SetUp();
        qv::ResetDrawState(640, 480);
    }
    void TearDown() override {
        // Tests that remake the image in a loop release it before each Make; this release covers
        // the last image made.
        qv::ReleaseMemImg(&image);
        MemImgTest::TearDown();
    }

    // A width × height image of the kind with every pixel set to value.
    void Make(int width, int height, int kind, uint32_t value) {
        // On a failed Create the ASSERT returns from Make alone: the calling test records the
        // fatal failure but goes on running.
        ASSERT_EQ(Create(image, width, height, kind), 0);
        // A null rectangle fills the whole image, so every pixel holds the raw value the tests
        // compare against as untouched.
        qv::FillMemImg(&image, nullptr, value);
    }
    uint32_t At(int x, int y) { return qv::GetMemImgPixel(&image, x, y); }
    // Mode and parameter go straight into the shared draw state and stay there until the next
    // Blend or the next SetUp.
    static void Blend(int mode, int param) {
        qv::Draw().blendMode = mode;
        qv::Draw().blendParam = param;
    }
    // Right and bottom are exclusive, as the inside checks in the tests show.
    static void SetArea(int left, int top, int right, int bottom) {
        qv::Draw().area = PixelRect{left, top, right, bottom};
    }

    MemImg image;
};

// Each case draws the colour as a box over a destination of one value; the
// expected values follow the primitives' arithmetic by hand.
TEST_F(Primitives, BoxPixelsFollowTheBlendModeArithmetic) {
    // Mode numbers as the case names give them: 0 none, 1 alpha, 2 add, 3 subtract, 4 multiply, 10
    // inverse-colour alpha, 11 multiply with alpha, and 7 a mode that draws nothing here. Kind 0
    // is 5:6:5 and kind 1 is 8:8:8.
    const struct {
        const char* what;
        int kind, mode, param;
        uint32_t scale, dest, color, expected;
    } cases[] = {
        {"565 none", 0, 0, 0, 0xFFFFFF, 0x1234, 0xF800, 0xF800},
        {"565 alpha at 255 is a copy", 0, 1, 255, 0xFFFFFF, 0x1234, 0xF800, 0xF800},
        {"565 alpha at 0 draws nothing", 0, 1, 0, 0xFFFFFF, 0x1234, 0xF800, 0x1234},
        {"565 alpha 128 white over black", 0, 1, 128, 0xFFFFFF, 0x0000, 0xFFFF, 0x7BEF},
        // delta(200, 63) = 49, where the blits' 64-level table would give 50.
        {"565 alpha 200 uses the delta table", 0, 1, 200, 0xFFFFFF, 0x0000, 0x07E0, 49 << 5},
        {"565 add saturates", 0, 2, 255, 0xFFFFFF, 0x8410, 0x8410, 0xFFFF},
        // The OR term stays at full strength: green 1 + 1 keeps its low bit.
        {"565 add keeps the OR term at 255", 0, 2, 255, 0xFFFFFF, 0x0020, 0x0020, 0x0020},
        {"565 add at 0 draws nothing", 0, 2, 0, 0xFFFFFF, 0x1234, 0xFFFF, 0x1234},
        {"565 subtract", 0, 3, 255, 0xFFFFFF, 0xFFFF, 0x8410, 0x7BCF},
        {"565 subtract at 0 draws nothing", 0, 3, 0, 0xFFFFFF, 0x1234, 0xFFFF, 0x1234},
        {"565 multiply", 0, 4, 0, 0xFFFFFF, 0x8410, 0xFFFF, 0x7BEF},
        {"565 inverse-colour alpha 255", 0, 10, 255, 0xFFFFFF, 0x0000, 0x0000, 0xFFFF},
        {"565 inverse-colour alpha 128", 0, 10, 128, 0xFFFFFF, 0x0000, 0x0000, 0x7BEF},
        {"565 multiply with alpha", 0, 11, 255, 0xFFFFFF, 0x8410, 0xFFFF, 0x7BEF},
        {"565 a 3D-only mode draws nothing", 0, 7, 255, 0xFFFFFF, 0x1234, 0xFFFF, 0x1234},
        {"565 colour scale halves", 0, 0, 0, 0x808080, 0x0000, 0xFFFF, 0x7BEF},
        // (c × 255) >> 8 takes one off a full channel.
        {"565 colour scale 255 is not quite white", 0, 0, 0, 0xFFFFFE, 0x0000, 0xFFFF, 0xF7DE},
        {"888 none", 1, 0, 0, 0xFFFFFF, 0x123456, 0xABCDEF, 0xABCDEF},
        {"888 alpha 128 white over black", 1, 1, 128, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x7F7F7F},
        {"888 alpha 100 up", 1, 1, 100, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x636363},
        // 255 + floor(-255 × 100 / 256) = 255 - 100: rounding toward minus infinity.
        {"888 alpha 100 down", 1, 1, 100, 0xFFFFFF, 0xFFFFFF, 0x000000, 0x9B9B9B},
        {"888 add saturates", 1, 2, 255, 0xFFFFFF, 0x808080, 0x808080, 0xFFFFFF},
        {"888 add keeps the OR term at 255", 1, 2, 255, 0xFFFFFF, 0x000100, 0x000100, 0x000100},
        {"888 add scaled by 128", 1, 2, 128, 0xFFFFFF, 0x000000, 0xFF00FF, 0x800080},
        {"888 subtract", 1, 3, 255, 0xFFFFFF, 0xFFFFFF, 0x808080, 0x7F7F7F},
        {"888 subtract floors at 0", 1, 3, 255, 0xFFFFFF, 0x102030, 0xFFFFFF, 0x000000},
        {"888 multiply", 1, 4, 0, 0xFFFFFF, 0xFFFFFF, 0x808080, 0x7F7F7F},
        {"888 inverse-colour alpha 255", 1, 10, 255, 0xFFFFFF, 0x000000, 0x000000, 0xFEFEFE},
        {"888 multiply with alpha", 1, 11, 255, 0xFFFFFF, 0xFFFFFF, 0x808080, 0x7F7F7F},
        {"888 colour scale", 1, 0, 0, 0xFFFFFE, 0x000000, 0xFFFFFF, 0xFEFEFD},
    };
    // Worked: 5:6:5 alpha 128 of white over black takes each channel to floor(c × 128 / 256), so
    // red and blue 31 become 15 and green 63 becomes 31, packed as 0x7BEF. Multiply is (d × c) >>
    // bits, so red gives 16 × 31 >> 5 = 15. Add of 0x8410 twice gives red 32 and green 64, clamped
    // to 31 and 63, which is 0xFFFF.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The image is remade for each case because the previous box changed it. The box covers x
        // 1 to 3 and y 1 to 2, which leaves a one-pixel border that must keep dest.
        qv::ReleaseMemImg(&image);
        Make(5, 4, c.kind, c.dest);
        Blend(c.mode, c.param);
        // colorScale multiplies each channel by its own byte, (c × s) >> 8. In the 8:8:8 case,
        // 0xFFFFFE gives 255 × 255 >> 8 = 254 and 255 × 254 >> 8 = 253, hence 0xFEFEFD.
        qv::Draw().colorScale = c.scale;
        const PixelRect box{1, 1, 4, 3};
        qv::DrawMemImgBox(&image, &box, c.color);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 5; ++x) {
                const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
                ASSERT_EQ(At(x, y), inside ? c.expected : c.dest) << "at " << x << "," << y;
            }
        }
    }
}

TEST_F(Primitives, BoxCornersInAnyOrderFillTheSamePixels) {
    // The same 4 × 3 box is given with its corners swapped each way. Every form must normalise to
    // x in [2, 6) and y in [1, 4), which is 12 pixels.
    const PixelRect boxes[] = {{2, 1, 6, 4}, {6, 4, 2, 1}, {6, 1, 2, 4}, {2, 4, 6, 1}};
    for (const PixelRect& box : boxes) {
        qv::ReleaseMemImg(&image);
        Make(8, 6, 0, 0);
        qv::DrawMemImgBox(&image, &box, 0xFFFF);
        int drawn = 0;
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
                EXPECT_EQ(At(x, y), inside ? 0xFFFFu : 0u) << box.left << "," << box.top << " at " << x << "," << y;
                drawn += At(x, y) != 0;
            }
        }
        EXPECT_EQ(drawn, 12);
    }
}

TEST_F(Primitives, NoRectangleFillsTheWholeDrawArea) {
    Make(10, 8, 1, 0);
    SetArea(2, 3, 7, 6);
    // A null box means the draw area, here x in [2, 7) and y in [3, 6). That is 5 × 3 pixels; the
    // rest of the 10 × 8 image stays 0.
    qv::DrawMemImgBox(&image, nullptr, 0xFFFFFF);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 7 && y >= 3 && y < 6;
            ASSERT_EQ(At(x, y), inside ? 0xFFFFFFu : 0u) << x << "," << y;
        }
    }
}

// A box reaching out of the draw area, or far out of int range, touches only
// the area: the border around it stays as it was.
TEST_F(Primitives, BoxesAndFramesStayInsideTheDrawArea) {
    // These shapes cross each side of the area, or have zero size, or span from INT_MIN to INT_MAX
    // (also with corners swapped). That last span is wider than an int can hold.
    const struct {
        int x1, y1, x2, y2;
    } shapes[] = {{-5, -5, 4, 4}, {5, 5, 50, 50}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX, 0, INT_MIN, 9},
                  {-100, 2, 100, 7}, {3, 3, 3, 3}};
    for (const auto& s : shapes) {
        for (bool fill : {true, false}) {
            SCOPED_TRACE(testing::Message() << s.x1 << "," << s.y1 << "," << s.x2 << "," << s.y2 << " fill " << fill);
            qv::ReleaseMemImg(&image);
            Make(10, 10, 0, 0x1111);
            SetArea(2, 2, 8, 8);
            Blend(2, 255);  // additive, so a pixel drawn twice would show
            if (fill) {
                const PixelRect box{s.x1, s.y1, s.x2, s.y2};
                qv::DrawMemImgBox(&image, &box, 0x0841);
            } else {
                qv::DrawMemImgBoxFrame(&image, s.x1, s.y1, s.x2, s.y2, 0x0841);
            }
            for (int y = 0; y < 10; ++y) {
                for (int x = 0; x < 10; ++x) {
                    const bool inArea = x >= 2 && x < 8 && y >= 2 && y < 8;
                    // Outside the area nothing may change. Inside, a pixel is either untouched or
                    // 0x1952, which is 0x1111 plus 0x0841 once: red 2+1, green 8+2, blue 17+1. A
                    // second draw would give 4, 12 and 19 instead.
                    if (!inArea) ASSERT_EQ(At(x, y), 0x1111u) << x << "," << y;
                    else ASSERT_TRUE(At(x, y) == 0x1111u || At(x, y) == 0x1952u) << x << "," << y << ": " << At(x, y);
                }
            }
        }
    }
}

// The four lines have exclusive end points: each border pixel of
// [0, 4) × [0, 3) is drawn exactly once, and nothing inside it.
TEST_F(Primitives, FrameDrawsEveryBorderPixelOnce) {
    Make(6, 5, 0, 0);
    // Additive blending with colour 1 makes each pixel's value the number of times it was drawn.
    Blend(2, 255);
    qv::DrawMemImgBoxFrame(&image, 0, 0, 4, 3, 0x0001);
    int drawn = 0;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool border = x < 4 && y < 3 && (x == 0 || x == 3 || y == 0 || y == 2);
            EXPECT_EQ(At(x, y), border ? 1u : 0u) << x << "," << y;
            drawn += int(At(x, y));
        }
    }
    // A 4 × 3 outline has 4 pixels in each of its top and bottom rows, plus one at each end of its
    // single middle row. That makes 10, and since each pixel holds 1, the sum counts the draws.
    EXPECT_EQ(drawn, 10);
}

TEST_F(Primitives, TranslucentFrameBlendsEachBorderPixelOnce) {
    // Translucent frame over a mid-grey 8:8:8 image: border pixels once, the rest untouched.
    Make(12, 10, 1, 0x404040);
    // Alpha 128 on a mid-grey base makes a second draw visible. A second pass would add floor(96 ×
    // 128 / 256) = 48 more to each channel.
    Blend(1, 128);
    qv::DrawMemImgBoxFrame(&image, 2, 3, 9, 8, 0xFFFFFF);
    const uint32_t once = 0x404040 + 0x5F5F5F;  // 64 + floor(191 × 128 / 256) = 64 + 95
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            // Only the outline of x in [2, 9) and y in [3, 8) changes; the 5 × 3 interior stays
            // grey.
            const bool border = x >= 2 && x < 9 && y >= 3 && y < 8 && (x == 2 || x == 8 || y == 3 || y == 7);
            ASSERT_EQ(At(x, y), border ? once : 0x404040u) << x << "," << y;
        }
    }
}

TEST_F(Primitives, ImagesWithPaletteOrAlphaOrSingleChannelAreLeftUntouched) {
    // Two kinds have an alpha channel, two have a palette, and kind 2 has neither. For all of
    // them, both the box and the frame must leave the fill value 7 in place.
    const struct {
        int kind;
        bool alpha, palette;
    } kinds[] = {{0, true, false}, {1, true, false}, {0, false, true}, {1, false, true}, {2, false, false}};
    for (const auto& k : kinds) {
        MemImg other;
        ASSERT_EQ(Create(other, 4, 4, k.kind, k.alpha, k.palette), 0);
        qv::FillMemImg(&other, nullptr, 7);
        // An all-ones colour over a null box (the whole area) would change every pixel if the call
        // drew at all.
        qv::DrawMemImgBox(&other, nullptr, 0xFFFFFFFF);
        qv::DrawMemImgBoxFrame(&other, 0, 0, 4, 4, 0xFFFFFFFF);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) EXPECT_EQ(qv::GetMemImgPixel(&other, x, y), 7u) << k.kind;
        }
        qv::ReleaseMemImg(&other);
    }
    qv::DrawMemImgBox(&image, nullptr, 0xFFFF);  // an uninitialised image is no image
}

// The stepping: the minor coordinate of pixel k is floor(k × minor ÷ major)
// from the start, and the end point is never drawn. Additive blending counts
// how often each pixel is drawn.
TEST_F(Primitives, LinesStepFromTheStartAndLeaveTheEndOut) {
    // Each case lists the pixels drawn once; every other pixel must stay 0. Worked: (0,0) to (6,3)
    // has major 6 and minor 3, so pixel k sits at y = floor(3k / 6), giving 0, 0, 1, 1, 2, 2. The
    // reversed line steps down from (6,3) the same way, so the two lines cover different pixels.
    const struct {
        int x1, y1, x2, y2;
        std::vector<std::pair<int, int>> pixels;
    } cases[] = {
        {0, 0, 10, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}}},
        {5, 5, 5, 5, {}},
        {10, 1, 7, 1, {{10, 1}, {9, 1}, {8, 1}}},
        {2, 0, 2, 4, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
        {3, 4, 3, 1, {{3, 4}, {3, 3}, {3, 2}}},
        {0, 0, 6, 3, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {6, 3, 0, 0, {{6, 3}, {5, 3}, {4, 2}, {3, 2}, {2, 1}, {1, 1}}},
        {1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}}},
        {0, 0, 2, 7, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {1, 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
        qv::ReleaseMemImg(&image);
        Make(16, 12, 0, 0);
        Blend(2, 255);
        qv::DrawMemImgLine(&image, c.x1, c.y1, c.x2, c.y2, 0x0001);
        const std::set<std::pair<int, int>> expected(c.pixels.begin(), c.pixels.end());
        for (int y = 0; y < 12; ++y) {
            // count gives 0 or 1, matching a pixel value under the additive unit colour; a pixel
            // drawn twice would read 2.
            for (int x = 0; x < 16; ++x) ASSERT_EQ(At(x, y), expected.count({x, y})) << x << "," << y;
        }
    }
}

// Ends outside the draw area move onto its edges: the start onto the first
// pixel inside, the end onto the first pixel outside.
TEST_F(Primitives, LinesAreClippedOntoTheDrawAreaEdges) {
    // Worked: (20,5) to (0,5) in an area with x in [2, 8) starts at x = 7, the last pixel inside,
    // and ends at x = 1, the first outside, so 7 down to 2 are drawn. (4,-30) to (4,3) starts at y
    // = 2 and ends before 3, which is one pixel.
    const struct {
        int x1, y1, x2, y2;
        std::vector<std::pair<int, int>> pixels;
    } cases[] = {
        {0, 5, 20, 5, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}},
        {20, 5, 0, 5, {{7, 5}, {6, 5}, {5, 5}, {4, 5}, {3, 5}, {2, 5}}},
        {0, 0, 10, 10, {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
        {4, -30, 4, 3, {{4, 2}}},
        {0, 0, 10, 0, {}},   // the row lies above the area
        {9, 2, 9, 7, {}},    // the column lies right of it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
        qv::ReleaseMemImg(&image);
        Make(10, 10, 1, 0);
        SetArea(2, 2, 8, 8);
        Blend(2, 255);
        qv::DrawMemImgLine(&image, c.x1, c.y1, c.x2, c.y2, 0x000001);
        const std::set<std::pair<int, int>> expected(c.pixels.begin(), c.pixels.end());
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) ASSERT_EQ(At(x, y), expected.count({x, y})) << x << "," << y;
        }
    }
}

// Lines anywhere, however far out, never touch a pixel outside the draw area
// and never draw a pixel twice.
TEST_F(Primitives, RandomAndHugeLinesStayInsideTheDrawAreaAndDrawEachPixelOnce) {
    // A fixed seed draws the same 3000 lines on every run, so a failing line shown by SCOPED_TRACE
    // can be replayed.
    std::mt19937 random(12);
    // Extremes, neighbours of zero and points inside the area. Every third line takes all four of
    // its coordinates from this list; the others come from [-10, 30], around the 20 × 16 image.
    const int far[] = {INT_MIN, INT_MIN + 1, -100000, -1, 0, 7, 13, 100000, INT_MAX - 1, INT_MAX};
    for (int i = 0; i < 3000; ++i) {
        const auto coordinate = [&] {
            return i % 3 == 0 ? far[random() % 10] : int(random() % 41) - 10;
        };
        const int x1 = coordinate(), y1 = coordinate(), x2 = coordinate(), y2 = coordinate();
        SCOPED_TRACE(testing::Message() << x1 << "," << y1 << " - " << x2 << "," << y2);
        qv::ReleaseMemImg(&image);
        Make(20, 16, 0, 0);
        SetArea(3, 2, 15, 13);
        Blend(2, 255);
        qv::DrawMemImgLine(&image, x1, y1, x2, y2, 0x0001);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 20; ++x) {
                const bool inArea = x >= 3 && x < 15 && y >= 2 && y < 13;
                // A pixel may hold at most 1 inside the area, so no pixel is drawn twice, and must
                // stay 0 outside it.
                ASSERT_LE(At(x, y), inArea ? 1u : 0u) << x << "," << y;
            }
        }
    }
}

TEST_F(Primitives, LineListsDrawEachLineWithItsOwnColour) {
    Make(8, 4, 0, 0);
    // The first line ends at x = 8, the image width, so with its end left out it still covers all
    // of row 0. The third line has no length and draws nothing, so row 3 stays 0. With the state
    // SetUp left, each colour lands unchanged.
    const qv::MemImgLine lines[] = {{0, 0, 8, 0, 0x1111}, {0, 2, 3, 2, 0x2222}, {6, 3, 6, 3, 0x3333}};
    qv::DrawMemImgLines(&image, lines, 3);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(At(x, 0), 0x1111u);
        EXPECT_EQ(At(x, 2), x < 3 ? 0x2222u : 0u);
        EXPECT_EQ(At(x, 3), 0u);
    }
}

// A pixel is drawn only inside the draw area, right and bottom exclusive.
TEST_F(Primitives, PixelsAreDrawnOnlyInsideTheDrawArea) {
    // (8,5) and (5,8) lie on the exclusive right and bottom edges. The int extremes check that
    // far-off coordinates are refused too.
    const struct {
        int x, y;
        bool drawn;
    } cases[] = {{2, 2, true}, {7, 7, true}, {8, 5, false}, {5, 8, false}, {1, 5, false}, {5, 1, false},
                 {INT_MIN, 0, false}, {INT_MAX, INT_MAX, false}};
    for (const auto& c : cases) {
        qv::ReleaseMemImg(&image);
        Make(10, 10, 0, 0x1234);
        SetArea(2, 2, 8, 8);
        qv::DrawMemImgPixel(&image, c.x, c.y, 0xFFFF);
        int changed = 0;
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) changed += At(x, y) != 0x1234u;
        }
        EXPECT_EQ(changed, c.drawn ? 1 : 0) << c.x << "," << c.y;
        if (c.drawn) {
            EXPECT_EQ(At(c.x, c.y), 0xFFFFu);
        }
    }
}

// Pixels, lines, frames and circles blend exactly as boxes do.
TEST_F(Primitives, EveryPrimitiveSharesTheBoxArithmetic) {
    // Each case first draws a 1 × 1 box at (1,1) to get the reference value, then draws that pixel
    // with each other primitive on a fresh image. The parameters and scales here are ones the box
    // test does not cover.
    const struct {
        int kind, mode, param;
        uint32_t scale, dest, color;
    } cases[] = {
        {0, 1, 128, 0xFFFFFF, 0x1234, 0xF81F},
        {0, 1, 200, 0x80C0FF, 0x0000, 0x07E0},
        {0, 2, 255, 0xFFFFFF, 0x0020, 0x0020},
        {0, 3, 77, 0xFFFFFF, 0xFFFF, 0x8410},
        {0, 4, 0, 0xFFFFFF, 0x8410, 0xFFFF},
        {0, 10, 99, 0xFFFFFF, 0x4321, 0x1234},
        {0, 11, 180, 0xFFFFFF, 0x8410, 0xFFFF},
        {1, 1, 100, 0xFFFFFF, 0xFFFFFF, 0x000000},
        {1, 2, 128, 0xFF8040, 0x102030, 0xFF00FF},
        {1, 3, 255, 0xFFFFFF, 0xFFFFFF, 0x808080},
        {1, 4, 0, 0xFFFFFF, 0xFFFFFF, 0x808080},
        {1, 11, 37, 0xFFFFFF, 0x8090A0, 0x406080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " mode " << c.mode << " param " << c.param);
        // Blend and scale are set before Make here, so the (0,0) check also shows that the fill
        // keeps dest under every mode.
        Blend(c.mode, c.param);
        qv::Draw().colorScale = c.scale;
        qv::ReleaseMemImg(&image);
        Make(3, 3, c.kind, c.dest);
        const PixelRect box{1, 1, 2, 2};
        qv::DrawMemImgBox(&image, &box, c.color);
        const uint32_t expected = At(1, 1);
        // The line to (2,1) leaves its end out, and the frame from (1,1) to (2,2) has one border
        // pixel, so both touch only (1,1).
        const std::pair<const char*, void (*)(MemImg*, uint32_t)> shapes[] = {
            {"pixel", [](MemImg* m, uint32_t color) { qv::DrawMemImgPixel(m, 1, 1, color); }},
            {"line", [](MemImg* m, uint32_t color) { qv::DrawMemImgLine(m, 1, 1, 2, 1, color); }},
            {"frame", [](MemImg* m, uint32_t color) { qv::DrawMemImgBoxFrame(m, 1, 1, 2, 2, color); }},
            {"circle", [](MemImg* m, uint32_t color) { qv::DrawMemImgCircle(m, 1, 1, 0, color, true); }},
        };
        for (const auto& [what, draw] : shapes) {
            qv::ReleaseMemImg(&image);
            Make(3, 3, c.kind, c.dest);
            draw(&image, c.color);
            EXPECT_EQ(At(1, 1), expected) << what;
            EXPECT_EQ(At(0, 0), c.dest) << what;
        }
    }
}

// Points take their raw colours as they are: no blending, no colour scale.
TEST_F(Primitives, PointsStoreTheirRawColoursInsideTheDrawArea) {
    // The colour scale and additive blending are set so that any blending or scaling would change
    // the stored colours.
    Make(6, 6, 1, 0x101010);
    SetArea(1, 1, 5, 5);
    Blend(2, 128);
    qv::Draw().colorScale = 0x808080;
    // (5,1) lies on the exclusive right edge, (0,0) is left of and above the area, and (-7,
    // INT_MAX) is far outside. Only the first two points may be written.
    const qv::MemImgPoint points[] = {{1, 1, 0xABCDEF}, {4, 4, 0x123456}, {5, 1, 0xFFFFFF}, {0, 0, 0xFFFFFF},
                                      {-7, INT_MAX, 0xFFFFFF}};
    qv::DrawMemImgPoints(&image, points, 5);
    EXPECT_EQ(At(1, 1), 0xABCDEFu);
    EXPECT_EQ(At(4, 4), 0x123456u);
    EXPECT_EQ(At(5, 1), 0x101010u);
    EXPECT_EQ(At(0, 0), 0x101010u);
}

}  // namespace
