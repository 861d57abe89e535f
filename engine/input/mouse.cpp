// The mouse: cursor position in the screen's coordinates, buttons, wheel,
// and showing or moving the cursor.
#include "QvLib.h"
#include "core/QvWin.h"
#include "graphics/draw.h"
#include "input/input.h"
#include "platform/platform.h"
#include "core/test_reset.h"

namespace qv {

namespace {
int g_cursorWanted = 0;
bool g_cursorWantedSet = false;
}  // namespace

// Whether the cursor shows over the window: the program's choice once it has
// made one, else the mode's (shown in a window, hidden in full screen).
bool CursorShouldShow() {
    if (g_cursorWantedSet) return g_cursorWanted == 1;
    return WinSettings().windowMode != 0;
}

void ResetMouseForTests() {
    g_cursorWanted = 0;
    g_cursorWantedSet = false;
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
