// Keyboard and mouse. Start and end are here now; reading the devices is
// added by the keyboard and mouse work, and until then the queries report
// nothing held.
#include "input/input.h"

#include <cstring>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "core/pump.h"

namespace qv {

namespace {
bool g_inputStarted = false;
}

int InitInput() {
    g_inputStarted = true;
    return 0;
}

int EndInput() {
    g_inputStarted = false;
    return 0;
}

}  // namespace qv

int ReadKeyboardState(char keyState[256]) {
    if (!keyState) return -1;
    WaitWhileInactive();
    std::memset(keyState, 0, 256);
    return 0;
}

int GetMouseCursor(int* x, int* y) {
    WaitWhileInactive();
    if (x) *x = 0;
    if (y) *y = 0;
    return 0;
}

int GetMouseButtons() {
    WaitWhileInactive();
    return 0;
}
