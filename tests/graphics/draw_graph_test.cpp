// Drawing graphics: handles checked before anything is drawn, whole and part
// draws clipped to the draw area, float positions, stretched, mirrored,
// rotated and quadrilateral draws against the plain draw they equal, cells
// and sub-graphics that show only their own rectangle, drawable graphics as
// targets, loading and drawing in one call, and a game-like frame against a
// picture computed from the scalar blend formulas.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "QvLib.h"
#include "core/handles.h"
#include "draw_fixture.h"
#include "graphics/draw_calls.h"
#include "graphics/handle_tables.h"
#include "image_fixtures.h"
#include "render/blend_pixel.h"
#include "render/draw_state.h"

namespace {

using drawtest::Area;
using drawtest::MakeGraph;
using drawtest::Picture;
using drawtest::Read;
using drawtest::Write;
using qv::PixelRect;

// Every pixel different, none of them the transparent black.
uint32_t Pattern565(int x, int y) {
    // Red comes from x, green from y and blue from x + y. Because 3 and 5 are odd, red differs for
    // each x below 32 and green for each y below 64. Green is never zero for y below 12. For
    // example, (0, 0) gives 1<<11 | 2<<5 = 0x0840.
    return uint32_t(((x * 3 + 1) & 31) << 11 | ((y * 5 + 2) & 63) << 5 | ((x + y) & 31));
}

// Adds a small screen and a patterned source graphic, kept with its raw pixels, for exact
// comparisons.
class DrawGraph : public drawtest::DrawTest {
protected:
    // A 64 × 48 back buffer with a pattern source of 16 × 12.
    void StartSmall() {
        Start(64, 48);
        // Drawing goes to the back buffer, which Drawn reads back.
        ASSERT_EQ(SetTargetScreen(-2), 0);
        source = MakeGraph(16, 12, Pattern565);
        // The source's raw pixels are what each drawn pixel is checked against.
        sourcePixels = Read(source);
    }
    // The back buffer after running draw on a cleared screen.
    Picture Drawn(const std::function<void()>& draw) {
        // Clearing first makes two results depend only on their draws, so they can be compared
        // whole.
        ClearScreen();
        draw();
        return Read(-2);
    }

    // -1 until StartSmall makes the graphic.
    int source = -1;
    Picture sourcePixels;
};

using DrawCall = std::function<int(int graph)>;
// Built once. Each entry draws a given handle with arguments that put some of a 16 × 12 graphic on
// the 64 × 48 screen, so a successful call leaves a mark.
const std::vector<std::pair<const char*, DrawCall>>& GraphicDraws() {
    static const std::vector<std::pair<const char*, DrawCall>> calls = {
        {"DrawGraphAt", [](int g) { return DrawGraphAt(3, 4, g, 0); }},
        {"DrawGraphAtF", [](int g) { return DrawGraphAtF(3.5f, 4.5f, g, 1); }},
        {"DrawGraphPart", [](int g) { return DrawGraphPart(3, 4, 1, 1, 5, 5, g, 0, 0); }},
        {"DrawGraphPart mirrored", [](int g) { return DrawGraphPart(3, 4, 1, 1, 5, 5, g, 0, 1); }},
        {"DrawGraphStretched", [](int g) { return DrawGraphStretched(0, 0, 40, 30, g, 0); }},
        {"DrawGraphStretchedF", [](int g) { return DrawGraphStretchedF(0, 0, 40.5f, 30.5f, g, 0); }},
        {"DrawGraphMirrored", [](int g) { return DrawGraphMirrored(3, 4, g, 0); }},
        {"DrawGraphRotated", [](int g) { return DrawGraphRotated(20, 20, 1.5, 0.7, g, 0, 1); }},
        {"DrawGraphRotatedAbout", [](int g) { return DrawGraphRotatedAbout(20, 20, 2, 3, 1.5, 0.7, g, 0, 0); }},
        {"DrawGraphQuad", [](int g) { return DrawGraphQuad(0, 0, 30, 2, 28, 25, 1, 30, g, 0); }},
    };
    return calls;
}

TEST_F(DrawGraph, InvalidOrStaleHandlesGiveMinusOneAndDrawNothing) {
    StartSmall();
    const int stale = MakeGraph(4, 4, Pattern565);
    ASSERT_EQ(DeleteGraph(stale), 0);
    // The same check and slot as source under the sound kind, so only the handle kind is wrong.
    const int foreign = qv::MakeHandle(qv::kSoundKind.kind, qv::HandleCheckOf(source), qv::HandleSlotOf(source));
    SetClipArea(1, 1, 60, 40);
    const Picture before = Read(-2);
    for (const auto& [name, call] : GraphicDraws()) {
        // Each of these handles must be refused with -1.
        for (int graph : {-1, 0, 12345, INT_MAX, stale, foreign}) {
            EXPECT_EQ(call(graph), -1) << name << " with " << graph;
            // A refused draw leaves the draw area as it was, even for the calls that narrow it
            // while drawing.
            EXPECT_EQ(Area(), (PixelRect{1, 1, 60, 40})) << name << " with " << graph;
        }
        // The live source succeeds through the same call, so the refusals above come from the
        // handle alone.
        EXPECT_EQ(call(source), 0) << name;
        // Clearing after each successful draw brings the screen back to the snapshot compared at
        // the end.
        ClearScreen();
    }
    // The screen is unchanged after all calls, so no refused call drew a pixel.
    EXPECT_EQ(Read(-2), before);
}

TEST_F(DrawGraph, NonFiniteScaleOrAngleIsRefused) {
    StartSmall();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const Picture before = Read(-2);
    for (double bad : {nan, inf, -inf}) {
        // A NaN or infinite scale or angle makes both rotated draws return -1 before drawing.
        EXPECT_EQ(DrawGraphRotated(20, 20, bad, 0.5, source, 0, 0), -1);
        EXPECT_EQ(DrawGraphRotated(20, 20, 1.0, bad, source, 0, 0), -1);
        EXPECT_EQ(DrawGraphRotatedAbout(20, 20, 1, 1, bad, 0.5, source, 0, 0), -1);
        EXPECT_EQ(DrawGraphRotatedAbout(20, 20, 1, 1, 1.0, bad, source, 0, 0), -1);
    }
    EXPECT_EQ(Read(-2), before);
}

// A whole graphic lands pixel for pixel where it fits the draw area; the
// border outside the area stays as it was, whatever the position.
TEST_F(DrawGraph, DrawGraphAtCopiesOnlyWhatLiesInsideTheDrawArea) {
    StartSmall();
    const PixelRect area{5, 6, 50, 40};
    const struct {
        int x, y;
    } places[] = {{10, 10}, {-3, -4}, {45, 35}, {0, 0}, {1000, 10}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MIN},
                  {-16, 10}, {50, 40}};
    for (const auto& p : places) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        ClearScreen();
        SetClipArea(area.left, area.top, area.right, area.bottom);
        const Picture before = Read(-2);
        ASSERT_EQ(DrawGraphAt(p.x, p.y, source, 0), 0);
        const Picture after = Read(-2);
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                // The offsets are taken in 64 bits so that positions such as INT_MIN do not
                // overflow in the expectation itself.
                const int64_t u = int64_t(x) - p.x, v = int64_t(y) - p.y;
                const bool inArea = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
                const bool covered = u >= 0 && u < 16 && v >= 0 && v < 12;
                // Example: at place (-3, -4), screen pixel (5, 6) lies in the area and maps to
                // source (8, 10). Pixels outside the area keep their old value.
                const uint32_t want = inArea && covered ? sourcePixels.at(int(u), int(v)) : before.at(x, y);
                ASSERT_EQ(after.at(x, y), want) << x << "," << y;
            }
        }
    }
}

TEST_F(DrawGraph, FloatPositionsAreTruncatedTowardZero) {
    StartSmall();
    const struct {
        float x, y;
        int ix, iy;
    } cases[] = {{2.9f, 3.9f, 2, 3}, {-2.9f, -0.5f, -2, 0}, {10.0f, -7.99f, 10, -7}, {1e20f, 5.0f, INT_MAX, 5},
                 {-1e20f, 5.0f, INT_MIN, 5}, {std::nanf(""), 4.2f, 0, 4}};
    for (const auto& c : cases) {
        // Drawing at the float position must match drawing at the truncated integer position.
        const Picture floats = Drawn([&] { EXPECT_EQ(DrawGraphAtF(c.x, c.y, source, 0), 0); });
        const Picture ints = Drawn([&] { EXPECT_EQ(DrawGraphAt(c.ix, c.iy, source, 0), 0); });
        EXPECT_EQ(floats, ints) << c.x << "," << c.y;
        const Picture stretched =
            Drawn([&] { EXPECT_EQ(DrawGraphStretchedF(c.x, c.y, c.x + 16.0f, c.y + 12.0f, source, 0), 0); });
        // For ±1e20 the integer bounds would not fit in an int, so only the float draw runs.
        if (std::abs(c.x) < 1000) {
            const Picture stretchedInts = Drawn([&] {
                // Both corners are truncated as the float draw would truncate them.
                DrawGraphStretched(c.ix, c.iy, int(std::trunc(c.x + 16.0f)), int(std::trunc(c.y + 12.0f)), source, 0);
            });
            EXPECT_EQ(stretched, stretchedInts) << c.x << "," << c.y;
        }
    }
}

// A part is drawn through the intersection of its rectangle and the draw
// area, showing only the graphic's own pixels; the area is back afterwards.
TEST_F(DrawGraph, DrawGraphPartDrawsOnlyThePartInsideTheDrawArea) {
    StartSmall();
    // The area stays the same for every part, mirrored or not.
    const PixelRect area{5, 5, 60, 40};
    const struct {
        int x, y, sx, sy, w, h;
    } parts[] = {
        {10, 10, 2, 3, 5, 4},        // inside
        {10, 10, 4, 2, 100, 100},    // reaching past the graphic
        {0, 0, 0, 0, 20, 20},        // past the area's top-left
        {58, 38, 0, 0, 16, 12},      // past its bottom-right
        {10, 10, -3, -2, 8, 8},      // starting before the graphic
        {10, 10, 0, 0, 0, 5},        // no width
        {10, 10, 0, 0, -5, 5},       // negative width: nothing, not the swapped rectangle
        {10, 10, 0, 0, 5, -5},
        {INT_MAX - 2, 10, 0, 0, INT_MAX, 5},
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    };
    for (int mirror : {0, 1}) {
        for (const auto& p : parts) {
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y << " from " << p.sx << "," << p.sy << " size " << p.w
                                            << "x" << p.h << (mirror ? " mirrored" : ""));
            ClearScreen();
            SetClipArea(area.left, area.top, area.right, area.bottom);
            const Picture before = Read(-2);
            ASSERT_EQ(DrawGraphPart(p.x, p.y, p.sx, p.sy, p.w, p.h, source, 0, mirror), 0);
            // The call narrows the area while drawing and puts it back exactly afterwards.
            EXPECT_EQ(Area(), area);
            EXPECT_FALSE(qv::Draw().areaEmpty);
            const Picture after = Read(-2);
            for (int y = 0; y < 48; ++y) {
                for (int x = 0; x < 64; ++x) {
                    const int64_t dx = int64_t(x) - p.x, dy = int64_t(y) - p.y;
                    // A part with zero or negative width or height covers no pixel, so nothing is
                    // drawn.
                    const bool inPart = dx >= 0 && dx < p.w && dy >= 0 && dy < p.h;
                    const bool inArea = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
                    // Mirrored, the part's columns run backwards. For the first part, dx = 0 reads
                    // u = 2 + 5 - 1 = 6.
                    const int64_t u = mirror ? int64_t(p.sx) + p.w - 1 - dx : p.sx + dx, v = p.sy + dy;
                    // Parts reaching past the graphic, or starting before it, show only the
                    // graphic's own pixels.
                    const bool onGraphic = u >= 0 && u < 16 && v >= 0 && v < 12;
                    const uint32_t want =
                        inPart && inArea && onGraphic ? sourcePixels.at(int(u), int(v)) : before.at(x, y);
                    ASSERT_EQ(after.at(x, y), want) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(DrawGraph, DrawGraphPartRestoresAnEmptyAreaToo) {
    StartSmall();
    SetClipArea(10, 10, 10, 30);
    // The area is empty, so the part draws nothing.
    EXPECT_EQ(DrawGraphPart(0, 0, 0, 0, 5, 5, source, 0, 1), 0);
    // Even an empty area is put back after the part draw, and it is still marked empty.
    EXPECT_EQ(Area(), (PixelRect{10, 10, 10, 30}));
    EXPECT_TRUE(qv::Draw().areaEmpty);
}

TEST_F(DrawGraph, MirroredAndStretchedDrawsMatchThePlainDrawTheyEqual) {
    StartSmall();
    const Picture plain = Drawn([&] { DrawGraphAt(7, 5, source, 0); });
    // 7..23 by 5..17 is exactly 16 × 12, the graphic's own size.
    EXPECT_EQ(Drawn([&] { DrawGraphStretched(7, 5, 23, 17, source, 0); }), plain) << "stretched to its own size";
    // With pivot (3, 4) placed at (10, 9), the top-left corner lands at (7, 5), the plain draw's
    // position.
    EXPECT_EQ(Drawn([&] { DrawGraphRotatedAbout(10, 9, 3, 4, 1.0, 0.0, source, 0, 0); }), plain)
        << "turned about a pixel by nothing";

    const Picture mirrored = Drawn([&] { DrawGraphMirrored(7, 5, source, 0); });
    for (int v = 0; v < 12; ++v) {
        // Column u lands at 7 + 15 - u, so the graphic's first column ends up at the right edge.
        for (int u = 0; u < 16; ++u) ASSERT_EQ(mirrored.at(7 + 15 - u, 5 + v), sourcePixels.at(u, v)) << u << "," << v;
    }
    // Giving the right edge before the left flips the stretch horizontally.
    EXPECT_EQ(Drawn([&] { DrawGraphStretched(23, 5, 7, 17, source, 0); }), mirrored) << "right edge first mirrors";
    // Mirroring the span 7..23 about the pivot's x of 10 gives -3..13, the span of the plain
    // mirrored draw at 10 + 3 - 16.
    EXPECT_EQ(Drawn([&] { DrawGraphRotatedAbout(10, 9, 3, 4, 1.0, 0.0, source, 0, 1); }),
              Drawn([&] { DrawGraphMirrored(10 + 3 - 16, 5, source, 0); }))
        << "mirrored about the pivot";

    const Picture doubled = Drawn([&] { DrawGraphStretched(2, 3, 34, 27, source, 0); });
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 32; ++x) {
            // At double scale, each source pixel covers a 2 × 2 block.
            ASSERT_EQ(doubled.at(2 + x, 3 + y), sourcePixels.at(x / 2, y / 2)) << x << "," << y;
        }
    }
    // Scale 2 about pivot (4, 3) at (10, 9) puts the top-left at 10 - 8 = 2 and 9 - 6 = 3, as in
    // the stretch.
    EXPECT_EQ(Drawn([&] { DrawGraphRotatedAbout(10, 9, 4, 3, 2.0, 0.0, source, 0, 0); }), doubled)
        << "scaled about a pixel without turning";
}

TEST_F(DrawGraph, TurningAboutAPixelPutsThatPixelOnThePosition) {
    StartSmall();
    // Pivot at the centre: the same as turning about the centre.
    for (int mirror : {0, 1}) {
        // Pivot (8, 6) is the centre of the 16 × 12 graphic, so the two calls must agree, mirrored
        // or not.
        EXPECT_EQ(Drawn([&] { DrawGraphRotatedAbout(30, 22, 8, 6, 1.3, 0.6, source, 0, mirror); }),
                  Drawn([&] { DrawGraphRotated(30, 22, 1.3, 0.6, source, 0, mirror); }))
            << mirror;
    }
    // A quarter turn about the top-left corner: (dx, dy) goes to (-dy, dx).
    const Picture turned = Drawn([&] { DrawGraphRotatedAbout(30, 10, 0, 0, 1.0, std::numbers::pi / 2, source, 0, 0); });
    for (int v = 0; v < 12; ++v) {
        // Source (u, v) lands at (29 - v, 10 + u), so the top-left pixel goes to (29, 10) and rows
        // become columns to the left of x = 30.
        for (int u = 0; u < 16; ++u) ASSERT_EQ(turned.at(30 - 1 - v, 10 + u), sourcePixels.at(u, v)) << u << "," << v;
    }
}

TEST_F(DrawGraph, AQuadrilateralOfTheGraphicsOwnRectangleIsThePlainDraw) {
    StartSmall();
    // These four corners are the 16 × 12 rectangle with its top-left at (9, 4), listed clockwise
    // from that corner.
    EXPECT_EQ(Drawn([&] { DrawGraphQuad(9, 4, 25, 4, 25, 16, 9, 16, source, 0); }),
              Drawn([&] { DrawGraphAt(9, 4, source, 0); }));
}

// A sub-graphic shares its parent's store; drawing it shows its rectangle
// and nothing of the pixels around it, keyed or not, whole or in part.
TEST_F(DrawGraph, SubGraphicsDrawOnlyTheirOwnRectangle) {
    StartSmall();
    // Black (the transparent colour) in the cell's first column.
    const int parent = MakeGraph(16, 12, [](int x, int y) { return x == 4 ? 0u : Pattern565(x, y); });
    const Picture parentPixels = Read(parent);
    // A 6 × 5 rectangle of the parent starting at (4, 2).
    const int cell = CreateSubGraph(4, 2, 6, 5, parent);
    ASSERT_NE(cell, -1);
    for (int transparent : {0, 1}) {
        const Picture whole = Drawn([&] { DrawGraphAt(0, 0, cell, transparent); });
        // The part asks for 30 × 30 but must stop at the cell's own 6 × 5.
        const Picture part = Drawn([&] { DrawGraphPart(0, 0, 0, 0, 30, 30, cell, transparent, 0); });
        const Picture mirrored = Drawn([&] { DrawGraphMirrored(0, 0, cell, transparent); });
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                const bool inCell = x < 6 && y < 5;
                // The cleared screen reads 0 here, so the black column gives the same result
                // whether it is keyed or drawn.
                const uint32_t own = inCell ? parentPixels.at(4 + x, 2 + y) : 0;
                // The mirrored cell reads its own columns backwards, 5 - x, and never the parent's
                // pixels beyond them.
                const uint32_t flipped = inCell ? parentPixels.at(4 + 5 - x, 2 + y) : 0;
                ASSERT_EQ(whole.at(x, y), own) << x << "," << y << " transparent " << transparent;
                ASSERT_EQ(part.at(x, y), own) << x << "," << y;
                ASSERT_EQ(mirrored.at(x, y), flipped) << x << "," << y;
            }
        }
    }
}

TEST_F(DrawGraph, DrawingIntoADrawableGraphicStaysInsideIt) {
    StartSmall();
    const int target = drawtest::MakeTarget(20, 10);
    const Picture screen = Read(-2);
    ASSERT_EQ(SetTargetScreen(target), 0);
    ClearScreen();
    // At (-2, -3), the graphic's pixel (2, 3) lands on the target's top-left corner.
    ASSERT_EQ(DrawGraphAt(-2, -3, source, 0), 0);
    EXPECT_EQ(Read(-2), screen);
    const Picture drawn = Read(target);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool covered = x + 2 < 16 && y + 3 < 12;
            // Target pixels the source does not reach keep the cleared value, 0.
            ASSERT_EQ(drawn.at(x, y), covered ? sourcePixels.at(x + 2, y + 3) : 0u) << x << "," << y;
        }
    }
    // The graphic draws like any other afterwards.
    ASSERT_EQ(SetTargetScreen(-2), 0);
    ASSERT_EQ(DrawGraphAt(30, 30, target, 0), 0);
    // The target drawn at (30, 30) puts its pixel (1, 2), copied from source (3, 5), at (31, 32).
    EXPECT_EQ(Read(-2).at(31, 32), sourcePixels.at(3, 5));
}

TEST_F(DrawGraph, LoadAndDrawGraphDrawsTheFileAndKeepsNoGraphic) {
    StartSmall();
    imgtest::PngPicture png;
    png.width = 3;
    png.height = 2;
    // Rows of RGB triplets: red, black and green on top, and blue, white and black below.
    png.rows = {{255, 0, 0, 0, 0, 0, 0, 255, 0}, {0, 0, 255, 255, 255, 255, 0, 0, 0}};
    imgtest::WriteBytes("pic.png", imgtest::EncodePng(png));
    // The handle count before the call shows that the loaded graphic is released afterwards.
    const int live = qv::g_graphHandles.Count();
    const uint32_t marker = 0x1234;
    // A marker fills the screen so that skipped pixels can be told apart.
    Write(-2, [&](int, int) { return marker; });

    EXPECT_EQ(LoadAndDrawGraph(4, 5, "pic.png", 1), 0);
    EXPECT_EQ(qv::g_graphHandles.Count(), live);
    const Picture p = Read(-2);
    EXPECT_EQ(p.at(4, 5), MakeColor(255, 0, 0));
    // With the transparent flag set, black pixels leave the marker in place.
    EXPECT_EQ(p.at(5, 5), marker) << "black is transparent";
    EXPECT_EQ(p.at(6, 5), MakeColor(0, 255, 0));
    EXPECT_EQ(p.at(4, 6), MakeColor(0, 0, 255));
    EXPECT_EQ(p.at(5, 6), MakeColor(255, 255, 255));
    // (7, 5) lies past the 3-pixel width, so it is untouched.
    EXPECT_EQ(p.at(7, 5), marker);

    // A missing file gives -1 and draws nothing.
    EXPECT_EQ(LoadAndDrawGraph(0, 0, "missing.png", 0), -1);
    EXPECT_EQ(Read(-2), p);
}

// ---------------------------------------------------------------------------
// A game-like frame against the scalar blend formulas
// ---------------------------------------------------------------------------

// What one draw of the frame does, for the reference.
struct FrameDraw {
    int graph;
    int x, y;
    bool transparent;
    int mode, param;
    // Packed as 0x00RRGGBB, split into channels for SetDrawColorScale.
    uint32_t scale;  // 0x00RRGGBB
};

// The reference: every source pixel blended into the picture one by one
// with the plain per-pixel formulas, inside the area.
void ReferenceDraw(Picture& dest, const Picture& src, const FrameDraw& d, const qv::BlendPixelSetup& base,
                   const PixelRect& area) {
    // Starts from the depth-wide settings and overrides those that change per draw.
    qv::BlendPixelSetup setup = base;
    setup.mode = d.mode;
    setup.param = d.param;
    setup.colorScale = d.scale;
    setup.transparent = d.transparent;
    for (int v = 0; v < src.height; ++v) {
        for (int u = 0; u < src.width; ++u) {
            const int x = d.x + u, y = d.y + v;
            // Pixels outside the area are skipped, just as the draw area clips the real draw.
            if (x < area.left || x >= area.right || y < area.top || y >= area.bottom) continue;
            dest.at(x, y) = qv::BlendPixel(setup, dest.at(x, y), src.at(u, v), 0);
        }
    }
}

// A background, a keyed sprite half off the left edge, an alpha sprite
// drawn translucent, an additive glow off the bottom-right corner, a
// colour-scaled fade and a white band across: the calls a scene makes, in
// 16 and 32 bits.
TEST_F(DrawGraph, AGameLikeFrameMatchesTheScalarFormulas) {
    for (int bits : {16, 32}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        EndEngine();
        qvtest::UseFreshHeadlessEngine();
        Start(96, 64, bits);
        ASSERT_EQ(SetTargetScreen(-2), 0);
        const bool is565 = bits == 16;
        // Packs raw pixels the way each store does: 5-6-5 with the low bits dropped at 16 bits,
        // for example 200 >> 3 = 25, or 8-8-8 at 32 bits.
        auto rgb = [&](int r, int g, int b) {
            return is565 ? uint32_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)) : uint32_t(r << 16 | g << 8 | b);
        };
        const int background =
            MakeGraph(96, 64, [&](int x, int y) { return rgb(x * 2 + 40, y * 3 + 20, (x * y) & 255); });
        // The key is the store's own raw value for black.
        qv::MemImg view;
        // A 1 × 1 black graphic is viewed only to read the store's transparent value, and the view
        // is released right after.
        const int probe = MakeGraph(1, 1, [](int, int) { return 0u; });
        ASSERT_TRUE(qv::MakeGraphView(probe, &view));
        const uint32_t key = view.body->transparentColor;
        qv::ReleaseMemImg(&view);
        const int keyed = MakeGraph(20, 16, [&](int x, int y) {
            const int dx = x - 10, dy = y - 8;
            // Pixels farther than √50 from (10, 8) take the key, so only a disc is drawn.
            return dx * dx + dy * dy > 50 ? key : rgb(200, 40 + x * 8, 30 + y * 10);
        });
        // Alpha from 0 to 255 across, colour down.
        const int alpha = MakeGraph(
            24, 20,
            [&](int x, int y) {
                // Alpha runs from 0 in the first column to 255 in the last, with x·11 in between
                // (at most 242).
                const uint32_t a = x == 0 ? 0 : x == 23 ? 255 : uint32_t(x * 11);
                // Alpha sits just above the colour bits: bit 16 for 5-6-5 and bit 24 for 8-8-8.
                return is565 ? a << 16 | rgb(250, y * 12, 90) : a << 24 | rgb(250, y * 12, 90);
            },
            true);
        const int glow = MakeGraph(16, 16, [&](int x, int y) {
            const int d = std::abs(x - 8) + std::abs(y - 8);
            // A diamond of Manhattan radius 7 is drawn and the rest is keyed. At d = 7 the
            // channels are still 45 and 40, not negative.
            return d > 7 ? key : rgb(255 - d * 30, 180 - d * 20, 60);
        });
        const uint32_t white = MakeColor(255, 255, 255);
        const FrameDraw draws[] = {
            {background, 0, 0, false, 0, 0, 0xFFFFFF},
            {keyed, -5, 30, true, 0, 0, 0xFFFFFF},
            {alpha, 40, 8, true, 1, 200, 0xFFFFFF},
            {glow, 85, 52, true, 2, 180, 0xFFFFFF},
            {keyed, 10, 6, true, 1, 90, 0x80C840},
            {background, 0, 0, false, 0, 0, 0x646464},  // the fade, through a part of the screen
        };
        // 30 × 20 matches the part size passed for the fade below.
        const PixelRect fadeArea{50, 30, 80, 50};

        qv::BlendPixelSetup base;
        // The store kind is chosen by depth, so the reference uses the same pixel format as the
        // screen.
        base.kind = is565 ? 0 : 1;
        Picture expected = Read(-2);
        for (const FrameDraw& d : draws) {
            // The sixth draw is the fade, whose reference is limited to fadeArea.
            const bool fade = &d == &draws[5];
            // Only the alpha sprite's pixels carry alpha for the formulas.
            base.alphaSource = d.graph == alpha;
            base.transparentColor = key;
            // Each graphic's raw pixels are blended in, in the same order as the real draws.
            ReferenceDraw(expected, Read(d.graph), d, base, fade ? fadeArea : PixelRect{0, 0, 96, 64});
        }
        for (int y = 56; y < 60; ++y) {
            // The band is expected as a plain fill, since blending and scale are reset before it
            // is drawn.
            for (int x = 0; x < 96; ++x) expected.at(x, y) = white;  // the band: a plain fill of its colour
        }

        ClearScreen();
        for (const FrameDraw& d : draws) {
            SetBlendingMode(d.mode, d.param);
            // The packed scale is split back into its three channels.
            SetDrawColorScale(int(d.scale >> 16), int(d.scale >> 8 & 255), int(d.scale & 255));
            if (&d == &draws[5]) {
                const PixelRect& f = fadeArea;
                // The source rectangle equals the destination, so the background's own pixels in
                // fadeArea are drawn over themselves at the faded scale.
                ASSERT_EQ(DrawGraphPart(f.left, f.top, f.left, f.top, 30, 20, d.graph, 0, 0), 0);
            } else {
                ASSERT_EQ(DrawGraphAt(d.x, d.y, d.graph, d.transparent), 0);
            }
        }
        // Blending and scale are reset so the band draws as a plain fill.
        SetBlendingMode(0, 0);
        SetDrawColorScale(255, 255, 255);
        ASSERT_EQ(DrawRectangle(0, 56, 96, 60, white, 1), 0);

        const Picture frame = Read(-2);
        int differing = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 96; ++x) {
                if (frame.at(x, y) == expected.at(x, y)) continue;
                // Only the first five mismatches are reported, to keep failures readable.
                if (++differing <= 5) ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << frame.at(x, y)
                                                    << " instead of " << expected.at(x, y);
            }
        }
        EXPECT_EQ(differing, 0);
        // Guards against a frame that never went past its background.
        EXPECT_NE(frame, Read(background)) << "the frame is more than its background";
    }
}

}  // namespace
