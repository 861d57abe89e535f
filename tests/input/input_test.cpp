// Keyboard and mouse fed by the window's messages.
#include <gtest/gtest.h>

#include "core/pump.h"
#include "engine_fixture.h"
#include "input/input.h"
#include "platform/key_names.h"

namespace {

using qv::MessageKind;

class Input : public qvtest::HeadlessEngineTest {
protected:
    // Posts a key-down or key-up message with the engine key code to the headless window.
    void Press(int code, bool down) {
        qv::headless::PostWindowMessage(down ? MessageKind::kKeyDown : MessageKind::kKeyUp, code);
    }
    void Move(int x, int y) {
        qv::Message m{MessageKind::kMouseMove};
        m.x = x;
        m.y = y;
        // The move is scheduled at time 0 and is delivered by the next pump.
        qv::headless::ScheduleMessage(0, m);
    }
};

TEST_F(Input, ScriptedKeyIsSeenUnderTheEnginesKeyCode) {
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_TRUE(qv::headless::LoadEventScript("0 key Z down\n0 key UP down\n", nullptr));
    // 0x2C is the code KeyCodeFromName gives for "Z" (44), and 0xC8 is "up" (200).
    EXPECT_EQ(IsKeyDown(0x2C), 1);
    EXPECT_EQ(IsKeyDown(0xC8), 1);
    EXPECT_EQ(IsKeyDown(0x2D), 0);
    char keys[256];
    ASSERT_EQ(ReadKeyboardState(keys), 0);
    for (int code = 0; code < 256; ++code) EXPECT_EQ(keys[code], code == 0x2C || code == 0xC8 ? 1 : 0) << code;
    Press(0x2C, false);
    // The release is read only once the clock moves on by a millisecond.
    qv::headless::AdvanceMilliseconds(1);
    EXPECT_EQ(IsKeyDown(0x2C), 0);
    // Codes outside 0..255 read as not held.
    EXPECT_EQ(IsKeyDown(-1), 0);
    EXPECT_EQ(IsKeyDown(256), 0);
}

TEST_F(Input, FirstQueryBeforeStartStartsInputAndAnswersNotHeld) {
    // With no-input mode, InitEngine leaves input unstarted, which the next line checks.
    SetNoInputMode(1);
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_FALSE(qv::IsInputInitialised());
    Press(0x2C, true);
    EXPECT_EQ(IsKeyDown(0x2C), 0);  // the start-up's answer, not the key
    EXPECT_TRUE(qv::IsInputInitialised());
    EXPECT_NE(Log().find("DirectInput 関連の初期化は正常に終了しました\r\n"), std::string::npos);
    EXPECT_EQ(IsKeyDown(0x2C), 1);
}

TEST_F(Input, WithoutTheDeviceArrowsAlwaysReadReleased) {
    SetUseDirectInput(0);
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_NE(Log().find("入力関連の初期化をしました\r\n"), std::string::npos);
    for (int code : {0xC8, 0xD0, 0xCB, 0xCD, 0x2C, 0x1C, 0x9C}) Press(code, true);
    char keys[256];
    ReadKeyboardState(keys);
    // Without the device the four arrow codes stay at zero even when pressed, while other keys
    // still read as held.
    EXPECT_EQ(keys[0xC8] + keys[0xD0] + keys[0xCB] + keys[0xCD], 0);
    EXPECT_EQ(keys[0x2C], 1);
    EXPECT_EQ(keys[0x1C], 1);
}

int g_pumpPasses = 0;
void CountPumpPass() { ++g_pumpPasses; }

// A key message waiting in the window system's queue is a change the device
// has not heard of yet. Within one millisecond the key state is read once:
// later queries keep the table and do not even pump; the next millisecond
// reads again. Both ways of reading the keys follow this rule.
TEST_F(Input, StateIsReadAtMostOncePerMillisecondUnlessAKeyChanged) {
    for (const bool device : {true, false}) {
        SCOPED_TRACE(device ? "device" : "window system");
        EndEngine();
        qvtest::UseFreshHeadlessEngine();
        SetUseDirectInput(device ? 1 : 0);
        ASSERT_EQ(InitEngine(), 0);
        // Counts each pump pass, so the test can check whether a query pumped.
        qv::AddPumpHook(CountPumpPass, false);
        Press(0x2C, true);
        EXPECT_EQ(IsKeyDown(0x2C), 1);  // the first read pumps and sees it

        g_pumpPasses = 0;
        Press(0x2C, false);
        // The release is still waiting in the queue, and the table read earlier in this
        // millisecond is kept.
        EXPECT_EQ(IsKeyDown(0x2C), 1);
        EXPECT_EQ(IsKeyDown(0x2C), 1);
        char keys[256];
        ReadKeyboardState(keys);
        EXPECT_EQ(keys[0x2C], 1);
        EXPECT_EQ(g_pumpPasses, 0);

        qv::headless::AdvanceMilliseconds(1);
        EXPECT_EQ(IsKeyDown(0x2C), 0);
        EXPECT_EQ(g_pumpPasses, 1);
        qv::RemovePumpHook(CountPumpPass);
    }
}

// The frame's pump delivers a key message: the device signals the change, so
// a query in the same millisecond reads it. The window system's way knows no
// such signal and waits for the next millisecond.
TEST_F(Input, KeyChangeTheDeviceSignalledIsReadWithinTheSameMillisecond) {
    for (const bool device : {true, false}) {
        SCOPED_TRACE(device ? "device" : "window system");
        EndEngine();
        qvtest::UseFreshHeadlessEngine();
        SetUseDirectInput(device ? 1 : 0);
        ASSERT_EQ(InitEngine(), 0);
        EXPECT_EQ(IsKeyDown(0x2C), 0);
        Press(0x2C, true);
        ASSERT_EQ(PumpMessages(), 0);
        // Only the device reads the key in the same millisecond; the window-system path answers 0
        // until the clock moves on.
        EXPECT_EQ(IsKeyDown(0x2C), device ? 1 : 0);
        qv::headless::AdvanceMilliseconds(1);
        EXPECT_EQ(IsKeyDown(0x2C), 1);
    }
}

TEST_F(Input, AnyInputSkipsLockKeysAndSeesButtonsInsideTheWindow) {
    ASSERT_EQ(InitEngine(), 0);
    Press(qv::kKeyCapsLock, true);
    Press(0x70, true);
    Press(0x94, true);
    // Caps lock, 0x70 and 0x94 are all skipped, so key mode (bit 0) reports no input.
    EXPECT_EQ(CheckAnyInput(1), 0);
    Press(0x39, true);
    qv::headless::AdvanceMilliseconds(1);  // the key state is read once a millisecond
    EXPECT_EQ(CheckAnyInput(1), 0x39);
    EXPECT_EQ(CheckAnyInput(2), 0);  // bit 1 checks nothing
    Move(100, 100);
    qv::headless::ScheduleMessage(0, qv::Message{MessageKind::kButtonDown, 0, 100, 100});
    // The cursor is first moved inside the window, so mode 4 sees the button and answers -1.
    EXPECT_EQ(CheckAnyInput(4), -1);
}

TEST(KeyTable, VirtualKeysOfKeyCodes) {
    // 0x1C and 0x9C both map to virtual key 13; codes with no entry, such as the arrows and 0,
    // give 65535.
    EXPECT_EQ(ConvertKeyCodeToVirtualKey(0x1C), 13);
    EXPECT_EQ(ConvertKeyCodeToVirtualKey(0x9C), 13);
    EXPECT_EQ(ConvertKeyCodeToVirtualKey(0x2C), 'Z');
    EXPECT_EQ(ConvertKeyCodeToVirtualKey(0x58), 123);
    EXPECT_EQ(ConvertKeyCodeToVirtualKey(0xC8), 65535);  // arrows have no entry
    EXPECT_EQ(ConvertKeyCodeToVirtualKey(0), 65535);
}

TEST(KeyTable, NamesAndCodesAgree) {
    EXPECT_EQ(qv::KeyCodeFromName("Z"), 44);
    EXPECT_EQ(qv::KeyCodeFromName("up"), 200);
    EXPECT_EQ(qv::KeyCodeFromName("LEFT"), 203);
    EXPECT_EQ(qv::KeyCodeFromName("RIGHT"), 205);
    EXPECT_EQ(qv::KeyCodeFromName("DOWN"), 208);
    EXPECT_EQ(qv::KeyCodeFromName("NOPE"), -1);
    // Every code that has a name must map back to itself through that name.
    for (int code = 0; code < 256; ++code) {
        const char* name = qv::KeyNameFromCode(code);
        if (name) {
            EXPECT_EQ(qv::KeyCodeFromName(name), code) << name;
        }
    }
}

TEST_F(Input, MousePositionIsDividedByTheWindowScale) {
    ChangeWindowMode(1);
    SetWindowScale(2.0);
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_TRUE(qv::headless::LoadEventScript("0 mouse 100 301\n", nullptr));
    int x = -1, y = -1;
    PumpMessages();
    GetMouseCursor(&x, &y);
    EXPECT_EQ(x, 50);
    // 301 / 2 is truncated to 150.
    EXPECT_EQ(y, 150);
    Move(-3, 1);
    PumpMessages();
    GetMouseCursor(&x, &y);
    EXPECT_EQ(x, -1);  // truncated toward zero
    EXPECT_EQ(y, 0);
}

TEST_F(Input, ButtonsAndWheel) {
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_TRUE(qv::headless::LoadEventScript(
        "0 button left down\n0 button right down\n0 button middle down\n0 wheel 1\n0 wheel 1\n", nullptr));
    // The left, right and middle buttons are bits 1, 2 and 4, so all three held gives 7. Two wheel
    // steps add up to 2, and reading the wheel resets it.
    EXPECT_EQ(GetMouseButtons(), 7);
    EXPECT_EQ(GetMouseWheelRotation(), 2);
    EXPECT_EQ(GetMouseWheelRotation(), 0);
    ASSERT_TRUE(qv::headless::LoadEventScript("0 button right up\n0 wheel -3\n", nullptr));
    EXPECT_EQ(GetMouseButtons(), 5);
    EXPECT_EQ(GetMouseWheelRotation(), -3);
}

TEST_F(Input, LosingTheFocusReleasesEverything) {
    // The engine keeps running in the background, so the focus loss arrives as a message and
    // clears the held key and button.
    SetRunInBackground(1);
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_TRUE(qv::headless::LoadEventScript("0 key Z down\n0 button left down\n", nullptr));
    EXPECT_EQ(IsKeyDown(0x2C), 1);
    ASSERT_TRUE(qv::headless::LoadEventScript("0 focus lost\n", nullptr));
    PumpMessages();
    EXPECT_EQ(IsKeyDown(0x2C), 0);
    EXPECT_EQ(GetMouseButtons(), 0);
}

TEST_F(Input, SetMouseCursorClampsToTheScreen) {
    ASSERT_EQ(InitEngine(), 0);
    SetMouseCursor(-5, 1000);
    PumpMessages();
    int x = 0, y = 0;
    qv::headless::CursorPosition(x, y);
    EXPECT_EQ(x, 0);
    // Positions are clamped to 0..480 on the 480-high screen, so y = 1000 becomes 480, not 479.
    EXPECT_EQ(y, 480);
}

}  // namespace
