// The keyboard: the engine's key state table, refreshed on demand from the
// keyboard device, and the input start-up and shut-down that also set up the
// mouse (mouse.cpp) and the joypads.
//
// The keyboard device here is a table fed by the window system's key
// messages, indexed by the engine's key codes. Without the device (the
// program turned it off) the keys are read the window system's way: through
// the virtual-key translation table, which has no arrow keys.
#include <cstring>

#include "QvLib.h"
#include "core/log.h"
#include "core/window.h"
#include "input/input.h"
#include "platform/key_names.h"
#include "platform/platform.h"
#include "core/test_reset.h"

namespace qv {

namespace {

// Virtual-key code to key code. Section 1 also holds what the window system
// reports better than the device; a zero entry ends section 1.
struct VirtualKey {
    unsigned short vk;
    unsigned char code;
};
constexpr unsigned short kEndOfTable = 65535;
const VirtualKey kVirtualKeys[] = {
    {65, 0x1E}, {66, 0x30}, {67, 0x2E}, {68, 0x20}, {69, 0x12}, {70, 0x21}, {71, 0x22}, {72, 0x23},
    {73, 0x17}, {74, 0x24}, {75, 0x25}, {76, 0x26}, {77, 0x32}, {78, 0x31}, {79, 0x18}, {80, 0x19},
    {81, 0x10}, {82, 0x13}, {83, 0x1F}, {84, 0x14}, {85, 0x16}, {86, 0x2F}, {87, 0x11}, {88, 0x2D},
    {89, 0x15}, {90, 0x2C},
    {48, 0x0B}, {49, 0x02}, {50, 0x03}, {51, 0x04}, {52, 0x05}, {53, 0x06}, {54, 0x07}, {55, 0x08},
    {56, 0x09}, {57, 0x0A},
    {187, 0x27}, {186, 0x92}, {219, 0x1A}, {221, 0x1B}, {192, 0x91}, {226, 0x2B}, {188, 0x33},
    {189, 0x0C}, {220, 0x7D}, {190, 0x34}, {191, 0x35}, {46, 0xD3}, {27, 0x01}, {32, 0x39}, {8, 0x0E},
    {9, 0x0F}, {13, 0x1C},
    {0, 0},  // end of section 1
    {13, 0x9C}, {160, 0x2A}, {161, 0x36}, {162, 0x1D}, {163, 0x9D}, {33, 0xC9}, {34, 0xD1}, {35, 0xCF},
    {36, 0xC7}, {45, 0xD2}, {164, 0x38}, {165, 0xB8}, {145, 0x46}, {20, 0x3A}, {19, 0xC5},
    {112, 0x3B}, {113, 0x3C}, {114, 0x3D}, {115, 0x3E}, {116, 0x3F}, {117, 0x40}, {118, 0x41},
    {119, 0x42}, {120, 0x43}, {121, 0x44}, {122, 0x57}, {123, 0x58},
    {kEndOfTable, 0},
};

// Settings kept across input start-up.
bool g_noDevice = false;             // the program asked not to use the input devices
bool g_keyboardWithoutDevice = false;

struct InputState {
    bool initialised = false;
    bool withDevices = false;        // false: initialised the window system's way
    bool keyboardDevice = false;
    bool exclusive = false;
    unsigned char keys[256] = {};    // bit 7 set: held
    uint32_t lastRefresh = 0;
    bool refreshedOnce = false;
};
InputState g_input;

// The keyboard device's own view, kept up to date by the window's key messages.
unsigned char g_deviceKeys[256];
bool g_deviceChanged = false;        // a key message arrived since the last refresh: the device's signal

// The window system's key state by virtual key, as far as the key messages tell it.
void ReadVirtualKeyState(unsigned char vk[256]) {
    std::memset(vk, 0, 256);
    for (const VirtualKey& k : kVirtualKeys) {
        if (k.vk == 0 || k.vk == kEndOfTable) continue;
        vk[k.vk] |= g_deviceKeys[k.code];
    }
}

void CopyVirtualKeys(const unsigned char vk[256], bool bothSections) {
    for (const VirtualKey& k : kVirtualKeys) {
        if (k.vk == kEndOfTable) break;
        if (k.vk == 0) {
            if (!bothSections) break;
            continue;
        }
        g_input.keys[k.code] = vk[k.vk];
    }
}

}  // namespace

void RefreshKeyboardState() {
    const uint32_t now = GetPlatform().clock->Milliseconds();
    if (g_input.withDevices && !g_keyboardWithoutDevice && g_input.keyboardDevice) {
        // At most one read a millisecond, unless a key message has told the
        // device of a change since; the pump then brings the messages that
        // keep the device up to date.
        if (g_input.refreshedOnce && now == g_input.lastRefresh && !g_deviceChanged) return;
        if (PumpMessages() != 0) return;
        std::memcpy(g_input.keys, g_deviceKeys, 256);
        g_input.lastRefresh = now;
        g_input.refreshedOnce = true;
        g_deviceChanged = false;
        if (g_input.exclusive || !IsMainThread()) return;
        unsigned char vk[256];
        ReadVirtualKeyState(vk);
        CopyVirtualKeys(vk, false);
        return;
    }
    if (g_input.refreshedOnce && now == g_input.lastRefresh) return;
    g_input.lastRefresh = now;
    g_input.refreshedOnce = true;
    if (PumpMessages() != 0) return;
    unsigned char vk[256];
    ReadVirtualKeyState(vk);
    std::memset(g_input.keys, 0, 256);
    CopyVirtualKeys(vk, true);
}

bool KeyStateHeld(int keyCode) { return keyCode >= 0 && keyCode < 256 && (g_input.keys[keyCode] & 0x80); }

// Runs the lazy start-up of a query: true when the query should answer
// with the start-up's result instead of reading.
bool StartsInputInstead(int& result) {
    if (g_input.initialised) return false;
    if (Win().endState == 1) return false;
    result = InitInput();
    return true;
}

namespace {

void StartKeyboardDevice() {
    AddLogText("キーボードデバイスの初期化... ");
    g_input.keyboardDevice = true;
    g_input.exclusive = false;
    AddLogText("初期化成功\n");
    g_input.lastRefresh = GetPlatform().clock->Milliseconds();
}

}  // namespace

int InitInput() {
    if (g_input.initialised && g_input.withDevices) return 0;
    g_input = InputState{};
    StopMouseDevice();
    if (!g_noDevice) {
        AddLogText("DirectInput関係初期化処理\n");
        IncreaseLogIndent();
        AddLogText("DirectInput7 の取得中... ");
        AddLogText("成功\n");
        IncreaseLogIndent();
        AddLogText("引き続き初期化処理... ");
        AddLogText("初期化成功\n");
        DecreaseLogIndent();
        if (Win().exists) GetPlatform().window->Raise(false);
        PumpMessages();
        InitJoypads();
        StartMouseDevice();
        if (!g_keyboardWithoutDevice) StartKeyboardDevice();
        DecreaseLogIndent();
        AddLogText("DirectInput 関連の初期化は正常に終了しました\n");
        g_input.withDevices = true;
    } else {
        IncreaseLogIndent();
        AddLogFormat("パッドの数は %d 個です\n", InitJoypadsWithoutDevices());
        DecreaseLogIndent();
        AddLogText("入力関連の初期化をしました\n");
    }
    SetJoypadKeyDefaults();
    g_input.initialised = true;
    return 0;
}

int EndInput() {
    if (!g_input.initialised) return 0;
    AddLogText(g_input.withDevices ? "DirectInput 関連の終了処理... 完了\n" : "入力関連の終了処理... 完了\n");
    ReleaseJoypads();
    g_input = InputState{};
    StopMouseDevice();
    return 0;
}

// The keyboard device here needs nothing again; the pads' vibration stops
// while the window is away and comes back with it.
void ReacquireInputDevices() {
    if (!g_input.initialised || !g_input.withDevices) return;
    ReacquireJoypads();
}

bool IsInputInitialised() { return g_input.initialised; }

void OnKeyMessage(int keyCode, bool down) {
    if (keyCode < 0 || keyCode > 255) return;
    g_deviceKeys[keyCode] = down ? 0x80 : 0;
    g_deviceChanged = true;
}

void ReleaseAllInput() {
    std::memset(g_deviceKeys, 0, sizeof g_deviceKeys);
    g_deviceChanged = true;
    ReleaseMouseButtons();
}

bool DeviceKeyHeld(int keyCode) { return keyCode >= 0 && keyCode < 256 && (g_deviceKeys[keyCode] & 0x80); }

void ResetInputForTests() {
    g_input = InputState{};
    g_noDevice = g_keyboardWithoutDevice = false;
    std::memset(g_deviceKeys, 0, sizeof g_deviceKeys);
    g_deviceChanged = false;
}
const TestReset kTestReset{ResetInputForTests};

}  // namespace qv

using qv::g_input;

int IsKeyDown(int keyCode) {
    WaitWhileInactive();
    if (!g_input.initialised) {
        // Starting input has no key state to report yet: the key reads as not held.
        if (qv::Win().endState != 1) qv::InitInput();
        return 0;
    }
    qv::RefreshKeyboardState();
    if (keyCode < 0 || keyCode > 255) return 0;
    return (g_input.keys[keyCode] & 0x80) ? 1 : 0;
}

int ReadKeyboardState(char keyState[256]) {
    if (!keyState) return -1;
    WaitWhileInactive();
    int result = 0;
    if (qv::StartsInputInstead(result)) return result;
    qv::RefreshKeyboardState();
    for (int i = 0; i < 256; ++i) keyState[i] = (g_input.keys[i] & 0x80) ? 1 : 0;
    return 0;
}

int CheckAnyInput(int flags) {
    WaitWhileInactive();
    int result = 0;
    if (qv::StartsInputInstead(result)) return result;
    if (flags & 1) {
        qv::RefreshKeyboardState();
        for (int code = 0; code < 256; ++code) {
            if (code == qv::kKeyCapsLock || code == qv::kKeyKana || code == qv::kKeyKanji) continue;
            if (g_input.keys[code] & 0x80) return code;
        }
        const int pads = GetJoypadCount();
        for (int pad = 1; pad <= pads; ++pad)
            if (GetJoypadInputState(pad) != 0) return -1;
    }
    if (flags & 4) {
        int x = 0, y = 0;
        qv::DeviceMousePosition(x, y);
        const qv::WindowState& w = qv::Win();
        const int width = w.clientWidth, height = w.clientHeight;
        if (x >= 0 && y >= 0 && w.active && x <= width && y <= height && qv::DeviceMouseButtons() != 0) return -1;
    }
    return 0;
}

int FlushKeyboardBuffer() { return 0; }

int SetKeyboardExclusive(int flag) {
    if (!g_input.keyboardDevice) return 0;
    g_input.exclusive = flag == 1;
    return 0;
}

int SetUseDirectInput(int flag) {
    qv::g_noDevice = flag == 0;
    return 0;
}

int SetKeyboardWithoutDirectInput(int flag) {
    qv::g_keyboardWithoutDevice = flag != 0;
    return 0;
}

int ConvertKeyCodeToVirtualKey(int keyCode) {
    for (const qv::VirtualKey& k : qv::kVirtualKeys) {
        if (k.vk == qv::kEndOfTable) return qv::kEndOfTable;
        if (k.vk != 0 && k.code == keyCode) return k.vk;
    }
    return qv::kEndOfTable;
}
