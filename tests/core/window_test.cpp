// The main window: styles, names, the switch between window and full screen,
// closing, and the icon.
#include <gtest/gtest.h>

#include "core/window.h"
#include "engine_fixture.h"

namespace {

using qv::headless::PostWindowMessage;
using qv::MessageKind;

// Most tests set options before InitEngine, because several settings take effect only at start or
// are refused afterwards.
class Window : public qvtest::HeadlessEngineTest {};

// ComputeWindowStyle needs no engine; the first four rows start from index 0 and add the toggle,
// resizable and hidden settings, each changing the expected values, and the remaining rows pin
// other table entries and full-screen mode.
TEST(WindowStyle, FollowsTheTableAndTheSettings) {
    struct Case {
        int index;
        bool windowMode, toggle, resizable, hidden;
        uint32_t style, extended;
    };
    const Case cases[] = {
        {0, true, false, false, false, 0x80CA0000, 0x300},
        {0, true, true, false, false, 0x80CB0000, 0x300},
        {0, true, false, true, false, 0x80CE0000, 0x300},
        {0, true, true, true, true, 0x80CF0000, 0x320},
        {3, true, false, false, false, 0x80CA0000, 0x80},
        {5, true, false, false, false, 0x80C80000, 0x100},
        {7, true, false, false, true, 0x80CB0000, 0x20},
        {2, false, true, true, true, 0x80000000, 0x8},
        {6, false, false, false, false, 0x0, 0x0},
    };
    for (const Case& c : cases) {
        qv::WindowStyle s = qv::ComputeWindowStyle(c.index, c.windowMode, c.toggle, c.resizable, c.hidden);
        EXPECT_EQ(s.style, c.style) << "index " << c.index;
        EXPECT_EQ(s.extendedStyle, c.extended) << "index " << c.index;
    }
}

// One WindowDesc is reused for both calls, so the second call must clear borderless and utility
// again; each flag is recomputed from the style, not only switched on.
TEST(WindowStyle, MapsToTheWindowsFrame) {
    qv::WindowDesc d{};
    qv::ApplyStyleToDesc({0x80080000, 0x80}, d);  // no caption, tool window
    EXPECT_TRUE(d.borderless);
    EXPECT_TRUE(d.utility);
    EXPECT_FALSE(d.resizable);
    qv::ApplyStyleToDesc({0x80CE0000, 0x8}, d);
    EXPECT_FALSE(d.borderless);
    EXPECT_TRUE(d.resizable);
    EXPECT_TRUE(d.topMost);
}

// Indices 0 to 7 are accepted; anything outside that range returns -1.
TEST_F(Window, StyleIndexOutsideTheTableIsRefused) {
    EXPECT_EQ(SetWindowStyleIndex(8), -1);
    EXPECT_EQ(SetWindowStyleIndex(-1), -1);
    EXPECT_EQ(SetWindowStyleIndex(7), 0);
}

// With neither name set, start fills both the class name and the title with their defaults.
TEST_F(Window, EmptyNamesGetTheDefaults) {
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_STREQ(qv::WinSettings().className, "Q123987V");
    EXPECT_STREQ(qv::WinSettings().title, "QvLib");
    EXPECT_EQ(qv::headless::WindowTitle(), "QvLib");
    EXPECT_EQ(SetWindowClassName("Other"), -1);  // too late once the window exists
}

// When only the title is set, the class name takes the title too; after start, SetWindowTitle
// renames the live window.
TEST_F(Window, TitleIsTheClassNameWhenOnlyTheTitleIsSet) {
    SetWindowTitle("妬む");
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_STREQ(qv::WinSettings().className, "妬む");
    EXPECT_EQ(qv::headless::WindowTitle(), "妬む");
    SetWindowTitle("Vorlindo");
    EXPECT_EQ(qv::headless::WindowTitle(), "Vorlindo");
}

// Before start, ChangeWindowMode only stores the flag: no log file is written yet, and the window
// then opens in window mode.
TEST_F(Window, ModeChangeBeforeStartOnlyStoresTheFlag) {
    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(GetWindowModeFlag(), 1);
    EXPECT_FALSE(qvtest::FileExists("Log.txt"));
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_FALSE(qv::headless::WindowFullScreen());
}

// The switch to full screen completes inside the call: the display change has been seen, no mode
// change is left in progress, and the steps are logged; going back gives a window 640 wide again.
TEST_F(Window, ModeChangeAtRunTimeRestylesAndWaitsForTheDisplay) {
    ChangeWindowMode(1);
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_EQ(ChangeWindowMode(0), 0);
    EXPECT_TRUE(qv::headless::WindowFullScreen());
    EXPECT_TRUE(qv::Win().displayChangeSeen);
    EXPECT_FALSE(qv::Win().modeChangeInProgress);
    EXPECT_NE(Log().find("ChangeWindowMode実行 \r\n"), std::string::npos);
    EXPECT_NE(Log().find("ウインドウモードフラグが倒されました\r\n"), std::string::npos);
    EXPECT_NE(Log().find("ウインドウスタイルをフルスクリーンモード用に変更します... 完了\r\n"), std::string::npos);

    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_FALSE(qv::headless::WindowFullScreen());
    EXPECT_EQ(qv::headless::LastWindowDesc().width, 640);
}

// When the display refuses 800 × 600 × 16, full screen still switches but returns -2, and the
// screen is 640 × 480 through both GetGraphSize(-2) and the client size.
TEST_F(Window, ModeChangeAtRunTimeReturnsTheDisplaysResult) {
    ChangeWindowMode(1);
    ASSERT_EQ(SetScreenMode(800, 600, 16, 60), 0);
    ASSERT_EQ(InitEngine(), 0);
    // Full screen keeps the desktop's mode and scales the picture: a mode the
    // display refuses there falls back to the one every display shows.
    qv::headless::RefuseDisplayMode(800, 600, 16);
    EXPECT_EQ(ChangeWindowMode(0), -2);
    EXPECT_TRUE(qv::headless::WindowFullScreen());
    int width = 0, height = 0;
    EXPECT_EQ(GetGraphSize(-2, &width, &height), 0);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(GetWindowClientSize(&width, &height), 0);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_FALSE(qv::Win().modeChangeInProgress);

    EXPECT_EQ(ChangeWindowMode(1), 0) << "a window shows the screen at any size";
    EXPECT_FALSE(qv::headless::WindowFullScreen());
    EXPECT_EQ(qv::headless::LastWindowDesc().width, 640);
}

// g_toggles counts calls of the toggle callback through the pointer registered with it.
int g_toggles = 0;
void CountToggle(void* value) { *static_cast<int*>(value) += 1; }

// Without SetModeToggle the key pair does nothing even over two pumps; once allowed, one pump
// notes the request, the next carries it out and calls the callback exactly once.
TEST_F(Window, AltEnterTogglesAtTheNextPumpWhenAllowed) {
    ChangeWindowMode(1);
    ASSERT_EQ(InitEngine(), 0);
    qv::Message altDown{MessageKind::kKeyDown, 0x38}, enter{MessageKind::kKeyDown, 0x1C};

    qv::headless::ScheduleMessage(0, altDown);
    qv::headless::ScheduleMessage(0, enter);
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_FALSE(qv::headless::WindowFullScreen());  // not allowed: nothing happens

    g_toggles = 0;
    SetModeToggle(1, CountToggle, &g_toggles);
    // Only the second key is sent again: the first never got a key-up, so it still counts as held.
    qv::headless::ScheduleMessage(0, enter);
    EXPECT_EQ(PumpMessages(), 0);  // the request is seen here
    EXPECT_EQ(PumpMessages(), 0);  // and carried out here
    EXPECT_TRUE(qv::headless::WindowFullScreen());
    EXPECT_EQ(g_toggles, 1);
}

// With close-ends-program off, a close message leaves the window open and only raises a request
// for the program to check.
TEST_F(Window, CloseOnlyAsksWhenCloseDoesNotEndTheProgram) {
    SetCloseEndsProgram(0);
    ASSERT_EQ(InitEngine(), 0);
    PostWindowMessage(MessageKind::kClose);
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_TRUE(qv::headless::WindowExists());
    EXPECT_EQ(CheckCloseRequested(1), 1);
    EXPECT_EQ(CheckCloseRequested(0), 0);  // cleared by the first call
    // Engine end still closes the window.
    EndEngine();
    EXPECT_FALSE(qv::headless::WindowExists());
}

TEST_F(Window, RegisteredIconIsShown) {
    static const uint32_t pixels[16 * 16] = {};
    // Id 0 is refused with -1; the icon under id 1 is chosen before start and is shown 16 pixels
    // wide.
    EXPECT_EQ(RegisterIconResource(1, pixels, 16, 16), 0);
    EXPECT_EQ(RegisterIconResource(0, pixels, 16, 16), -1);
    SetWindowIconResource(1);
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_EQ(qv::headless::IconWidth(), 16);
}

TEST_F(Window, DraggingTheFrameKeepsTheScreensProportions) {
    ChangeWindowMode(1);
    SetWindowResizable(1, 0);
    ASSERT_EQ(InitEngine(), 0);
    // The client follows the dragged width: 1280 / 640 gives scale 2.0, and the height becomes 480
    // × 2 = 960, not the dragged 500.
    qv::Message resized{MessageKind::kResized, 0, 1280, 500};
    qv::headless::ScheduleMessage(0, resized);
    PumpMessages();
    EXPECT_DOUBLE_EQ(GetWindowScale(), 2.0);
    int width = 0, height = 0;
    GetWindowClientSize(&width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 960);
}

// g_restores counts calls of the restore callback; each case resets it after registering.
int g_restores = 0;
void CountRestore(int) { ++g_restores; }

class DisplayChange : public qvtest::HeadlessEngineTest {};

// The desktop's mode changes under a window: the engine follows a mode its
// screen still fits in by restoring its graphics, and ends in an orderly way
// when it cannot draw there.
TEST_F(DisplayChange, InWindowModeIsFollowedOrEndsTheProgram) {
    struct Case {
        const char* name;
        int width, height, bits;
        bool follows;
    };
    // A case follows at 16 or 32 bits on a desktop of at least 640 × 480; 24 or 8 bits, or one
    // pixel short either way, ends the engine, so PumpMessages returns -1, the window is gone and
    // the two end lines are logged.
    const Case cases[] = {
        {"the same mode", 1920, 1080, 16, true},
        {"deeper colours", 1920, 1080, 32, true},
        {"a smaller desktop that holds the screen", 640, 480, 16, true},
        {"24-bit colour", 1920, 1080, 24, false},
        {"8-bit colour", 1920, 1080, 8, false},
        {"narrower than the screen", 639, 1080, 16, false},
        {"lower than the screen", 1920, 479, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a fresh engine, since a failing case ends the engine and closes its
        // window.
        qvtest::UseFreshHeadlessEngine();
        ChangeWindowMode(1);
        ASSERT_EQ(InitEngine(), 0);
        SetGraphRestoreCallback(CountRestore);
        g_restores = 0;
        qv::headless::ChangeDesktop(c.width, c.height, c.bits);
        EXPECT_EQ(PumpMessages(), c.follows ? 0 : -1);
        EXPECT_TRUE(qv::Win().displayChangeSeen);
        EXPECT_EQ(g_restores, c.follows ? 1 : 0);
        // With the time stamps masked, the two end lines must appear next to each other.
        const std::string log = qvtest::MaskTimeStamps(Log());
        const bool endLogged =
            log.find("T:復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します\r\n"
                     "T:またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\r\n") !=
            std::string::npos;
        EXPECT_EQ(endLogged, !c.follows);
        EXPECT_EQ(qv::headless::WindowExists(), c.follows);
        EndEngine();
    }
}

// Without ChangeWindowMode(1) the engine runs full screen; there even a 24-bit desktop causes no
// restore and no end, and the change is only recorded.
TEST_F(DisplayChange, InFullScreenIsOnlyNoted) {
    ASSERT_EQ(InitEngine(), 0);
    SetGraphRestoreCallback(CountRestore);
    g_restores = 0;
    qv::headless::ChangeDesktop(1920, 1080, 24);
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_TRUE(qv::Win().displayChangeSeen);
    EXPECT_EQ(g_restores, 0);
    EXPECT_EQ(Log().find("終了します"), std::string::npos);
}

// With close-ends-program off, the engine's own close only asks, as the
// user's does; the window is closing, and engine end still closes it.
TEST_F(DisplayChange, ThatCannotBeFollowedOnlyAsksToCloseWhenCloseDoesNotEndTheProgram) {
    // Here an unfollowable change does not end the engine: PumpMessages returns 0, the window
    // stays, IsWindowClosing becomes 1 and a close request waits until EndEngine.
    SetCloseEndsProgram(0);
    ChangeWindowMode(1);
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_EQ(IsWindowClosing(), 0);
    qv::headless::ChangeDesktop(1920, 1080, 8);
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_EQ(IsWindowClosing(), 1);
    EXPECT_TRUE(qv::headless::WindowExists());
    EXPECT_EQ(CheckCloseRequested(0), 1);
    EXPECT_EQ(EndEngine(), 0);
    EXPECT_FALSE(qv::headless::WindowExists());
}

// At start the client area is centred on the 1920 × 1080 headless desktop, at (640, 300); after
// that, a set position and a moved message each take effect, and full screen reads (0, 0).
TEST_F(Window, PositionIsWhereTheClientAreaLiesOnTheDesktop) {
    ChangeWindowMode(1);
    ASSERT_EQ(InitEngine(), 0);
    int x = -1, y = -1;
    EXPECT_EQ(GetWindowPosition(&x, &y), 0);
    EXPECT_EQ(x, (1920 - 640) / 2);
    EXPECT_EQ(y, (1080 - 480) / 2);

    SetWindowPosition(10, 20);
    GetWindowPosition(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);

    qv::Message moved{MessageKind::kMoved, 0, 100, 50};  // the user dragged the window
    qv::headless::ScheduleMessage(0, moved);
    PumpMessages();
    GetWindowPosition(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);

    ChangeWindowMode(0);
    GetWindowPosition(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // Both pointers may be null, and the call still returns 0.
    EXPECT_EQ(GetWindowPosition(nullptr, nullptr), 0);
}

}  // namespace
