// The draw state and the calls that set it: the initial state, the draw
// area, the draw target and the area rule on a change of target, blending
// and colour scale, the blend graphic, clearing, boxes and presenting.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "QvLib.h"
#include "draw_fixture.h"
#include "graphics/draw_calls.h"
#include "platform/headless/headless.h"
#include "render/display.h"
#include "render/draw_state.h"

namespace {

using drawtest::Area;
using drawtest::Picture;
using drawtest::Read;
using qv::PixelRect;

// Adds nothing to the shared fixture. Each test calls Start to set the screen mode and start the
// engine before it touches the draw state.
class DrawCalls : public drawtest::DrawTest {};

TEST_F(DrawCalls, GraphicsStartWithTheInitialDrawState) {
    Start(320, 200);
    const qv::DrawState& s = qv::Draw();
    // At start the target is -4, the front screen, so drawing goes there until SetTargetScreen
    // picks another target.
    EXPECT_EQ(s.target, -4);
    EXPECT_EQ(s.targetWidth, 320);
    EXPECT_EQ(s.targetHeight, 200);
    // The draw area starts as the whole 320 × 200 target, with right and bottom exclusive.
    EXPECT_EQ(Area(), (PixelRect{0, 0, 320, 200}));
    EXPECT_FALSE(s.areaEmpty);
    // areaF holds the same rectangle as floats, in the order left, top, right, bottom, so index 2
    // is the right edge, 320.
    EXPECT_EQ(s.areaF[2], 320.0f);
    int mode = -1, param = -1, r = 0, g = 0, b = 0;
    GetBlendingMode(&mode, &param);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(param, 0);
    GetDrawColorScale(&r, &g, &b);
    // Each channel is clamped to at most 255, so a sum of 765 means all three are at full scale.
    EXPECT_EQ(r + g + b, 3 * 255);
    EXPECT_EQ(s.blendGraph, -1);
    EXPECT_EQ(s.blendImage, nullptr);
    // Waiting for vertical sync is on until SetVSyncWait turns it off.
    EXPECT_EQ(GetVSyncWait(), 1);
    EXPECT_EQ(s.frameCount, 0u);

    // A second start begins from the same state, whatever the first left.
    SetClipArea(1, 2, 3, 4);
    SetBlendingMode(2, 100);
    SetDrawColorScale(1, 2, 3);
    SetVSyncWait(0);
    // The engine is restarted without a new SetScreenMode. The 320 × 200 area seen afterwards
    // shows that the mode carries over while the draw state is reset.
    EndEngine();
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_EQ(Area(), (PixelRect{0, 0, 320, 200}));
    EXPECT_EQ(qv::Draw().blendMode, 0);
    // colorScale packs the channels as 0x00RRGGBB, so full scale is 0xFFFFFF.
    EXPECT_EQ(qv::Draw().colorScale, 0xFFFFFFu);
    EXPECT_EQ(GetVSyncWait(), 1);
}

TEST_F(DrawCalls, ClipAreaIsPutInOrderAndClampedToTheTarget) {
    Start();
    // -2 is the back buffer of the default 640 × 480 mode, which bounds every case below.
    ASSERT_EQ(SetTargetScreen(-2), 0);
    // stored is the rectangle after the corners are put in order and clamped to the target. empty
    // is set when that rectangle has no width or no height.
    const struct {
        int x1, y1, x2, y2;
        PixelRect stored;
        bool empty;
    } cases[] = {
        {100, 50, 10, 20, {10, 20, 100, 50}, false},
        {-10, -10, 5000, 5000, {0, 0, 640, 480}, false},
        {30, 30, 30, 200, {30, 30, 30, 200}, true},
        {30, 200, 90, 200, {30, 200, 90, 200}, true},
        {700, 500, 800, 600, {640, 480, 640, 480}, true},
        {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, {0, 0, 640, 480}, false},
        {0, 0, 1, 1, {0, 0, 1, 1}, false},
    };
    // Worked cases: (100, 50, 10, 20) swaps to (10, 20, 100, 50). (700, 500, 800, 600) clamps both
    // corners to (640, 480), leaving an empty rectangle. The INT32 extremes swap and clamp to the
    // whole screen.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2);
        // SetClipArea returns 0 even when the result is empty or lies wholly outside the target.
        EXPECT_EQ(SetClipArea(c.x1, c.y1, c.x2, c.y2), 0);
        EXPECT_EQ(Area(), c.stored);
        EXPECT_EQ(qv::Draw().areaEmpty, c.empty);
        // areaF follows every change: index 0 is the left edge and index 3 the bottom edge.
        EXPECT_EQ(qv::Draw().areaF[0], float(c.stored.left));
        EXPECT_EQ(qv::Draw().areaF[3], float(c.stored.bottom));
    }
}

TEST_F(DrawCalls, ClipAreaOfAGraphicTargetIsBoundedByTheGraphic) {
    Start();
    const int target = drawtest::MakeTarget(100, 60);
    ASSERT_EQ(SetTargetScreen(target), 0);
    // A new target of another size gets its whole self, 100 × 60, as the draw area.
    EXPECT_EQ(Area(), (PixelRect{0, 0, 100, 60}));
    SetClipArea(-5, 10, 500, 500);
    // -5 clamps to 0, and 500 clamps to the graphic's width of 100 and height of 60.
    EXPECT_EQ(Area(), (PixelRect{0, 10, 100, 60}));

    // Once the target is gone, the area stays as it was.
    ASSERT_EQ(DeleteGraph(target), 0);
    // With the target graphic deleted, the call still returns 0 but leaves the area untouched.
    EXPECT_EQ(SetClipArea(1, 1, 2, 2), 0);
    EXPECT_EQ(Area(), (PixelRect{0, 10, 100, 60}));
}

TEST_F(DrawCalls, SettersClampTheirValuesAndReadBack) {
    Start();
    // Each channel is clamped into 0..255, so 300 becomes 255 and -5 becomes 0.
    EXPECT_EQ(SetDrawColorScale(300, -5, 128), 0);
    int r = 0, g = 0, b = 0;
    EXPECT_EQ(GetDrawColorScale(&r, &g, &b), 0);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 128);
    // The clamped channels pack as 0xFF, 0x00 and 0x80, which gives 0xFF0080.
    EXPECT_EQ(qv::Draw().colorScale, 0xFF0080u);

    const struct {
        int mode, param, storedParam;
    } blends[] = {{1, 999, 255}, {2, -3, 0}, {3, 77, 77}, {10, 256, 255}, {0, 0, 0}};
    for (const auto& c : blends) {
        EXPECT_EQ(SetBlendingMode(c.mode, c.param), 0);
        int mode = -1, param = -1;
        EXPECT_EQ(GetBlendingMode(&mode, &param), 0);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(param, c.storedParam) << c.param;
    }

    // vsyncWaitOff holds the inverse of the wait setting.
    EXPECT_EQ(SetVSyncWait(0), 0);
    EXPECT_EQ(GetVSyncWait(), 0);
    EXPECT_TRUE(qv::Draw().vsyncWaitOff);
    // Any nonzero value reads back as 1.
    EXPECT_EQ(SetVSyncWait(5), 0);
    EXPECT_EQ(GetVSyncWait(), 1);
}

TEST_F(DrawCalls, WhileTheScreenIsLockedDrawingAndStateCallsDoNothing) {
    Start();
    ASSERT_EQ(SetTargetScreen(-2), 0);
    const int graph = drawtest::MakeGraph(4, 4, [](int, int) { return 0xFFFFu; });
    const Picture before = Read(-2);
    int pitch = 0;
    void* pixels = nullptr;
    // While the front screen is locked, the calls below return 0 but change neither the state nor
    // any pixel.
    ASSERT_EQ(LockGraph(-4, &pitch, &pixels, nullptr), 0);

    EXPECT_EQ(SetTargetScreen(-4), 0);
    // The target stays -2 although the call reported success.
    EXPECT_EQ(qv::Draw().target, -2);
    EXPECT_EQ(SetBlendingMode(1, 10), 0);
    EXPECT_EQ(qv::Draw().blendMode, 0);
    EXPECT_EQ(SetBlendSourceGraph(graph, 1, 1), 0);
    EXPECT_EQ(qv::Draw().blendGraph, -1);
    EXPECT_EQ(ClearScreen(), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    // Even an unknown handle gives 0 rather than -1 during the lock.
    EXPECT_EQ(DrawGraphAt(0, 0, 12345, 0), 0);
    EXPECT_EQ(DrawRectangle(0, 0, 10, 10, 0xFFFF, 1), 0);
    // A file that cannot be loaded also gives 0 during the lock.
    EXPECT_EQ(LoadAndDrawGraph(0, 0, "missing.png", 0), 0);
    ASSERT_EQ(UnlockGraph(-4), 0);
    // The back buffer is compared whole after unlocking, so any stray write during the lock would
    // show.
    EXPECT_EQ(Read(-2), before);
}

// The empty area holds until a non-empty one is set; every drawing call,
// even one with a bad handle, returns 0 and draws nothing meanwhile.
TEST_F(DrawCalls, AnEmptyDrawAreaMakesEveryDrawingCallReturnZeroWithoutDrawing) {
    Start();
    ASSERT_EQ(SetTargetScreen(-2), 0);
    // Every pixel of this 40 × 40 graphic is nonzero and set by position, so a draw that lands
    // leaves a visible change.
    const int graph = drawtest::MakeGraph(40, 40, [](int x, int y) { return uint32_t(0x1000 + x + y); });
    // Each entry takes the graphic handle, so the same call runs with a live graphic and with -1.
    // Positions and sizes are chosen to reach into the screen.
    const std::vector<std::pair<const char*, std::function<int(int)>>> calls = {
        {"DrawGraphAt", [](int g) { return DrawGraphAt(35, 35, g, 0); }},
        {"DrawGraphAtF", [](int g) { return DrawGraphAtF(35.5f, 35.5f, g, 0); }},
        {"DrawGraphPart", [](int g) { return DrawGraphPart(35, 35, 0, 0, 20, 20, g, 0, 0); }},
        {"DrawGraphPart mirrored", [](int g) { return DrawGraphPart(35, 35, 0, 0, 20, 20, g, 0, 1); }},
        {"DrawGraphStretched", [](int g) { return DrawGraphStretched(0, 0, 300, 300, g, 0); }},
        {"DrawGraphStretchedF", [](int g) { return DrawGraphStretchedF(0, 0, 300, 300, g, 0); }},
        {"DrawGraphMirrored", [](int g) { return DrawGraphMirrored(20, 20, g, 0); }},
        {"DrawGraphRotated", [](int g) { return DrawGraphRotated(40, 40, 2.0, 0.5, g, 0, 0); }},
        {"DrawGraphRotatedAbout", [](int g) { return DrawGraphRotatedAbout(40, 40, 3, 3, 2.0, 0.5, g, 0, 0); }},
        {"DrawGraphQuad", [](int g) { return DrawGraphQuad(0, 0, 200, 10, 190, 190, 5, 200, g, 0); }},
        {"DrawRectangle", [](int) { return DrawRectangle(0, 0, 300, 300, 0xFFFF, 1); }},
        {"DrawRectangle outline", [](int) { return DrawRectangle(0, 0, 300, 300, 0xFFFF, 0); }},
    };
    // A zero-width area, 30..30 across, which leaves areaEmpty set.
    ASSERT_EQ(SetClipArea(30, 30, 30, 200), 0);
    const Picture before = Read(-2);
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(graph), 0) << name;
        // With the area empty, a call given -1 also returns 0, so the empty area is checked before
        // the handle.
        EXPECT_EQ(call(-1), 0) << name << " with no graphic";
    }
    EXPECT_EQ(Read(-2), before);

    // Setting the whole screen as the area clears the empty state.
    ASSERT_EQ(SetClipArea(0, 0, 640, 480), 0);
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(graph), 0) << name;
        const Picture after = Read(-2);
        // Each call must change the back buffer once the area has room.
        EXPECT_NE(after, before) << name << " draws once the area has room";
        // Clearing between calls keeps one call's pixels from counting for the next.
        ClearScreen();
    }
}

TEST_F(DrawCalls, DrawingGoesToTheFrontScreenUntilTheBackBufferIsTheTarget) {
    Start();
    // MakeColor gives the screen's raw value, so it compares directly with pixels read back.
    const uint32_t white = MakeColor(255, 255, 255);
    const Picture back = Read(-2);
    ASSERT_EQ(DrawRectangle(10, 10, 20, 20, white, 1), 0);
    // With no target set, the box lands on the front screen -4 and the back buffer stays as it
    // was.
    EXPECT_EQ(Read(-4).at(15, 15), white);
    EXPECT_EQ(Read(-2), back);

    ASSERT_EQ(SetTargetScreen(-2), 0);
    // Taken after the target change, this snapshot checks that the front screen is now left alone.
    const Picture front = Read(-4);
    ASSERT_EQ(DrawRectangle(30, 30, 40, 40, white, 1), 0);
    EXPECT_EQ(Read(-2).at(35, 35), white);
    EXPECT_EQ(Read(-4), front);
}

// Between targets of one size the draw area is applied again; a target of
// another size gets its whole self as draw area.
TEST_F(DrawCalls, ChangingTheTargetKeepsTheDrawAreaOnlyBetweenTargetsOfOneSize) {
    Start();
    const int first = drawtest::MakeTarget(100, 80), second = drawtest::MakeTarget(100, 80);
    const int small = drawtest::MakeTarget(50, 40);
    ASSERT_EQ(SetTargetScreen(first), 0);
    // This area is set while the first 100 × 80 target is current.
    SetClipArea(10, 10, 20, 20);
    ASSERT_EQ(SetTargetScreen(second), 0);
    // second has the same 100 × 80 size, so the area carries over.
    EXPECT_EQ(Area(), (PixelRect{10, 10, 20, 20}));
    EXPECT_EQ(qv::Draw().target, second);
    ASSERT_EQ(SetTargetScreen(small), 0);
    // The 50 × 40 target differs in size, so its whole self becomes the area.
    EXPECT_EQ(Area(), (PixelRect{0, 0, 50, 40}));
    EXPECT_EQ(qv::Draw().targetWidth, 50);
    SetClipArea(5, 5, 6, 6);
    ASSERT_EQ(SetTargetScreen(-2), 0);
    // The back buffer is 640 × 480, not 50 × 40, so the area resets to the whole screen.
    EXPECT_EQ(Area(), (PixelRect{0, 0, 640, 480}));
    SetClipArea(1, 2, 3, 4);
    ASSERT_EQ(SetTargetScreen(-4), 0);
    // Both screens share one size, so the area (1, 2, 3, 4) carries over to the front screen.
    EXPECT_EQ(Area(), (PixelRect{1, 2, 3, 4}));
}

TEST_F(DrawCalls, OnlyTheScreensAndDrawableGraphicsCanBeTargets) {
    // Without started graphics the call fails with -1.
    EXPECT_EQ(SetTargetScreen(-2), -1) << "graphics have not started";
    Start();
    // A blank graphic made without the drawable setting cannot be a target.
    const int plain = drawtest::MakeGraph(8, 8, [](int, int) { return 0u; });
    const int gone = drawtest::MakeTarget(8, 8);
    ASSERT_EQ(DeleteGraph(gone), 0);
    ASSERT_EQ(SetTargetScreen(-2), 0);
    SetClipArea(3, 3, 9, 9);
    // A plain graphic, a deleted target, and handles that are neither a screen nor a live drawable
    // graphic.
    for (int target : {plain, gone, -1, -5, 0, 77}) {
        EXPECT_EQ(SetTargetScreen(target), -1) << target;
        // A failed call leaves both the target and the draw area as they were.
        EXPECT_EQ(qv::Draw().target, -2) << "the old target stays";
        EXPECT_EQ(Area(), (PixelRect{3, 3, 9, 9}));
    }
}

// The whole target takes the window's background colour, not only the draw area.
TEST_F(DrawCalls, ClearScreenFillsTheWholeTargetWithTheBackgroundColour) {
    // Each depth gets its own engine, so the background colour is set before Start.
    for (int bits : {16, 32}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        // The engine is ended and replaced by a fresh headless one, so the background colour is
        // set before graphics start.
        EndEngine();
        qvtest::UseFreshHeadlessEngine();
        SetWindowBackgroundColor(10, 200, 30);
        Start(64, 48, bits);
        const uint32_t background = MakeColor(10, 200, 30);
        const int target = drawtest::MakeTarget(20, 10);
        for (int screen : {-2, target}) {
            ASSERT_EQ(SetTargetScreen(screen), 0);
            // The whole target is painted white first, so any pixel that clearing misses would
            // stay white.
            DrawRectangle(0, 0, 64, 48, MakeColor(255, 255, 255), 1);
            // A 1 × 1 area shows that ClearScreen ignores the draw area.
            SetClipArea(5, 5, 6, 6);
            ASSERT_EQ(ClearScreen(), 0);
            const Picture cleared = Read(screen);
            for (uint32_t v : cleared.pixels) ASSERT_EQ(v, background) << screen;
        }
        // The box and the clear went only to the back buffer and the graphic, so the front screen
        // has no white at its corner.
        EXPECT_NE(Read(-4).at(0, 0), MakeColor(255, 255, 255)) << "the other screen is left alone";
    }
}

TEST_F(DrawCalls, DrawRectangleFillsOrOutlinesTheBoxInTheTarget) {
    Start(32, 24);
    ASSERT_EQ(SetTargetScreen(-2), 0);
    const uint32_t green = MakeColor(0, 255, 0), background = Read(-2).at(0, 0);
    // Right and bottom are exclusive, so this fills x 2..8 and y 3..6.
    ASSERT_EQ(DrawRectangle(2, 3, 9, 7, green, 1), 0);
    // With fill 0, only the one-pixel border of the same kind of box is drawn: columns 12 and 18,
    // rows 3 and 6.
    ASSERT_EQ(DrawRectangle(12, 3, 19, 7, green, 0), 0);
    const Picture p = Read(-2);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool filled = x >= 2 && x < 9 && y >= 3 && y < 7;
            // The outline test repeats the box bounds and then keeps only its edge pixels.
            const bool outline = x >= 12 && x < 19 && y >= 3 && y < 7 && (x == 12 || x == 18 || y == 3 || y == 6);
            ASSERT_EQ(p.at(x, y), filled || outline ? green : background) << x << "," << y;
        }
    }
}

TEST_F(DrawCalls, PresentScreenCountsFrames) {
    // Presenting before Start fails with -1.
    EXPECT_EQ(PresentScreen(), -1) << "before start";
    Start();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PresentScreen(), 0);
    // frameCount and the headless platform's presented count both rise by one per successful call.
    EXPECT_EQ(qv::Draw().frameCount, 3u);
    EXPECT_EQ(qv::headless::PresentedFrames(), 3);
}

// The blend graphic is read into an 8-bit image when it is set: a grey
// picture gives its own grey levels.
TEST_F(DrawCalls, BlendSourceGraphIsReadAsGreyLevels) {
    Start(64, 48, 32);
    // Each raw pixel repeats one level in all three channels. The level is x·40 + y, at most 5·40
    // + 3 = 203, so it stays within a byte.
    const int grey = drawtest::MakeGraph(6, 4, [](int x, int y) { return uint32_t(0x010101 * (x * 40 + y)); });
    // An unknown handle fails and leaves no blend image set.
    EXPECT_EQ(SetBlendSourceGraph(12345, 0, 0), -1);
    EXPECT_EQ(qv::Draw().blendImage, nullptr);
    // The border parameter 300 clamps to 255 and the range -4 clamps to 0, as the next checks
    // show.
    ASSERT_EQ(SetBlendSourceGraph(grey, 300, -4), 0);
    const qv::DrawState& s = qv::Draw();
    EXPECT_EQ(s.blendGraph, grey);
    EXPECT_EQ(s.blendBorderParam, 255);
    EXPECT_EQ(s.blendBorderRange, 0);
    ASSERT_NE(s.blendImage, nullptr);
    // The graphic is copied into an 8-bit single-channel image at the time it is set.
    EXPECT_EQ(s.blendImage->body->kind, qv::kMemImgChannel8);
    for (int y = 0; y < 4; ++y) {
        // Each level comes back as the channel value, for example (2, 1) gives 81.
        for (int x = 0; x < 6; ++x) EXPECT_EQ(qv::GetMemImgPixel(s.blendImage, x, y), uint32_t(x * 40 + y));
    }
    // Passing -1 clears both the handle and the image.
    EXPECT_EQ(SetBlendSourceGraph(-1, 0, 0), 0);
    EXPECT_EQ(s.blendGraph, -1);
    EXPECT_EQ(s.blendImage, nullptr);

    // A blend graphic still set at engine end leaves no memory behind.
    ASSERT_EQ(SetBlendSourceGraph(grey, 0, 0), 0);
    EndEngine();
    // The engine log reports the live allocation count at shutdown, and zero means the blend image
    // was released.
    EXPECT_NE(Log().find("Alloc num:0"), std::string::npos);
}

// A blend graphic that is gone, or smaller than the graphic drawn, fails the draw.
TEST_F(DrawCalls, DrawsFailWhenTheBlendGraphicIsGoneOrTooSmall) {
    Start();
    ASSERT_EQ(SetTargetScreen(-2), 0);
    const int sprite = drawtest::MakeGraph(8, 8, [](int, int) { return 0xFFFFu; });
    const int wide = drawtest::MakeGraph(8, 8, [](int, int) { return 0xFFFFu; });
    // 7 × 8 is one column narrower than the 8 × 8 sprite, and low below is one row shorter.
    const int narrow = drawtest::MakeGraph(7, 8, [](int, int) { return 0xFFFFu; });
    const int low = drawtest::MakeGraph(8, 7, [](int, int) { return 0xFFFFu; });
    const Picture before = Read(-2);
    for (int blend : {narrow, low}) {
        ASSERT_EQ(SetBlendSourceGraph(blend, 0, 0), 0);
        // A blend graphic smaller than the drawn graphic in either direction makes the draw return
        // -1.
        EXPECT_EQ(DrawGraphAt(0, 0, sprite, 0), -1);
    }
    ASSERT_EQ(SetBlendSourceGraph(wide, 0, 0), 0);
    // Deleting the blend graphic after it is set also makes draws fail, although its image was
    // copied when it was set.
    ASSERT_EQ(DeleteGraph(wide), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, sprite, 0), -1);
    // None of the failed draws changed a pixel.
    EXPECT_EQ(Read(-2), before);
    ASSERT_EQ(SetBlendSourceGraph(-1, 0, 0), 0);
    // Once the blend graphic is cleared, the same draw succeeds and changes the screen.
    EXPECT_EQ(DrawGraphAt(0, 0, sprite, 0), 0);
    EXPECT_NE(Read(-2), before);
}

}  // namespace
