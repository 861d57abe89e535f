// The joypads: up to eight game controllers read through the platform's
// controller service. A pad answers with its digital state as a bit set
// (directions and buttons), its sticks, hats and names, and can vibrate.
// Each pad also has keyboard keys assigned to its bits, so that adding
// 0x1000 to a pad number reads them too and pad 1 can be played from the
// keyboard. Pads can be plugged in and pulled out while the program runs.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "QvLib.h"
#include "core/log.h"
#include "core/pump.h"
#include "core/test_reset.h"
#include "core/window.h"
#include "input/input.h"
#include "platform/key_names.h"
#include "platform/platform.h"

namespace qv {

namespace {

constexpr int kMaxPads = 8;
constexpr int kKeyboardFlag = 0x1000;
constexpr int kNameSize = 260;
constexpr int kEntries = 32;
constexpr int kCodesPerEntry = 4;
constexpr int kPadButtons = 24;
constexpr double kDefaultDeadZone = 0.25;
constexpr int kFullMagnitude = 10000;
// Above this magnitude the second (sine) effect runs as well: the high motor.
constexpr int kSineThreshold = 5000;
constexpr int kNumpad2 = 0x50, kNumpad4 = 0x4B, kNumpad6 = 0x4D, kNumpad8 = 0x48;

struct Pad {
    int id = -1;                  // the service's device; -1: none
    int x = 0, y = 0, z = 0, rz = 0;
    uint32_t buttons = 0;         // bit i: button i + 1
    int hats[4] = {-1, -1, -1, -1};
    char instanceName[kNameSize] = {};
    char productName[kNameSize] = {};
    double deadZone = kDefaultDeadZone;
    // Vibration: power is the effect's magnitude, -10000 ... 10000.
    bool vibrating = false;
    int power = kFullMagnitude;
    int duration = -1;            // ms; negative: until stopped
    uint32_t elapsed = 0;
    uint32_t lastCheck = 0;
    uint16_t sentLow = 0, sentHigh = 0;  // the motors as last set
};

struct JoypadState {
    Pad pads[kMaxPads];           // the pads found first; pulled-out ones leave no gap
    int count = 0;
    JoypadService* service = nullptr;  // set while the controller service runs
    bool withoutDevices = false;  // the window system's way: count 8, no vibration
};
JoypadState g_joy;

// For each pad, per bit of the state, four key codes; -1 and 0 are no key.
int g_keys[kMaxPads][kEntries][kCodesPerEntry];

struct DefaultKeys {
    int bit;
    int first, second;
};
const DefaultKeys kPad1Keys[] = {
    {0, kNumpad2, kKeyDown}, {1, kNumpad4, kKeyLeft}, {2, kNumpad6, kKeyRight}, {3, kNumpad8, kKeyUp},
    {4, 0x2C, -1},  {5, 0x2D, -1},  {6, 0x2E, -1},  {7, 0x1E, -1},  {8, 0x1F, -1},
    {9, 0x20, -1},  {10, 0x10, -1}, {11, 0x11, -1}, {12, 0x01, -1}, {13, 0x39, -1},
};

int PadsInUse() {
    int n = 0;
    while (n < kMaxPads && g_joy.pads[n].id >= 0) ++n;
    return n;
}

// A pad number as the program gives it: 1-8, plus 0x1000 for the keyboard
// keys (0x1000 alone: the keys of pad 1). False for anything else, so that
// no record or key table beyond the eighth is ever touched.
bool SplitPadNumber(int pad, int& number, bool& withKeys) {
    if (pad < 0) return false;
    withKeys = (pad & kKeyboardFlag) != 0;
    number = pad & ~kKeyboardFlag;
    if (number > kMaxPads) return false;
    return number >= 1 || withKeys;
}

// A pad the program may set things on, the keyboard flag ignored.
Pad* SettablePad(int pad) {
    int number = 0;
    bool withKeys = false;
    if (!SplitPadNumber(pad, number, withKeys) || number < 1) return nullptr;
    return &g_joy.pads[number - 1];
}

// The counted pad of a query, read afresh; null outside 1 ... count.
Pad* ReadPad(int number) {
    if (number < 1 || number > g_joy.count) return nullptr;
    Pad& p = g_joy.pads[number - 1];
    JoypadReading r{};
    if (p.id < 0 || !g_joy.service || !g_joy.service->Read(p.id, r)) {
        // No device behind the record, or it has gone: nothing is held.
        p.x = p.y = p.z = p.rz = 0;
        p.buttons = 0;
        for (int& hat : p.hats) hat = -1;
        return &p;
    }
    p.x = JoypadAxisValue(r.axes[0] + 32768, p.deadZone);
    p.y = JoypadAxisValue(r.axes[1] + 32768, p.deadZone);
    // The window system's way reads the second stick only from a pad that has both its axes.
    const bool secondStick = !g_joy.withoutDevices || r.hasZAndR;
    p.z = secondStick ? JoypadAxisValue(r.axes[2] + 32768, p.deadZone) : 0;
    p.rz = secondStick ? JoypadAxisValue(r.axes[3] + 32768, p.deadZone) : 0;
    p.buttons = r.buttons;
    std::memcpy(p.hats, r.hats, sizeof p.hats);
    return &p;
}

uint32_t PadBits(const Pad& p) {
    uint32_t bits = 0;
    if (p.x < 0) bits |= 1u << 1;
    if (p.x > 0) bits |= 1u << 2;
    if (p.y < 0) bits |= 1u << 3;
    if (p.y > 0) bits |= 1u << 0;
    for (int b = 0; b < kPadButtons; ++b)
        if (p.buttons & (1u << b)) bits |= 1u << (4 + b);
    return bits;
}

uint32_t KeyBits(int table) {
    RefreshKeyboardState();
    uint32_t bits = 0;
    for (int i = 0; i < kEntries; ++i)
        for (int code : g_keys[table][i])
            if (code > 0 && KeyStateHeld(code)) bits |= 1u << i;
    return bits;
}

bool EitherHeld(int a, int b) { return KeyStateHeld(a) || KeyStateHeld(b); }

// The motors follow the vibration while the window is active; an inactive
// window stops them all.
void UpdateEffects() {
    if (!g_joy.service || g_joy.withoutDevices) return;
    const bool active = Win().active;
    for (int i = 0; i < PadsInUse(); ++i) {
        Pad& p = g_joy.pads[i];
        const bool constant = active && p.vibrating;
        const bool sine = constant && p.power > kSineThreshold;
        const uint16_t low = constant ? uint16_t(std::abs(p.power) * 65535 / kFullMagnitude) : 0;
        const uint16_t high = sine ? 65535 : 0;
        if (low == p.sentLow && high == p.sentHigh) continue;
        g_joy.service->Rumble(p.id, low, high);
        p.sentLow = low;
        p.sentHigh = high;
    }
}

void StopVibration(Pad& p) {
    p.vibrating = false;
    p.power = kFullMagnitude;
}

bool IsKnown(int id) {
    for (int i = 0; i < PadsInUse(); ++i)
        if (g_joy.pads[i].id == id) return true;
    return false;
}

void AddJoypad(int id) {
    AddLogText("入力装置を見つけました\n");
    if (!g_joy.service->Open(id)) {
        AddLogText("入力装置の取得に失敗しました\n");
        return;
    }
    Pad& p = g_joy.pads[PadsInUse()];
    p = Pad{};
    p.id = id;
    g_joy.service->Names(id, p.instanceName, p.productName, kNameSize);
    IncreaseLogIndent();
    AddLogFormat("デバイスの登録名:%s\n", p.instanceName);
    AddLogFormat("デバイスの製品登録名:%s\n", p.productName);
    DecreaseLogIndent();
    ++g_joy.count;
    AddLogText("ジョイパッドの追加は正常に終了しました\n");
}

// The window system's way finds pads without a word in the log.
bool AddSilently(int id) {
    if (!g_joy.service->Open(id)) return false;
    Pad& p = g_joy.pads[PadsInUse()];
    p = Pad{};
    p.id = id;
    g_joy.service->Names(id, p.instanceName, p.productName, kNameSize);
    return true;
}

void AddNewDevices() {
    const int devices = g_joy.service->DeviceCount();
    for (int d = 0; d < devices && PadsInUse() < kMaxPads; ++d) {
        const int id = g_joy.service->DeviceId(d);
        if (id < 0 || IsKnown(id)) continue;
        if (g_joy.withoutDevices) AddSilently(id);
        else AddJoypad(id);
    }
}

void ClosePads() {
    for (int i = 0; i < PadsInUse(); ++i) {
        Pad& p = g_joy.pads[i];
        if (!g_joy.service) break;
        if (p.sentLow || p.sentHigh) g_joy.service->Rumble(p.id, 0, 0);
        g_joy.service->Close(p.id);
    }
    if (g_joy.service) g_joy.service->Stop();
    g_joy = JoypadState{};
}

JoypadService* StartService() {
    JoypadService* service = GetPlatform().joypads;
    return service && service->Start() ? service : nullptr;
}

}  // namespace

int JoypadAxisValue(int raw, double deadZone) {
    raw = raw < 0 ? 0 : raw > 65535 ? 65535 : raw;
    const int64_t half = 32768;
    const int64_t zone = int64_t(deadZone * double(half));
    const int64_t low = half - zone, high = half + zone;
    if (raw < low) return int((int64_t(raw) * 1000 - low * 1000) / low);
    if (raw <= high) return 0;
    // The formula stops one short of the top; the end of the range is full deflection.
    if (raw == 65535) return 1000;
    return int((int64_t(raw) * 1000 - high * 1000) / (65536 - high));
}

void InitJoypads() {
    ClosePads();
    AddLogText("ジョイパッドの初期化... \n");
    g_joy.service = StartService();
    if (g_joy.service) AddNewDevices();
    AddLogText("ジョイパッドの初期化は正常に終了しました\n");
    AddPumpHook(UpdateJoypadVibration, true);
}

int InitJoypadsWithoutDevices() {
    ClosePads();
    g_joy.withoutDevices = true;
    g_joy.service = StartService();
    if (g_joy.service) AddNewDevices();
    const int found = PadsInUse();
    g_joy.count = kMaxPads;
    return found;
}

void ReleaseJoypads() {
    RemovePumpHook(UpdateJoypadVibration);
    ClosePads();
}

void SetJoypadKeyDefaults() {
    for (auto& pad : g_keys)
        for (auto& entry : pad) {
            entry[0] = entry[1] = -1;
            entry[2] = entry[3] = 0;
        }
    for (const DefaultKeys& k : kPad1Keys) {
        g_keys[0][k.bit][0] = k.first;
        g_keys[0][k.bit][1] = k.second;
    }
}

// A pad pulled out leaves its place, and the later pads move up as a new
// search would number them; pads plugged in join at the end.
void OnJoypadsChanged() {
    if (!g_joy.service) return;
    for (int i = 0; i < PadsInUse();) {
        Pad& p = g_joy.pads[i];
        if (g_joy.service->IsOpenAndAttached(p.id)) {
            ++i;
            continue;
        }
        g_joy.service->Close(p.id);
        for (int j = i; j + 1 < kMaxPads; ++j) g_joy.pads[j] = g_joy.pads[j + 1];
        g_joy.pads[kMaxPads - 1] = Pad{};
        if (!g_joy.withoutDevices) --g_joy.count;
    }
    AddNewDevices();
}

void ReacquireJoypads() { UpdateEffects(); }

void UpdateJoypadVibration() {
    const uint32_t now = GetPlatform().clock->Milliseconds();
    for (Pad& p : g_joy.pads) {
        if (!p.vibrating || p.duration < 0) continue;
        // A clock that went backwards counts as no time.
        const int32_t passed = int32_t(now - p.lastCheck);
        if (passed > 0) p.elapsed += uint32_t(passed);
        p.lastCheck = now;
        if (p.elapsed >= uint32_t(p.duration)) StopVibration(p);
    }
    UpdateEffects();
}

void ResetJoypadsForTests() {
    ClosePads();
    std::memset(g_keys, 0, sizeof g_keys);
}
const TestReset kTestReset{ResetJoypadsForTests};

}  // namespace qv

using qv::g_joy;

int GetJoypadInputState(int pad) {
    WaitWhileInactive();
    int result = 0;
    if (qv::StartsInputInstead(result)) return result;
    int number = 0;
    bool withKeys = false;
    if (!qv::SplitPadNumber(pad, number, withKeys)) return 0;
    uint32_t bits = 0;
    if (const qv::Pad* p = qv::ReadPad(number)) bits = qv::PadBits(*p);
    if (withKeys) bits |= qv::KeyBits(number == 0 ? 0 : number - 1);
    return int(bits);
}

int GetJoypadAnalogInput(int* x, int* y, int pad) {
    if (x) *x = 0;
    if (y) *y = 0;
    WaitWhileInactive();
    int result = 0;
    if (qv::StartsInputInstead(result)) return result;
    int number = 0;
    bool withKeys = false;
    if (!qv::SplitPadNumber(pad, number, withKeys)) return -1;
    int ax = 0, ay = 0;
    if (const qv::Pad* p = qv::ReadPad(number)) {
        ax = p->x;
        ay = p->y;
    }
    if (withKeys) {
        qv::RefreshKeyboardState();
        if (qv::EitherHeld(qv::kNumpad4, qv::kKeyLeft)) ax = -1000;
        if (qv::EitherHeld(qv::kNumpad6, qv::kKeyRight)) ax = 1000;
        if (qv::EitherHeld(qv::kNumpad2, qv::kKeyDown)) ay = 1000;
        if (qv::EitherHeld(qv::kNumpad8, qv::kKeyUp)) ay = -1000;
    }
    if (x) *x = ax;
    if (y) *y = ay;
    return 0;
}

int GetJoypadAnalogInputRight(int* x, int* y, int pad) {
    if (x) *x = 0;
    if (y) *y = 0;
    WaitWhileInactive();
    int result = 0;
    if (qv::StartsInputInstead(result)) return result;
    int number = 0;
    bool withKeys = false;
    if (!qv::SplitPadNumber(pad, number, withKeys)) return -1;
    if (const qv::Pad* p = qv::ReadPad(number)) {
        if (x) *x = p->z;
        if (y) *y = p->rz;
    }
    return 0;
}

int GetJoypadPOV(int pad, int hat) {
    WaitWhileInactive();
    int result = 0;
    if (qv::StartsInputInstead(result)) return -1;
    int number = 0;
    bool withKeys = false;
    if (!qv::SplitPadNumber(pad, number, withKeys) || hat < 0 || hat > 3) return -1;
    const qv::Pad* p = qv::ReadPad(number);
    if (!p) return -1;
    const int value = p->hats[hat];
    return (value & 0xFFFF) == 0xFFFF ? -1 : value;
}

int GetJoypadCount() {
    WaitWhileInactive();
    int result = 0;
    if (qv::StartsInputInstead(result)) return result;
    return g_joy.count;
}

int GetJoypadName(int pad, char* instanceName, char* productName) {
    WaitWhileInactive();
    int result = 0;
    if (qv::StartsInputInstead(result)) return -1;
    int number = 0;
    bool withKeys = false;
    if (!qv::SplitPadNumber(pad, number, withKeys) || number < 1 || number > g_joy.count) return -1;
    const qv::Pad& p = g_joy.pads[number - 1];
    if (instanceName) std::memcpy(instanceName, p.instanceName, sizeof p.instanceName);
    if (productName) std::memcpy(productName, p.productName, sizeof p.productName);
    return 0;
}

int SetJoypadDeadZone(int pad, double ratio) {
    qv::Pad* p = qv::SettablePad(pad);
    if (!p || std::isnan(ratio)) return -1;
    p->deadZone = ratio < 0 ? 0 : ratio > 1 ? 1 : ratio;
    return 0;
}

int SetJoypadKeyAssignment(int pad, int mask, int key1, int key2, int key3, int key4) {
    if (!qv::SettablePad(pad)) return -1;
    const int table = (pad & ~qv::kKeyboardFlag) - 1;
    for (int i = 0; i < qv::kEntries; ++i) {
        if (!(uint32_t(mask) & (1u << i))) continue;
        int* entry = qv::g_keys[table][i];
        entry[0] = key1;
        entry[1] = key2;
        entry[2] = key3;
        entry[3] = key4;
    }
    return 0;
}

int StartJoypadVibration(int pad, int power, int duration) {
    qv::Pad* p = qv::SettablePad(pad);
    if (!p) return -1;
    int64_t magnitude = power == -1 ? p->power : int64_t(power) * 10;
    magnitude = magnitude < -qv::kFullMagnitude ? -qv::kFullMagnitude
              : magnitude > qv::kFullMagnitude  ? qv::kFullMagnitude
                                                : magnitude;
    p->lastCheck = qv::GetPlatform().clock->Milliseconds();
    p->duration = duration;
    p->elapsed = 0;
    if (p->vibrating && p->power == int(magnitude)) return 0;
    p->vibrating = true;
    p->power = int(magnitude);
    qv::UpdateEffects();
    return 0;
}

int StopJoypadVibration(int pad) {
    qv::Pad* p = qv::SettablePad(pad);
    if (!p) return -1;
    qv::StopVibration(*p);
    qv::UpdateEffects();
    return 0;
}
