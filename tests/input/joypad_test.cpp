// Joypads: the headless platform's pads are SDL virtual joysticks, read
// through the same controller code as a pad on the desk.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "core/pump.h"
#include "core/window.h"
#include "engine_fixture.h"
#include "input/input.h"
#include "platform/key_names.h"

namespace {

using qv::MessageKind;

// A flag added to a pad number: with it, GetJoypadInputState and GetJoypadAnalogInput also read
// the keyboard keys assigned to that pad. On its own it reads pad 1's keys.
constexpr int kKeyboard = 0x1000;
// Key codes posted with kKeyDown like qv's own key constants; they act as the numpad directions
// and X in pad 1's key table.
constexpr int kNumpad2 = 0x50, kNumpad4 = 0x4B, kNumpad8 = 0x48, kKeyX = 0x2D;

// Each test calls InitEngine itself, so a test can attach pads or change settings before the
// engine starts.
class Joypad : public qvtest::HeadlessEngineTest {
protected:
    // The message is pumped before the clock moves, so the engine has seen the key by the time the
    // next millisecond's read happens.
    void Hold(int code, bool down = true) {
        qv::headless::PostWindowMessage(down ? MessageKind::kKeyDown : MessageKind::kKeyUp, code);
        PumpMessages();
        qv::headless::AdvanceMilliseconds(1);  // the key state is read once a millisecond
    }
    // Each release gets its own pump and millisecond, in the order given.
    void ReleaseKeys(std::initializer_list<int> codes) {
        for (int code : codes) Hold(code, false);
    }
    // A pad plugged in while the program runs: the engine hears of it at its next pump.
    void PlugIn(int pad) {
        ASSERT_TRUE(qv::headless::ConnectPad(pad));
        // The pump returning 0 is the point at which the engine takes in the new pad.
        ASSERT_EQ(PumpMessages(), 0);
    }
    // Fills low and high with the motor magnitudes the virtual pad was last given; the tests read
    // 0 for stopped and 65535 for full.
    void Motors(int pad, int& low, int& high) { ASSERT_TRUE(qv::headless::PadRumble(pad, low, high)); }
};

// Raw positions 0 ... 65535 (the multimedia joystick units) to -1000 ... 1000.
TEST(JoypadAxis, RawPositionsReadWithTheDeadZone) {
    struct Case {
        int raw;
        double deadZone;
        int expected;
    };
    // The expected values fit rescaling the distance past the dead zone to the rest of the half
    // range. For example, 53248 is 20480 above 32768, which is 0.625 of the half; (0.625 - 0.25) /
    // 0.75 gives 500. Raw values outside 0 ... 65535 read as the ends, and a dead zone of 1.0
    // reads 0 everywhere.
    const Case cases[] = {
        {0, 0.25, -1000},  {30000, 0.25, 0},   {65535, 0.25, 1000}, {32767, 0.25, 0},
        {24575, 0.25, 0},  {24000, 0.25, -23}, {16384, 0.25, -333}, {40960, 0.25, 0},
        {40961, 0.25, 0},  {53248, 0.25, 500}, {30000, 0.0, -84},   {49152, 0.0, 500},
        {0, 0.0, -1000},   {65535, 0.0, 1000}, {20000, 0.5, 0},     {0, 1.0, 0},
        {65535, 1.0, 0},   {-5, 0.25, -1000},  {70000, 0.25, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::JoypadAxisValue(c.raw, c.deadZone), c.expected) << c.raw << " with " << c.deadZone;
}

TEST_F(Joypad, KeyboardFlagReadsTheKeysAssignedToThePad) {
    ASSERT_EQ(InitEngine(), 0);
    // No pad is attached, so every bit read below comes from the keyboard.
    ASSERT_EQ(GetJoypadCount(), 0);
    struct Case {
        int key;
        int pad;
        int expected;
    };
    // The bits pad 1's keys set are: Down 1, numpad 4 2, Right 4, numpad 8 8, Z 16, X 32, Escape
    // bit 12 and Space bit 13.
    const Case cases[] = {
        {qv::kKeyZ, kKeyboard, 16},            // keyboard alone: pad 1's keys
        {qv::kKeyZ, kKeyboard + 1, 16},        // pad 1 without a pad attached still reads its keys
        {qv::kKeyZ, 1, 0},                     // no flag, no keys
        {qv::kKeyDown, kKeyboard + 1, 1},      {kNumpad4, kKeyboard + 1, 2},
        {qv::kKeyRight, kKeyboard + 1, 4},     {kNumpad8, kKeyboard + 1, 8},
        {kKeyX, kKeyboard + 1, 32},            {qv::kKeyEscape, kKeyboard + 1, 1 << 12},
        {qv::kKeySpace, kKeyboard + 1, 1 << 13},
        {qv::kKeyZ, kKeyboard + 2, 0},         // pad 2 has no keys of its own
        {qv::kKeyZ, kKeyboard + 9, 0},         // there is no ninth pad's table
        {qv::kKeyCapsLock, kKeyboard + 1, 0},
    };
    // Each key is released before the next case, so no two cases' bits combine.
    for (const Case& c : cases) {
        Hold(c.key);
        EXPECT_EQ(GetJoypadInputState(c.pad), c.expected) << std::hex << c.key << " pad " << c.pad;
        ReleaseKeys({c.key});
    }
}

TEST_F(Joypad, KeyAssignmentReplacesTheEntriesOfItsMask) {
    ASSERT_EQ(InitEngine(), 0);
    // Mask 0x30 covers bits 16 and 32, so holding the one key assigned to it sets both. The
    // assignment belongs to pad 2 alone.
    ASSERT_EQ(SetJoypadKeyAssignment(2, 0x30, kKeyX, -1, 0, 0), 0);
    ASSERT_EQ(SetJoypadKeyAssignment(1, 0x10, qv::kKeySpace, -1, 0, 0), 0);  // Z no longer button 1
    Hold(kKeyX);
    EXPECT_EQ(GetJoypadInputState(kKeyboard + 2), 0x30);
    // X is still held here, and so is Z from this line on; the reads are cumulative.
    Hold(qv::kKeyZ);
    EXPECT_EQ(GetJoypadInputState(kKeyboard + 1), 32);  // X is still button 2 of pad 1
    Hold(qv::kKeySpace);
    // Space keeps its own bit 13 and gains bit 16 from the new assignment. X still adds 32.
    EXPECT_EQ(GetJoypadInputState(kKeyboard + 1), 32 | 16 | (1 << 13));
}

// Opposite directions held together resolve to one side: up wins over down, and right wins over
// left.
TEST_F(Joypad, KeyboardStickWithUpAndDownHeldReadsUp) {
    ASSERT_EQ(InitEngine(), 0);
    struct Case {
        std::initializer_list<int> keys;
        int x, y;
    };
    const Case cases[] = {
        {{qv::kKeyUp, qv::kKeyDown}, 0, -1000},
        {{kNumpad2, kNumpad8}, 0, -1000},
        {{qv::kKeyDown}, 0, 1000},
        {{qv::kKeyLeft, qv::kKeyRight}, 1000, 0},
        {{kNumpad4}, -1000, 0},
    };
    for (const Case& c : cases) {
        for (int key : c.keys) Hold(key);
        // Both values start at 7, so a write of 0 is visible.
        int x = 7, y = 7;
        EXPECT_EQ(GetJoypadAnalogInput(&x, &y, kKeyboard + 1), 0);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        // Pad 1 with no pad attached still succeeds, and it reads a centred stick.
        EXPECT_EQ(GetJoypadAnalogInput(&x, &y, 1), 0);  // without the flag the keys do not count
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        ReleaseKeys(c.keys);
    }
}

TEST_F(Joypad, PadStateAxesButtonsAndHatsComeFromTheDevice) {
    ASSERT_EQ(InitEngine(), 0);
    PlugIn(1);
    ASSERT_EQ(GetJoypadCount(), 1);
    EXPECT_EQ(GetJoypadInputState(1), 0);
    // A hat that was never set reads -1.
    EXPECT_EQ(GetJoypadPOV(1, 0), -1);

    // Raw positions in 0 ... 65535 units; the device reports them less 32768.
    struct Case {
        int raw;
        int expected;
    };
    // Axis 0 feeds the left stick's x, and axis 3 feeds the second value of the right-stick
    // reading. The device is centred on 0, so each raw position is shifted down by 32768.
    for (const Case& c : {Case{0, -1000}, Case{30000, 0}, Case{65535, 1000}, Case{53248, 500}}) {
        ASSERT_TRUE(qv::headless::SetPadAxis(1, 0, c.raw - 32768));
        ASSERT_TRUE(qv::headless::SetPadAxis(1, 3, c.raw - 32768));
        int x = 0, y = 0, z = 0, rz = 0;
        EXPECT_EQ(GetJoypadAnalogInput(&x, &y, 1), 0);
        EXPECT_EQ(GetJoypadAnalogInputRight(&z, &rz, 1), 0);
        EXPECT_EQ(x, c.expected) << c.raw;
        EXPECT_EQ(y, 0);
        EXPECT_EQ(z, 0);
        EXPECT_EQ(rz, c.expected) << c.raw;
    }
    ASSERT_TRUE(qv::headless::SetPadAxis(1, 0, -32768));
    ASSERT_TRUE(qv::headless::SetPadAxis(1, 1, 32767));
    ASSERT_TRUE(qv::headless::SetPadButton(1, 1, true));
    ASSERT_TRUE(qv::headless::SetPadButton(1, 24, true));
    ASSERT_TRUE(qv::headless::SetPadButton(1, 25, true));  // beyond the 24 buttons of the state
    // Axis 0 fully left gives bit 2, axis 1 fully down gives bit 1, button 1 gives bit 4 and
    // button 24 gives bit 27. Button n therefore sets bit n + 3, and button 25 has no bit to set.
    EXPECT_EQ(GetJoypadInputState(1), 2 | 1 | 16 | (1 << 27));
    // The keyboard flag adds the keys to the pad's own state.
    Hold(kKeyX);
    EXPECT_EQ(GetJoypadInputState(kKeyboard + 1), 2 | 1 | 16 | 32 | (1 << 27));

    // Hat values are read back as set; later a script's up-right reads as 4500.
    ASSERT_TRUE(qv::headless::SetPadHat(1, 0, 13500));
    ASSERT_TRUE(qv::headless::SetPadHat(1, 3, 27000));
    EXPECT_EQ(GetJoypadPOV(1, 0), 13500);
    EXPECT_EQ(GetJoypadPOV(1, 1), -1);
    EXPECT_EQ(GetJoypadPOV(1, 3), 27000);
    ReleaseKeys({kKeyX});
    EXPECT_EQ(CheckAnyInput(1), -1);  // a held pad button counts as input
    // X was released above, so once every button is up and both axes are centred, nothing remains
    // to count as input.
    ASSERT_TRUE(qv::headless::SetPadButton(1, 1, false));
    ASSERT_TRUE(qv::headless::SetPadButton(1, 24, false));
    ASSERT_TRUE(qv::headless::SetPadAxis(1, 0, 0));
    ASSERT_TRUE(qv::headless::SetPadAxis(1, 1, 0));
    EXPECT_EQ(CheckAnyInput(1), 0);
}

TEST_F(Joypad, DeadZoneIsAppliedByTheEngine) {
    ASSERT_EQ(InitEngine(), 0);
    PlugIn(1);
    // 30000 in raw units lies inside the default dead zone.
    ASSERT_TRUE(qv::headless::SetPadAxis(1, 0, 30000 - 32768));
    int x = 1, y = 1;
    GetJoypadAnalogInput(&x, &y, 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(GetJoypadInputState(1), 0);
    ASSERT_EQ(SetJoypadDeadZone(1, 0.0), 0);
    GetJoypadAnalogInput(&x, &y, 1);
    EXPECT_EQ(x, -84);
    // The direction bit follows the dead-zoned axis: with no dead zone, the small left offset sets
    // bit 2.
    EXPECT_EQ(GetJoypadInputState(1), 2);
    ASSERT_EQ(SetJoypadDeadZone(1, 5.0), 0);  // clamped to the whole range
    ASSERT_TRUE(qv::headless::SetPadAxis(1, 0, -32768));
    GetJoypadAnalogInput(&x, &y, 1);
    EXPECT_EQ(x, 0);
    // NaN is refused instead of being clamped.
    EXPECT_EQ(SetJoypadDeadZone(1, std::nan("")), -1);
}

TEST_F(Joypad, NamesComeFromTheDevice) {
    ASSERT_EQ(InitEngine(), 0);
    PlugIn(1);
    char instance[260], product[260];
    ASSERT_EQ(GetJoypadName(1, instance, product), 0);
    EXPECT_STREQ(instance, "Headless pad 1");
    EXPECT_STREQ(product, "Headless pad 1");
    // The log must record the device's name and report that the pad was added.
    EXPECT_NE(Log().find("\tデバイスの登録名:Headless pad 1\r\n"), std::string::npos);
    EXPECT_NE(Log().find("ジョイパッドの追加は正常に終了しました\r\n"), std::string::npos);
}

TEST_F(Joypad, PluggingInAndOutChangesTheCountAndRenumbers) {
    // A pad attached before InitEngine counts as well.
    ASSERT_TRUE(qv::headless::ConnectPad(1));  // attached before the program starts
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_EQ(GetJoypadCount(), 1);
    PlugIn(2);
    PlugIn(3);
    EXPECT_EQ(GetJoypadCount(), 3);
    // Button 2 sets bit 5 (32). That bit is read later through the third pad's new number.
    ASSERT_TRUE(qv::headless::SetPadButton(3, 2, true));
    ASSERT_TRUE(qv::headless::DisconnectPad(1));
    ASSERT_EQ(PumpMessages(), 0);
    EXPECT_EQ(GetJoypadCount(), 2);
    char instance[260], product[260];
    // After pad 1 leaves, the remaining pads move up by one, and a pad plugged in again is added
    // at the end as number 3.
    ASSERT_EQ(GetJoypadName(1, instance, product), 0);
    EXPECT_STREQ(instance, "Headless pad 2");
    EXPECT_EQ(GetJoypadInputState(2), 32);  // the third pad moved up to second
    EXPECT_EQ(GetJoypadInputState(3), 0);
    EXPECT_EQ(GetJoypadName(3, instance, product), -1);
    PlugIn(1);
    EXPECT_EQ(GetJoypadCount(), 3);
    ASSERT_EQ(GetJoypadName(3, instance, product), 0);
    EXPECT_STREQ(instance, "Headless pad 1");
}

TEST_F(Joypad, WithoutTheDeviceLayerEightPadsAreReadAndTheFoundOnesLogged) {
    ASSERT_TRUE(qv::headless::ConnectPad(1));
    // Set before InitEngine. The count is then 8 whatever is attached, and the log gives the
    // number actually found.
    SetUseDirectInput(0);
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_NE(Log().find("\tパッドの数は 1 個です\r\n"), std::string::npos);
    EXPECT_EQ(GetJoypadCount(), 8);
    ASSERT_TRUE(qv::headless::SetPadButton(1, 1, true));
    EXPECT_EQ(GetJoypadInputState(1), 16);
    // Pad 8 has no device behind it and reads 0.
    EXPECT_EQ(GetJoypadInputState(8), 0);
}

TEST_F(Joypad, VibrationOfHalfASecondStopsAtTheFirstPumpPassAfterIt) {
    ASSERT_EQ(InitEngine(), 0);
    // The window must be active, because an inactive window stops the motors.
    ASSERT_TRUE(qv::Win().active);
    PlugIn(1);
    ASSERT_EQ(StartJoypadVibration(1, 1000, 500), 0);
    int low = 0, high = 0;
    Motors(1, low, high);
    EXPECT_EQ(low, 65535);
    EXPECT_EQ(high, 65535);
    // The stop only happens at a pump: at 499 ms the motors still run, and the pump after the
    // 500th millisecond stops them.
    qv::headless::AdvanceMilliseconds(499);
    ASSERT_EQ(PumpMessages(), 0);
    Motors(1, low, high);
    EXPECT_EQ(low, 65535);
    qv::headless::AdvanceMilliseconds(1);
    ASSERT_EQ(PumpMessages(), 0);
    Motors(1, low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
}

TEST_F(Joypad, VibrationPowerDrivesTheMotorsUntilStopped) {
    // Set before InitEngine.
    SetRunInBackground(1);
    ASSERT_EQ(InitEngine(), 0);
    PlugIn(1);
    struct Case {
        int power;
        int low, high;
    };
    // Half power and less runs only the low motor; power 1000 is the full magnitude.
    for (const Case& c : {Case{300, 19660, 0}, Case{500, 32767, 0}, Case{501, 32833, 65535},
                          Case{5000, 65535, 65535}, Case{-200, 13107, 0}}) {
        // A duration of -1 runs until stopped, as the minute below shows.
        ASSERT_EQ(StartJoypadVibration(1, c.power, -1), 0);
        int low = 0, high = 0;
        Motors(1, low, high);
        EXPECT_EQ(low, c.low) << c.power;
        EXPECT_EQ(high, c.high) << c.power;
    }
    qv::headless::AdvanceMilliseconds(60000);
    ASSERT_EQ(PumpMessages(), 0);
    int low = 0, high = 0;
    Motors(1, low, high);
    EXPECT_EQ(low, 13107);  // endless
    // An inactive window stops the motors; they come back with it.
    qv::headless::PostWindowMessage(MessageKind::kActivate, 0);
    ASSERT_EQ(PumpMessages(), 0);
    Motors(1, low, high);
    EXPECT_EQ(low, 0);
    qv::headless::PostWindowMessage(MessageKind::kActivate, 1);
    ASSERT_EQ(PumpMessages(), 0);
    Motors(1, low, high);
    EXPECT_EQ(low, 13107);
    ASSERT_EQ(StopJoypadVibration(1), 0);
    Motors(1, low, high);
    EXPECT_EQ(low, 0);
    // After a stop the stored power is the full magnitude.
    ASSERT_EQ(StartJoypadVibration(1, -1, -1), 0);
    Motors(1, low, high);
    EXPECT_EQ(low, 65535);
}

TEST_F(Joypad, PadNumbersOutsideOneToEightAndBadHatsAreRefused) {
    ASSERT_EQ(InitEngine(), 0);
    PlugIn(1);
    // Pad 1 has a button, a hat and Z held, so any refused call that fell through to pad 1 would
    // return something other than the refusal.
    ASSERT_TRUE(qv::headless::SetPadButton(1, 1, true));
    ASSERT_TRUE(qv::headless::SetPadHat(1, 0, 0));
    Hold(qv::kKeyZ);
    for (int pad : {-1, 0, 9, kKeyboard + 9, 0x1FFF, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(pad);
        EXPECT_EQ(GetJoypadInputState(pad), 0);
        int x = 5, y = 5;
        EXPECT_EQ(GetJoypadAnalogInput(&x, &y, pad), -1);
        // Only the sum is checked: the starting values would give 10.
        EXPECT_EQ(x + y, 0);
        EXPECT_EQ(GetJoypadAnalogInputRight(&x, &y, pad), -1);
        EXPECT_EQ(GetJoypadPOV(pad, 0), -1);
        char instance[260], product[260];
        std::memset(instance, 'x', sizeof instance);
        EXPECT_EQ(GetJoypadName(pad, instance, product), -1);
        // The name buffer is left untouched on refusal.
        EXPECT_EQ(instance[0], 'x');
        EXPECT_EQ(SetJoypadDeadZone(pad, 0.5), -1);
        EXPECT_EQ(SetJoypadKeyAssignment(pad, -1, 1, 2, 3, 4), -1);
        EXPECT_EQ(StartJoypadVibration(pad, 1000, -1), -1);
        EXPECT_EQ(StopJoypadVibration(pad), -1);
    }
    // Only hats 0 ... 3 are read.
    for (int hat : {-1, 4, 1000, INT_MIN}) EXPECT_EQ(GetJoypadPOV(1, hat), -1) << hat;
    EXPECT_EQ(GetJoypadPOV(1, 0), 0);
    EXPECT_EQ(GetJoypadPOV(2, 0), -1);  // beyond the pads attached
    EXPECT_EQ(GetJoypadInputState(2), 0);
    EXPECT_EQ(GetJoypadInputState(kKeyboard + 1), 16);  // nothing above was changed
}

TEST_F(Joypad, ScriptLinesDriveThePads) {
    ASSERT_EQ(InitEngine(), 0);
    std::string error;
    ASSERT_TRUE(qv::headless::LoadEventScript("0 pad 1 button 3 down\n"
                                              "0 pad 1 axis 0 -32768\n"
                                              "0 pad 1 hat 0 up-right   # the D-pad\n"
                                              "2 pad 1 button 3 up\n"
                                              "2 pad 1 axis 0 0\n"
                                              "3 pad 1 disconnect\n",
                                              &error))
        << error;
    // The leading number counts presented frames: the lines at 0 take effect at the first pump. No
    // ConnectPad is called, so the script's pad lines bring pad 1 in.
    ASSERT_EQ(PumpMessages(), 0);
    EXPECT_EQ(GetJoypadCount(), 1);
    // Button 3 gives bit 6, and axis 0 fully left gives bit 2.
    EXPECT_EQ(GetJoypadInputState(1), (1 << 6) | 2);
    EXPECT_EQ(GetJoypadPOV(1, 0), 4500);
    PresentScreen();
    ASSERT_EQ(PumpMessages(), 0);
    EXPECT_EQ(GetJoypadInputState(1), (1 << 6) | 2);
    PresentScreen();
    ASSERT_EQ(PumpMessages(), 0);
    // The hat is still up-right here, yet the state is 0, so hats add no state bits.
    EXPECT_EQ(GetJoypadInputState(1), 0);
    PresentScreen();
    ASSERT_EQ(PumpMessages(), 0);
    EXPECT_EQ(GetJoypadCount(), 0);
}

TEST(JoypadScript, BadPadLinesAreNamed) {
    // No InitEngine: only the script parser is exercised. The engine is reset at the end.
    qvtest::UseFreshHeadlessEngine();
    // The cases cover a pad beyond 8, buttons outside 1 ... 32, an unknown button verb, axis 4, a
    // value outside the device's signed 16-bit range, hat 4, an unknown direction, a missing verb
    // and a pad that is not a number.
    for (const char* line : {"0 pad 9 button 1 down", "0 pad 1 button 0 down", "0 pad 1 button 33 up",
                             "0 pad 1 button 1 sideways", "0 pad 1 axis 4 0", "0 pad 1 axis 0 40000",
                             "0 pad 1 hat 4 up", "0 pad 1 hat 0 north", "0 pad 1", "0 pad one connect"}) {
        std::string error;
        EXPECT_FALSE(qv::headless::LoadEventScript(std::string("1 key Z down\n") + line + "\n", &error)) << line;
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    }
    qv::ResetEngineForTests();
}

}  // namespace
