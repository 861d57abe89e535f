// The mouse: cursor position in the screen's coordinates, buttons, wheel,
// and showing or moving the cursor. The mouse device is started and ended
// with the keyboard (keyboard.cpp).
#include "QvLib.h"
#include "core/log.h"
#include "core/window.h"
#include "render/display.h"
#include "input/input.h"
#include "platform/platform.h"
#include "core/test_reset.h"

namespace qv {

namespace {
int g_cursorWanted = 0;
bool g_cursorWantedSet = false;

// The mouse device's own view, kept up to date by the window's mouse messages.
bool g_mouseDevice = false;
int g_buttons = 0;
int g_cursorX = 0, g_cursorY = 0;
}  // namespace

void StartMouseDevice() {
    AddLogText("マウスデバイスの初期化... ");
    g_mouseDevice = true;
    AddLogText("初期化成功\n");
}

void StopMouseDevice() { g_mouseDevice = false; }

void OnMouseMove(int x, int y) {
    g_cursorX = x;
    g_cursorY = y;
}

void OnMouseButton(int bit, bool down) {
    if (bit < 0 || bit > 7) return;
    if (down) g_buttons |= 1 << bit;
    else g_buttons &= ~(1 << bit);
}

void ReleaseMouseButtons() { g_buttons = 0; }

int DeviceMouseButtons() {
    // Without the mouse device only the three buttons the window system knows are seen.
    if (!g_mouseDevice) return g_buttons & 7;
    // The device learns of its buttons through the window's messages.
    PumpMessages();
    return g_buttons;
}

void DeviceMousePosition(int& x, int& y) {
    x = g_cursorX;
    y = g_cursorY;
}

// Whether the cursor shows over the window: the program's choice once it has
// made one, else the mode's (shown in a window, hidden in full screen).
bool CursorShouldShow() {
    if (g_cursorWantedSet) return g_cursorWanted == 1;
    return WinSettings().windowMode != 0;
}

void ResetMouseForTests() {
    g_cursorWanted = 0;
    g_cursorWantedSet = false;
    g_mouseDevice = false;
    g_buttons = 0;
    g_cursorX = g_cursorY = 0;
}
const TestReset kTestReset{ResetMouseForTests};

}  // namespace qv

int SetMouseDisplay(int flag) {
    qv::g_cursorWanted = flag;
    qv::g_cursorWantedSet = true;
    if (qv::Win().exists) qv::GetPlatform().window->ShowCursor(qv::CursorShouldShow());
    return 0;
}

int GetMouseCursor(int* x, int* y) {
    WaitWhileInactive();
    // The cursor's place arrives with the window's messages.
    PumpMessages();
    int cx = 0, cy = 0;
    qv::DeviceMousePosition(cx, cy);
    // The window's client area shows the screen enlarged by the window scale.
    if (qv::WinSettings().windowMode) {
        const double scale = qv::WinSettings().scale > 0 ? qv::WinSettings().scale : 1.0;
        cx = int(cx / scale);
        cy = int(cy / scale);
    }
    if (x) *x = cx;
    if (y) *y = cy;
    return 0;
}

int SetMouseCursor(int x, int y) {
    const qv::ScreenMode& screen = qv::GetScreenModeSetting();
    x = x < 0 ? 0 : x > screen.width ? screen.width : x;
    y = y < 0 ? 0 : y > screen.height ? screen.height : y;
    if (qv::Win().exists) qv::GetPlatform().window->WarpCursor(x, y);
    return 0;
}

int GetMouseButtons() {
    WaitWhileInactive();
    if (!qv::IsInputInitialised()) {
        if (qv::Win().endState != 1) qv::InitInput();
        return 0;
    }
    return qv::DeviceMouseButtons();
}

int GetMouseWheelRotation() {
    const int notches = qv::Win().wheel;
    qv::Win().wheel = 0;
    return notches;
}
