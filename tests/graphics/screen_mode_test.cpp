// The screen mode: what a request before start gives the screen, the pixel
// stores of new graphics and the colour values, and changes after start:
// the throttle, the fall-back chain and what a change discards.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "graphics/color.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/vertical_blank.h"
#include "graphics/draw_calls.h"
#include "core/window.h"
#include "core/test_reset.h"

namespace {

// What one pixel lock and GetGraphSize report for a screen or a graphic; every field stays zero
// when the lock hands out no format or the size query fails.
struct Shown {
    int width = 0, height = 0;
    int bits = 0;          // of the screen's format, as a lock hands it out
    uint32_t redMask = 0;
};

// The screen (or a graphic) as its pixel lock describes it.
Shown LockedFormat(int graph) {
    Shown out;
    int pitch = 0;
    void* pixels = nullptr;
    const ColorData* format = nullptr;
    // The lock's failure is only recorded, so a refused lock still returns a Shown with zero bits
    // and mask, and the later EXPECTs in the caller name the screen that failed.
    EXPECT_EQ(LockGraph(graph, &pitch, &pixels, &format), 0) << graph;
    if (format) {
        out.bits = format->bitDepth;
        out.redMask = format->redMask;
    }
    // The lock is released before the size is asked for, so GetGraphSize never runs while the
    // pixels are locked.
    EXPECT_EQ(UnlockGraph(graph), 0);
    EXPECT_EQ(GetGraphSize(graph, &out.width, &out.height), 0);
    return out;
}

// A fresh graphic's pixel store.
Shown NewStore() {
    // A 4x4 graphic is created and deleted again, so each call leaves the set of live graphics as
    // it found it.
    const int graph = CreateBlankGraph(4, 4, 0);
    EXPECT_GT(graph, 0);
    const Shown store = LockedFormat(graph);
    EXPECT_EQ(DeleteGraph(graph), 0);
    return store;
}

class ScreenModeTest : public qvtest::HeadlessEngineTest {};

TEST_F(ScreenModeTest, RequestedDepthGivesOneDepthToTheScreenTheStoresAndTheColours) {
    // Each row gives a request, the desktop depth and what must come out. For example, 8 bits on a
    // 32-bit desktop gives a 16-bit screen with red mask 0xF800 and white 0xFFFF. Rows that differ
    // only in the desktop depth expect the same result, so the desktop never decides the depth.
    const struct {
        int requested, desktop;
        int width, height;
        int bits;
        uint32_t redMask, white;
    } cases[] = {
        // The software renderer draws 16 or 32 bits: 8 becomes 16.
        {8, 16, 320, 240, 16, 0xF800, 0xFFFF},
        {8, 32, 320, 240, 16, 0xF800, 0xFFFF},
        {16, 16, 640, 480, 16, 0xF800, 0xFFFF},
        {16, 32, 640, 480, 16, 0xF800, 0xFFFF},
        {32, 16, 800, 600, 32, 0xFF0000, 0xFFFFFFFF},
        {32, 32, 800, 600, 32, 0xFF0000, 0xFFFFFFFF},
    };
    // The mode set before InitEngine is what the screen starts with, so every row ends the engine
    // and starts a fresh headless one before it asks.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << " bits on a " << c.desktop << "-bit desktop");
        EndEngine();
        qvtest::UseFreshHeadlessEngine();
        // The desktop is set before the request, so the screens are built with this row's desktop
        // depth already in place.
        qv::headless::SetDesktop(1920, 1080, c.desktop);
        ASSERT_EQ(SetScreenMode(c.width, c.height, c.requested, 60), 0);
        ASSERT_EQ(InitEngine(), 0);

        // Both the back buffer (-2) and the front screen (-4) must carry the same size and format.
        for (int screen : {-2, -4}) {
            const Shown shown = LockedFormat(screen);
            EXPECT_EQ(shown.width, c.width);
            EXPECT_EQ(shown.height, c.height);
            EXPECT_EQ(shown.bits, c.bits) << screen;
            EXPECT_EQ(shown.redMask, c.redMask) << screen;
        }
        EXPECT_EQ(qv::GetScreenColorData().bitDepth, c.bits);
        // The format class follows the depth alone: 16 bits gives 565 and 32 bits gives 888.
        EXPECT_EQ(qv::ScreenFormatClass(), c.bits == 16 ? qv::kScreenFormat565 : qv::kScreenFormat888);
        const Shown store = NewStore();
        EXPECT_EQ(store.bits, c.bits);
        EXPECT_EQ(store.redMask, c.redMask);
        // At 16 bits, white packs all 5+6+5 bits set, which is 0xFFFF; at 32 bits it is
        // 0xFFFFFFFF.
        EXPECT_EQ(MakeColor(255, 255, 255), c.white);
        int r = -1, g = -1, b = -1;
        EXPECT_EQ(GetColorComponents(c.white, &r, &g, &b), 0);
        EXPECT_EQ(r + g + b, 3 * 255) << "white reads back as white";
    }
}

// The screens as locks hand them out, the window's client area and the draw state.
void ExpectScreen(int width, int height, int bits) {
    // The front and back screens, the window's client area, the last window description and the
    // draw area must all agree on the new size. A full-screen draw area also shows that a clip
    // area set before the change has been reset.
    for (int screen : {-2, -4}) {
        const Shown shown = LockedFormat(screen);
        EXPECT_EQ(shown.width, width) << screen;
        EXPECT_EQ(shown.height, height) << screen;
        EXPECT_EQ(shown.bits, bits) << screen;
    }
    int clientWidth = 0, clientHeight = 0;
    EXPECT_EQ(GetWindowClientSize(&clientWidth, &clientHeight), 0);
    EXPECT_EQ(clientWidth, width);
    EXPECT_EQ(clientHeight, height);
    EXPECT_EQ(qv::headless::LastWindowDesc().width, width);
    EXPECT_EQ(qv::headless::LastWindowDesc().height, height);
    const qv::PixelRect area = qv::Draw().area;
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.right, width);
    EXPECT_EQ(area.bottom, height);
}

// Milliseconds on the platform clock; the headless clock moves on through AdvanceMilliseconds and
// through the pauses that mode changes take.
uint32_t Now() { return qv::GetPlatform().clock->Milliseconds(); }

// The number of calls the fatal hook received; each test that installs the hook resets it to zero
// first.
int g_fatalCalls = 0;
void CountFatal() { ++g_fatalCalls; }

TEST_F(ScreenModeTest, AChangeAfterStartDiscardsTheGraphicsAndRebuildsTheScreensAtTheNewMode) {
    ASSERT_EQ(SetScreenMode(640, 480, 16, 60), 0);
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_EQ(SetTargetScreen(-2), 0);
    // A clip area set here lets ExpectScreen's full-area check show that the change reset it.
    ASSERT_EQ(SetClipArea(10, 20, 30, 40), 0);
    const int graph = CreateBlankGraph(8, 8, 0);
    ASSERT_GT(graph, 0);

    // Bad requests are refused before anything is discarded.
    EXPECT_EQ(SetScreenMode(640, 480, 24, 60), -1);
    // After both refusals the graphic is still alive: its size query still succeeds.
    EXPECT_EQ(SetScreenMode(0, 480, 16, 60), -1);
    int w = 0, h = 0;
    EXPECT_EQ(GetGraphSize(graph, &w, &h), 0);

    // A refresh rate of -1 keeps the current rate; the change succeeds and the graphic's handle
    // stops working.
    EXPECT_EQ(SetScreenMode(800, 600, 32, -1), 0);
    EXPECT_EQ(GetGraphSize(graph, &w, &h), -1) << "the graphics were discarded";
    EXPECT_EQ(qv::GetDrawTarget(), -2) << "the back buffer stays the target";
    ExpectScreen(800, 600, 32);
    EXPECT_EQ(MakeColor(255, 255, 255), 0xFFFFFFFFu);
    EXPECT_EQ(NewStore().bits, 32);

    // 8 bits give the 16-bit screen, as at start.
    EXPECT_EQ(SetScreenMode(320, 240, 8, -1), 0);
    ExpectScreen(320, 240, 16);
    EXPECT_EQ(MakeColor(255, 0, 0), 0xF800u);
    // With every field at -1 nothing changes, and the call still returns 0.
    EXPECT_EQ(SetScreenMode(-1, -1, -1, -1), 0) << "nothing to change";
    EXPECT_NE(Log().find("画面モード変更処理は正常に終了しました\r\n"), std::string::npos);
}

// A drawable graphic as the target is discarded by the change, so the target moves to the front
// screen (-4). The later ClearScreen shows that this target can be drawn on.
TEST_F(ScreenModeTest, ADrawableGraphicAsTargetGivesWayToTheFrontScreen) {
    ASSERT_EQ(InitEngine(), 0);
    SetDrawableGraphCreation(1, 0);
    const int canvas = CreateBlankGraph(32, 32, 0);
    ASSERT_GT(canvas, 0);
    ASSERT_EQ(SetTargetScreen(canvas), 0);
    ASSERT_EQ(SetClipArea(1, 1, 5, 5), 0);
    EXPECT_EQ(SetScreenMode(800, 600, 16, -1), 0);
    EXPECT_EQ(qv::GetDrawTarget(), -4);
    ExpectScreen(800, 600, 16);
    EXPECT_EQ(ClearScreen(), 0);
}

// A change pauses, then times the frame against the vertical blank: one
// blank to line up and four timed ones at the display's 60 Hz.
void ExpectPause(uint32_t elapsed, uint32_t pause) {
    // The lower bound is the pause itself. The upper bound adds five frames of 17 ms: one blank to
    // line up and four timed ones.
    EXPECT_GE(elapsed, pause);
    EXPECT_LE(elapsed, pause + 5 * 17);
}

// Times are measured from the start of the first change. It pauses 60 ms, so the second change
// must pause until at least 2060 ms after `first`. After a further 2000 ms the throttle no longer
// applies, and a third change pauses only 60 ms.
TEST_F(ScreenModeTest, AQuickSecondChangeWaitsUntil2060MillisecondsAfterTheFirst) {
    ASSERT_EQ(InitEngine(), 0);
    const uint32_t first = Now();
    ASSERT_EQ(SetScreenMode(800, 600, 16, -1), 0);
    ExpectPause(Now() - first, 60);
    ASSERT_EQ(SetScreenMode(640, 480, 16, -1), 0);
    ExpectPause(Now() - first, 2060);

    // The clock already stands at least 2060 ms past `first`, so this jump places the next change
    // 2000 ms after the second one ended.
    qv::headless::AdvanceMilliseconds(2000);
    const uint32_t later = Now();
    ASSERT_EQ(SetScreenMode(800, 600, 16, -1), 0);
    ExpectPause(Now() - later, 60);
}

TEST_F(ScreenModeTest, EachModeChangeTimesTheFrameAgainstTheVerticalBlank) {
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_EQ(SetScreenMode(800, 600, 16, -1), 0);
    const std::string log = Log();
    // Each later search starts at this change's scanline line, so lines written earlier in the log
    // cannot match.
    const size_t lines = log.find("スキャンラインの数:600\r\n");
    ASSERT_NE(lines, std::string::npos);
    // Blanks of a 60 Hz display lie 16 or 17 whole milliseconds apart.
    EXPECT_NE(log.find("１フレーム当たりの時間は 17 msecです\r\n", lines), std::string::npos);
    EXPECT_NE(log.find("\tTri03:", lines), std::string::npos);
    // Tri03 is present and Tri04 is absent, so a display that reports 60 Hz is sampled exactly as
    // often as the message says.
    EXPECT_EQ(log.find("\tTri04:", lines), std::string::npos) << "a known rate takes four samples";
    EXPECT_EQ(qv::MeasuredRefreshRate(), 60);
    EXPECT_EQ(qv::MeasuredFrameTime(), 17);
    // The wait threshold comes from the frame time: (17 * 2 - 4) / 3 = 30 / 3 = 10.
    EXPECT_EQ(qv::FrameWaitThreshold(), (17 * 2 - 4) / 3);

    // A display that does not tell its rate is timed longer, and the rate
    // comes from the high-resolution counter.
    qv::MeasureRefreshRate(0, 600);
    EXPECT_NE(Log().find("\tTri19:", lines), std::string::npos);
    EXPECT_EQ(qv::MeasuredRefreshRate(), 60);
    EXPECT_EQ(qv::MeasuredFrameTime(), 17);
}

// Mode 0 is requested before start and mode 1 at run time. The restore line must come after the
// leaving line, not just anywhere in the log.
TEST_F(ScreenModeTest, LeavingFullScreenRestoresTheDesktopMode) {
    ChangeWindowMode(0);
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_EQ(ChangeWindowMode(1), 0);
    const std::string log = Log();
    const size_t leaving = log.find("フルスクリーンモードから抜けます\r\n");
    ASSERT_NE(leaving, std::string::npos);
    EXPECT_NE(log.find("画面モードを元に戻す処理は正常に終了しました\r\n", leaving), std::string::npos);
}

// The engine starts at 800x600x32 and the display refuses 1024x768x16. If the old mode is accepted
// again the call returns -1 and keeps it. If the old mode is refused too, it returns -2 and falls
// to 640x480x16. In either case the screens can still be cleared and presented.
TEST_F(ScreenModeTest, ARefusedModeFallsBackToTheOldModeThenTo640x480x16) {
    const struct {
        const char* name;
        bool refuseOld;
        int result, width, height, bits;
    } cases[] = {
        {"the old mode is kept", false, -1, 800, 600, 32},
        {"the old mode is refused too", true, -2, 640, 480, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EndEngine();
        qvtest::UseFreshHeadlessEngine();
        ASSERT_EQ(SetScreenMode(800, 600, 32, 60), 0);
        ASSERT_EQ(InitEngine(), 0);
        qv::headless::RefuseDisplayMode(1024, 768, 16);
        if (c.refuseOld) qv::headless::RefuseDisplayMode(800, 600, 32);
        EXPECT_EQ(SetScreenMode(1024, 768, 16, 60), c.result);
        ExpectScreen(c.width, c.height, c.bits);
        EXPECT_NE(Log().find("画面モードの変更に失敗しました\r\n"), std::string::npos);
        EXPECT_EQ(ClearScreen(), 0);
        EXPECT_EQ(PresentScreen(), 0);
    }
}

// The display refuses 75 Hz, so the change succeeds at the default rate and records 0. A later
// request with -1 sizes and 60 Hz then changes only the rate.
TEST_F(ScreenModeTest, ARefusedRefreshRateIsTriedAgainAsTheDefaultAndRecordedSo) {
    ASSERT_EQ(InitEngine(), 0);
    qv::headless::RefuseRefreshRate(75);
    EXPECT_EQ(SetScreenMode(800, 600, 16, 75), 0);
    ExpectScreen(800, 600, 16);
    EXPECT_EQ(qv::GetScreenModeSetting().refreshRate, 0);
    EXPECT_EQ(SetScreenMode(-1, -1, -1, 60), 0);
    EXPECT_EQ(qv::GetScreenModeSetting().refreshRate, 60);
}

// Before start an oversized request is only recorded and returns 0, yet the engine comes up at
// 640x480x16. At run time a width of 16385 is refused at once. An unchanged allocation count shows
// that nothing was allocated for it.
TEST_F(ScreenModeTest, AHugeScreenIsRefusedWithoutAllocatingIt) {
    ASSERT_EQ(SetScreenMode(100000, 100000, 32, 60), 0) << "only recorded before start";
    ASSERT_EQ(InitEngine(), 0);
    ExpectScreen(640, 480, 16);
    const int blocks = GetAllocationCount();
    EXPECT_EQ(SetScreenMode(16385, 480, 32, 60), -1);
    ExpectScreen(640, 480, 16);
    EXPECT_EQ(GetAllocationCount(), blocks);
}

// The requested mode, the old mode and the 640x480x16 fall-back are all refused, so the fatal hook
// runs exactly once and the call returns -1.
TEST_F(ScreenModeTest, ADisplayThatRefusesEvenTheFallBackIsFatal) {
    ASSERT_EQ(SetScreenMode(800, 600, 32, 60), 0);
    ASSERT_EQ(InitEngine(), 0);
    qv::SetFatalHook(CountFatal);
    g_fatalCalls = 0;
    qv::headless::RefuseDisplayMode(1024, 768, 16);
    qv::headless::RefuseDisplayMode(800, 600, 32);
    qv::headless::RefuseDisplayMode(640, 480, 16);
    EXPECT_EQ(SetScreenMode(1024, 768, 16, 60), -1);
    EXPECT_EQ(g_fatalCalls, 1);
    EXPECT_NE(Log().find("予期せぬ画面モード変更不能現象が起きました\r\n"), std::string::npos);
    // Without screens drawing fails quietly until the engine ends.
    EXPECT_EQ(ClearScreen(), -1);
}

// In window mode a window of 1920x1080 is accepted and one of 1921x1080 calls the fatal hook. The
// bound therefore lies at the desktop's width.
TEST_F(ScreenModeTest, AWindowLargerThanTheDesktopIsFatal) {
    ChangeWindowMode(1);
    ASSERT_EQ(InitEngine(), 0);
    qv::SetFatalHook(CountFatal);
    g_fatalCalls = 0;
    EXPECT_EQ(SetScreenMode(1920, 1080, 16, -1), 0) << "as large as the desktop";
    EXPECT_EQ(g_fatalCalls, 0);
    // The result is not checked, because the fatal hook has already run.
    SetScreenMode(1921, 1080, 16, -1);
    EXPECT_EQ(g_fatalCalls, 1);
    EXPECT_NE(Log().find("デスクトップ画面のサイズが足りません、ソフトを終了します\r\n"), std::string::npos);
}

TEST_F(ScreenModeTest, SoftwareRenderingAtRunTimeRebuildsTheScreensAndKeepsTheScreenTarget) {
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_EQ(SetTargetScreen(-2), 0);
    const int graph = CreateBlankGraph(8, 8, 0);
    ASSERT_GT(graph, 0);
    // Searches start at the log's present end, so only lines written by the switch below can
    // match.
    const size_t before = Log().size();
    EXPECT_EQ(UseSoftwareRendering(), 0);
    EXPECT_NE(Log().find("画面モード変更処理を開始します\r\n", before), std::string::npos);
    EXPECT_EQ(qv::GetDrawTarget(), -2);
    int w = 0, h = 0;
    // This graphic survives, unlike after a SetScreenMode change after start.
    EXPECT_EQ(GetGraphSize(graph, &w, &h), 0) << "graphics live in memory and stay";
    ExpectScreen(640, 480, 16);
}

// Graphics made before and after a change, and a change that fell back to 640x480x16, must
// together leave no allocation once the engine ends. The log's count line must say 0 as well.
TEST_F(ScreenModeTest, ChangesLeaveNoAllocationBehindAtEngineEnd) {
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_GT(CreateBlankGraph(16, 16, 0), 0);
    ASSERT_EQ(SetScreenMode(800, 600, 32, -1), 0);
    ASSERT_GT(CreateBlankGraph(16, 16, 0), 0);
    qv::headless::RefuseDisplayMode(1024, 768, 32);
    qv::headless::RefuseDisplayMode(800, 600, 32);
    // Both the 1024x768x32 request and the old 800x600x32 mode are refused, so the call falls back
    // and returns -2.
    ASSERT_EQ(SetScreenMode(1024, 768, 32, -1), -2);
    EndEngine();
    EXPECT_EQ(GetAllocationCount(), 0);
    EXPECT_NE(Log().find("Alloc num:0\r\n"), std::string::npos);
}

TEST_F(ScreenModeTest, RefusedRequestsBeforeStartLeaveTheRecordedModeAlone) {
    ASSERT_EQ(SetScreenMode(320, 240, 32, 60), 0);
    const struct {
        int width, height, bits;
    } refused[] = {{0, 240, 32}, {320, 0, 32}, {320, 240, 24}, {320, 240, 15}, {-5, 240, 32}};
    for (const auto& r : refused) {
        EXPECT_EQ(SetScreenMode(r.width, r.height, r.bits, 60), -1) << r.width << "x" << r.height << "x" << r.bits;
    }
    int w = 0, h = 0;
    // Before start the back buffer's size query reports the recorded mode, which is still 320x240.
    EXPECT_EQ(GetGraphSize(-2, &w, &h), 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    // Only the depth changes here. At start the screen is 320x240 at 16 bits, not 32.
    EXPECT_EQ(SetScreenMode(-1, -1, 16, -1), 0);  // -1 keeps a field

    ASSERT_EQ(InitEngine(), 0);
    const Shown shown = LockedFormat(-2);
    EXPECT_EQ(shown.width, 320);
    EXPECT_EQ(shown.height, 240);
    EXPECT_EQ(shown.bits, 16);
}

}  // namespace
