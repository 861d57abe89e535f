// The message pump: pausing while inactive, the end that stays, waits.
#include <gtest/gtest.h>

#include <thread>

#include "core/pump.h"
#include "core/window.h"
#include "engine_fixture.h"

namespace {

using qv::MessageKind;

// Fixture with no members of its own; each test starts the engine itself through the headless
// base's InitEngine.
class Pump : public qvtest::HeadlessEngineTest {};

// The counter is global and outlives each test, so the test that uses it resets it to 0 before
// adding the hook.
int g_serviceRuns = 0;
void CountService() { ++g_serviceRuns; }

TEST_F(Pump, WaitsWhileInactiveUntilFocusReturnsAndKeepsServing) {
    ASSERT_EQ(InitEngine(), 0);
    g_serviceRuns = 0;
    // The hook is removed at the end so later tests in the same process do not count its runs.
    qv::AddPumpHook(CountService, true);
    // The pump must keep waiting until the scripted focus-gained event arrives, then return 0 with
    // the window active again.
    ASSERT_TRUE(qv::headless::LoadEventScript("0 focus lost\n30 focus gained\n", nullptr));
    const uint32_t before = GetMillisecondCount();
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_EQ(IsWindowActive(), 1);
    EXPECT_GT(g_serviceRuns, 1);                 // served while paused, and once more on the way out
    EXPECT_GT(GetMillisecondCount(), before);    // it slept while waiting
    qv::RemovePumpHook(CountService);
}

// The program learns after the pump returns that it was paused, and may
// clear the flag to notice the next pause.
TEST_F(Pump, InactiveNotedFlagTellsThatThePumpWaitedForTheWindow) {
    ASSERT_EQ(InitEngine(), 0);
    // Argument 0 reads without clearing and 1 reads then clears: after one pause the calls 0, 1, 0
    // give 1, 1, 0.
    EXPECT_EQ(GetInactiveNotedFlag(0), 0);
    ASSERT_TRUE(qv::headless::LoadEventScript("0 focus lost\n5 focus gained\n", nullptr));
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_EQ(IsWindowActive(), 1);
    EXPECT_EQ(GetInactiveNotedFlag(0), 1);
    EXPECT_EQ(GetInactiveNotedFlag(1), 1);
    EXPECT_EQ(GetInactiveNotedFlag(0), 0);
}

TEST_F(Pump, ReturnsAtOnceWhileInactiveWhenRunningInTheBackground) {
    // The setting is made before InitEngine, and with it an inactive window never makes the pump
    // wait.
    SetRunInBackground(1);
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_TRUE(qv::headless::LoadEventScript("0 focus lost\n", nullptr));
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_EQ(IsWindowActive(), 0);
    EXPECT_EQ(PumpMessages(), 0);
}

TEST_F(Pump, CloseEndsTheProgramForGood) {
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_TRUE(qv::headless::LoadEventScript("0 close\n", nullptr));
    // A close gives -1, and every later call, even after EndEngine, still gives -1.
    EXPECT_EQ(PumpMessages(), -1);
    EXPECT_EQ(PumpMessages(), -1);
    EXPECT_FALSE(qv::headless::WindowExists());
    // The log must hold this exact text with its CRLF ending.
    EXPECT_NE(Log().find("ウインドウを閉じようとしています\r\n"), std::string::npos);
    EXPECT_EQ(EndEngine(), 0);
    EXPECT_EQ(PumpMessages(), -1);
}

TEST_F(Pump, DispatchesAFloodInPassesOfFive) {
    ASSERT_EQ(InitEngine(), 0);
    // Twelve wheel messages of 1 at time 0 go out in passes of 5, 5 and 2, all inside the one
    // PumpMessages call.
    for (int i = 0; i < 12; ++i) qv::headless::ScheduleMessage(0, qv::Message{MessageKind::kWheel, 1});
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_EQ(GetMouseWheelRotation(), 12);  // all of them, over three passes
}

TEST_F(Pump, WaitMillisecondsKeepsPumpingAndEndsWithTheWindow) {
    ASSERT_EQ(InitEngine(), 0);
    const uint32_t start = GetMillisecondCount();
    // The headless clock moves only by what the wait asks for: 0 leaves it alone, 250 adds exactly
    // 250.
    EXPECT_EQ(WaitMilliseconds(0), 0);
    EXPECT_EQ(GetMillisecondCount(), start);
    EXPECT_EQ(WaitMilliseconds(250), 0);
    EXPECT_EQ(GetMillisecondCount() - start, 250u);

    qv::headless::PostWindowMessage(MessageKind::kClose);
    const uint32_t beforeClose = GetMillisecondCount();
    // Once the window closes, even a long wait returns 0 after well under 10 ms of clock.
    EXPECT_EQ(WaitMilliseconds(100000), 0);
    EXPECT_LT(GetMillisecondCount() - beforeClose, 10u);
}

// Lets Z go on the third pump and presses space on the sixth.
int g_pumps = 0;
// Runs once per pump; the count picks when each scripted key message is posted.
void ReleaseZThenPressSpace() {
    ++g_pumps;
    if (g_pumps == 3) qv::headless::PostWindowMessage(MessageKind::kKeyUp, 0x2C);
    if (g_pumps == 6) qv::headless::PostWindowMessage(MessageKind::kKeyDown, 0x39);
}

TEST_F(Pump, WaitForKeyPressWaitsForAReleaseFirst) {
    ASSERT_EQ(InitEngine(), 0);
    // The key is already down when the wait starts, so that press must not count: the wait returns
    // 0x39 only after the release and the new press, at least six pumps in.
    qv::headless::PostWindowMessage(MessageKind::kKeyDown, 0x2C);
    ASSERT_EQ(IsKeyDown(0x2C), 1);
    g_pumps = 0;
    qv::AddPumpHook(ReleaseZThenPressSpace, false);
    EXPECT_EQ(WaitForKeyPress(), 0x39);
    EXPECT_GE(g_pumps, 6);
    qv::RemovePumpHook(ReleaseZThenPressSpace);
}

TEST_F(Pump, ScriptedEventsArriveAfterTheirFrameAndFramesMoveTheClock) {
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_TRUE(qv::headless::LoadEventScript("3 key Z down\n", nullptr));
    const uint32_t start = GetMillisecondCount();
    // The event scheduled for frame 3 stays unseen during frames 0 to 2, each PresentScreen moving
    // one frame.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(IsKeyDown(0x2C), 0) << frame;
        PresentScreen();
    }
    EXPECT_EQ(IsKeyDown(0x2C), 1);
    for (int frame = 3; frame < 60; ++frame) PresentScreen();
    EXPECT_EQ(GetMillisecondCount() - start, 1000u);  // 60 frames a second, exactly
}

TEST_F(Pump, AnotherThreadsPumpLeavesTheWindowAlone) {
    ASSERT_EQ(InitEngine(), 0);
    qv::headless::PostWindowMessage(MessageKind::kClose);
    int result = 0;
    // Pumping from a thread other than the engine's returns 0 and leaves the posted close for the
    // engine's thread, which then gets -1.
    std::thread other([&] { result = PumpMessages(); });
    other.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(qv::headless::WindowExists());  // the close waits for the engine's thread
    EXPECT_EQ(PumpMessages(), -1);
}

}  // namespace
