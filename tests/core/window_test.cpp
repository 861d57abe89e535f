// The main window: styles, names, the switch between window and full screen,
// closing, and the icon.
#include <gtest/gtest.h>

#include "core/QvWin.h"
#include "engine_fixture.h"

namespace {

using qv::headless::PostWindowMessage;
using qv::MessageKind;

class Window : public qvtest::HeadlessEngineTest {};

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

TEST_F(Window, StyleIndexOutsideTheTableIsRefused) {
    EXPECT_EQ(SetWindowStyleIndex(8), -1);
    EXPECT_EQ(SetWindowStyleIndex(-1), -1);
    EXPECT_EQ(SetWindowStyleIndex(7), 0);
}

TEST_F(Window, EmptyNamesGetTheDefaults) {
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_STREQ(qv::WinSettings().className, "Q123987V");
    EXPECT_STREQ(qv::WinSettings().title, "QvLib");
    EXPECT_EQ(qv::headless::WindowTitle(), "QvLib");
    EXPECT_EQ(SetWindowClassName("Other"), -1);  // too late once the window exists
}

TEST_F(Window, TitleIsTheClassNameWhenOnlyTheTitleIsSet) {
    SetWindowTitle("妬む");
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_STREQ(qv::WinSettings().className, "妬む");
    EXPECT_EQ(qv::headless::WindowTitle(), "妬む");
    SetWindowTitle("Vorlindo");
    EXPECT_EQ(qv::headless::WindowTitle(), "Vorlindo");
}

TEST_F(Window, ModeChangeBeforeStartOnlyStoresTheFlag) {
    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(GetWindowModeFlag(), 1);
    EXPECT_FALSE(qvtest::FileExists("Log.txt"));
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_FALSE(qv::headless::WindowFullScreen());
}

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

int g_toggles = 0;
void CountToggle(void* value) { *static_cast<int*>(value) += 1; }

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
    qv::headless::ScheduleMessage(0, enter);
    EXPECT_EQ(PumpMessages(), 0);  // the request is seen here
    EXPECT_EQ(PumpMessages(), 0);  // and carried out here
    EXPECT_TRUE(qv::headless::WindowFullScreen());
    EXPECT_EQ(g_toggles, 1);
}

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
    qv::Message resized{MessageKind::kResized, 0, 1280, 500};
    qv::headless::ScheduleMessage(0, resized);
    PumpMessages();
    EXPECT_DOUBLE_EQ(GetWindowScale(), 2.0);
    int width = 0, height = 0;
    GetWindowClientSize(&width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 960);
}

}  // namespace
