// The main window: its settings, creation, styles, the switch between window
// and full screen, and its end. The window's messages are handled in pump.cpp.
#include "core/window.h"

#include <cstdio>
#include <cstring>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "core/log.h"
#include "core/pump.h"
#include "core/resources.h"
#include "core/time.h"
#include "render/display.h"
#include "core/test_reset.h"

namespace qv {

namespace {

// Settings survive window creation, because CreateMainWindow resets only g_state. The setters
// below, called before creation, therefore shape the window it makes.
WindowSettings g_settings;
WindowState g_state;

// ComputeWindowStyle ORs in kMaximiseBox, kSizingFrame and kTransparent. ApplyStyleToDesc turns
// kCaption, kSizingFrame, kToolWindow and kTopMost into the window description.
constexpr uint32_t kMaximiseBox = 0x10000;
constexpr uint32_t kSizingFrame = 0x40000;
constexpr uint32_t kCaption = 0xC00000;
constexpr uint32_t kTransparent = 0x20;
constexpr uint32_t kToolWindow = 0x80;
constexpr uint32_t kTopMost = 0x8;
// How long a mode change waits for the display to report the new mode.
constexpr uint32_t kModeChangeTimeout = 2000;

// Style and extended-style pairs, indexed by styleIndex 0–7. In full screen, indices 5–7 are zero,
// so the window is borderless and neither a utility nor a top-most window.
const WindowStyle kWindowModeStyles[8] = {
    {0x80CA0000, 0x300}, {0x80080000, 0x300}, {0x80080000, 0x0}, {0x80CA0000, 0x80},
    {0x80080000, 0x80},  {0x80C80000, 0x100}, {0x80CA0000, 0x300}, {0x80CB0000, 0x0},
};
const WindowStyle kFullScreenStyles[8] = {
    {0x80000000, 0x8}, {0x80000000, 0x8}, {0x80000000, 0x8}, {0x80000000, 0x8},
    {0x80000000, 0x8}, {0x0, 0x0},        {0x0, 0x0},        {0x0, 0x0},
};

// A null text becomes an empty string, and longer text is cut to size − 1 characters.
void CopyText(char* dest, size_t size, const char* text) { std::snprintf(dest, size, "%s", text ? text : ""); }

bool InWindowMode() { return g_settings.windowMode != 0; }

// The class name is defaulted first, from the title if one is set, so a program that set only a
// title also gets that title as its class name. The title's own default comes after.
void ApplyNameDefaults() {
    if (!g_settings.className[0])
        CopyText(g_settings.className, sizeof g_settings.className, g_settings.title[0] ? g_settings.title : "Q123987V");
    if (!g_settings.title[0]) CopyText(g_settings.title, sizeof g_settings.title, "QvLib");
}

WindowStyle CurrentStyle() {
    return ComputeWindowStyle(g_settings.styleIndex, InWindowMode(), g_settings.modeToggleAllowed,
                              g_settings.resizable, g_settings.hidden);
}

// The client size in window mode: screen × scale, or the fixed size.
void WindowModeClientSize(int& width, int& height) {
    if (g_settings.fixedSize) {
        width = g_settings.fixedWidth;
        height = g_settings.fixedHeight;
        return;
    }
    // For example, a 640×480 screen at scale 1.5 gives a 960×720 client area; each product is
    // truncated to int.
    width = int(g_state.screenWidth * WindowScale());
    height = int(g_state.screenHeight * WindowScale());
}

// Centred on the desktop unless a position is set; the window manager puts
// its frame around the client area.
void WindowModePlace(int width, int height, int& x, int& y) {
    if (g_settings.fixedPosition) {
        x = g_settings.positionX;
        y = g_settings.positionY;
        return;
    }
    // For example, a 960×720 client on a 1920×1080 desktop is placed at (480, 180).
    x = (g_state.desktop.width - width) / 2;
    y = (g_state.desktop.height - height) / 2;
    // A window larger than the desktop starts at its top-left corner.
    if (x < 0) x = 0;
    if (y < 0) y = 0;
}

void ApplyIcon(WindowService& window) {
    // With nothing registered under the number, the window keeps whatever icon it had.
    if (const IconResource* icon = FindIconResource(g_settings.iconResource))
        window.SetIcon(icon->argb, icon->width, icon->height);
}

// Refuses to start while another instance with the same class name runs.
int CheckDoubleStart(WindowService& window) {
    AddLogText("ソフトの二重起動検査... ");
    // The lock is keyed on the class name. EndMainWindow releases only a held lock, so a second
    // instance that is allowed to continue never releases one.
    g_state.instanceLockHeld = window.AcquireInstanceLock(g_settings.className);
    if (g_state.instanceLockHeld) {
        AddLogText("二重起動はされていませんでした\n");
        return 0;
    }
    if (!Settings().doubleStartAllowed) {
        AddLogText("二重起動されています、ソフトを終了します\n");
        g_state.closed = true;
        return -1;
    }
    AddLogText("二重起動されていますが続行します\n");
    return 0;
}

int CreateWindowOnScreen(WindowService& window) {
    // The description is value-initialised, so in full screen the position stays (0, 0) and the
    // recorded client area is the screen size.
    WindowDesc desc{};
    desc.title = g_settings.title;
    desc.hidden = g_settings.hidden;
    if (InWindowMode()) {
        AddLogText("ウインドウモード起動用のウインドウを作成します\n");
        WindowModeClientSize(desc.width, desc.height);
        WindowModePlace(desc.width, desc.height, desc.x, desc.y);
    } else {
        AddLogText("フルスクリーンモード用のウインドウを作成します\n");
        desc.fullScreen = true;
        desc.width = g_state.screenWidth;
        desc.height = g_state.screenHeight;
    }
    ApplyStyleToDesc(CurrentStyle(), desc);
    if (!window.Create(desc)) {
        AddLogText("ウインドウの作成に失敗しました\n");
        g_state.closed = true;
        return -1;
    }
    AddLogText("ウインドウの作成に成功しました\n");
    g_state.exists = true;
    g_state.clientX = desc.x;
    g_state.clientY = desc.y;
    g_state.clientWidth = desc.width;
    g_state.clientHeight = desc.height;
    ApplyIcon(window);
    return 0;
}

}  // namespace

WindowSettings& WinSettings() { return g_settings; }
WindowState& Win() { return g_state; }

bool IsMainThread() { return std::this_thread::get_id() == g_state.mainThread; }

// The scale counts only in window mode and only when positive; full screen or a non-positive scale
// gives 1.0.
double WindowScale() { return InWindowMode() && g_settings.scale > 0 ? g_settings.scale : 1.0; }

WindowStyle ComputeWindowStyle(int styleIndex, bool windowMode, bool toggleAllowed, bool resizable, bool hidden) {
    // An out-of-range index falls back to style 0 rather than failing. In full screen the toggle,
    // resize and hidden flags play no part.
    if (styleIndex < 0 || styleIndex > 7) styleIndex = 0;
    if (!windowMode) return kFullScreenStyles[styleIndex];
    WindowStyle s = kWindowModeStyles[styleIndex];
    if (toggleAllowed) s.style |= kMaximiseBox;
    if (resizable) s.style |= kSizingFrame;
    if (hidden) s.extendedStyle |= kTransparent;
    return s;
}

void ApplyStyleToDesc(const WindowStyle& style, WindowDesc& desc) {
    desc.borderless = (style.style & kCaption) == 0;
    desc.resizable = (style.style & kSizingFrame) != 0;
    desc.utility = (style.extendedStyle & kToolWindow) != 0;
    desc.topMost = (style.extendedStyle & kTopMost) != 0;
}

int CreateMainWindow() {
    Platform& p = GetPlatform();
    WindowService& window = *p.window;
    // Everything from a previous window is discarded first. creating stays true until the end,
    // including the 200 ms wait, and is cleared on both successful returns.
    g_state = WindowState{};
    g_state.creating = true;
    ApplyNameDefaults();
    g_state.mainThread = std::this_thread::get_id();

    MemoryStatus memory;
    p.system->ReadMemoryStatus(memory);
    g_state.memoryTotal = memory.totalBytes;
    g_state.memoryFree = memory.freeBytes;
    AddLogFormatLine("メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", memory.totalBytes / 1048576.0,
                     memory.freeBytes / 1048576.0);

    // With noWindow set, Start is not called but displayUp still counts as true, so
    // EnableScreenSaver(false) still runs. The desktop size is read only after a successful Start.
    const bool displayUp = Settings().noWindow || window.Start();
    if (displayUp && !Settings().noWindow) g_state.desktop = window.Desktop();
    g_state.screenWidth = GetScreenModeSetting().width;
    g_state.screenHeight = GetScreenModeSetting().height;

    // The timer test and the random seed run on every path, including the no-window one; the seed
    // is the millisecond clock at this moment.
    RunTimerTest();
    SeedRandom(p.clock->Milliseconds());
    if (displayUp) window.EnableScreenSaver(false);

    if (Settings().noWindow) {
        g_state.creating = false;
        return 0;
    }
    // The double-start check comes before the display check, so a second instance refused here
    // sets closed even when Start failed.
    if (CheckDoubleStart(window) != 0) return -1;

    // Connecting to the display stands where a window class is registered.
    AddLogText("ウインドウクラスを登録します... ");
    if (!displayUp) {
        AddLogText("ウインドウクラスの登録に失敗しました\n");
        g_state.closed = true;
        return -1;
    }
    AddLogText("登録に成功しました\n");

    if (CreateWindowOnScreen(window) != 0) return -1;
    if (g_settings.hidden) {
        window.Show(false);
        AddLogText("ウインドウを表示します\n");
    }

    g_state.closing = false;
    g_state.destroyed = false;
    g_state.active = true;
    if (!InWindowMode()) {
        AddLogText("カーソルを不可視にしました\n");
        window.ShowCursor(false);
    }
    AddLogText("ＩＭＥを無効にしました\n");
    window.EnableTextInput(false);

    // A hidden window is not raised. The 200 ms wait pumps messages, so the new window's first
    // events are handled before creation ends.
    if (!g_settings.hidden) window.Raise(false);
    WaitMilliseconds(200);
    g_state.creating = false;
    return 0;
}

void RestyleWindow() {
    WindowService& window = *GetPlatform().window;
    // Size and position are recomputed from the settings. Without a fixed position the window is
    // centred again, and any place the user dragged it to is dropped.
    if (InWindowMode()) {
        AddLogText("ウインドウスタイルをウインドウモード用に変更します... ");
        int width = 0, height = 0, x = 0, y = 0;
        WindowModeClientSize(width, height);
        WindowModePlace(width, height, x, y);
        window.SetFullScreen(false, width, height);
        window.SetResizable(CurrentStyle().style & kSizingFrame);
        window.SetClientBounds(x, y, width, height);
        g_state.clientX = x;
        g_state.clientY = y;
        g_state.clientWidth = width;
        g_state.clientHeight = height;
        window.ShowCursor(true);
    } else {
        AddLogText("ウインドウスタイルをフルスクリーンモード用に変更します... ");
        window.SetFullScreen(true, g_state.screenWidth, g_state.screenHeight);
        g_state.clientX = g_state.clientY = 0;
        g_state.clientWidth = g_state.screenWidth;
        g_state.clientHeight = g_state.screenHeight;
        window.ShowCursor(false);
    }
    AddLogText("完了\n");
    window.Raise(false);
}

// Dragging the frame keeps the screen's proportions: the width decides the
// new window scale, the height follows (within screen × scale when limited).
void OnWindowResized(int width, int height) {
    // Events that arrive while ChangeWindowMode restyles are ignored. So is a screen of zero
    // width, which would divide by zero.
    if (!InWindowMode() || g_state.modeChangeInProgress || g_state.screenWidth <= 0) return;
    // For example, with a 640×480 screen and the frame dragged to 1000×700, the scale is 1.5625
    // and the client becomes 1000×750. That differs from the dragged height, so the bounds are set
    // again and the window is re-placed. With sizeLimited and scale 1.5 the result is 960×720.
    double scale = double(width) / g_state.screenWidth;
    if (g_settings.sizeLimited && scale > g_settings.scale) scale = g_settings.scale;
    if (scale <= 0) return;
    g_settings.scale = scale;
    const int newWidth = int(g_state.screenWidth * scale);
    const int newHeight = int(g_state.screenHeight * scale);
    g_state.clientWidth = newWidth;
    g_state.clientHeight = newHeight;
    if (newWidth != width || newHeight != height) {
        int x = 0, y = 0;
        WindowModePlace(newWidth, newHeight, x, y);
        GetPlatform().window->SetClientBounds(x, y, newWidth, newHeight);
        g_state.clientX = x;
        g_state.clientY = y;
    }
}

void OnWindowMoved(int x, int y) {
    // Only window-mode moves outside a mode change update the recorded position; full screen keeps
    // (0, 0).
    if (!InWindowMode() || g_state.modeChangeInProgress) return;
    g_state.clientX = x;
    g_state.clientY = y;
}

int EndMainWindow() {
    WindowService& window = *GetPlatform().window;
    // With noWindow there is no window to close: the screen saver is re-enabled, the platform is
    // stopped, and closed is set.
    if (Settings().noWindow) {
        window.EnableScreenSaver(true);
        window.Stop();
        g_state.closed = true;
        return 0;
    }
    window.EnableScreenSaver(true);
    if (g_state.exists) {
        window.EnableTextInput(true);
        window.ShowCursor(true);
        // Engine end always closes: a close posted before may only have
        // asked the program (close-ends-program off) and left the window.
        g_state.closing = true;
        PostEngineMessage(MessageKind::kClose);
        // Pumps until PumpMessages returns nonzero; the close message posted just above is handled
        // inside this loop.
        while (PumpMessages() == 0) {
        }
    }
    // The instance lock goes with the display connection, also when the
    // user closed the window before the engine ended.
    window.Stop();
    if (g_state.instanceLockHeld) window.ReleaseInstanceLock();
    g_state.instanceLockHeld = false;
    return 0;
}

void ResetWindowForTests() {
    g_settings = WindowSettings{};
    g_state = WindowState{};
}
const TestReset kTestReset{ResetWindowForTests};

}  // namespace qv

using qv::g_settings;
using qv::g_state;

int ChangeWindowMode(int windowMode) {
    AddLogText("ChangeWindowMode実行 \n");
    // Any nonzero argument means window mode. Asking for the current mode returns 0 without
    // touching the window.
    const int mode = windowMode != 0 ? 1 : 0;
    if (mode == g_settings.windowMode) return 0;
    g_settings.windowMode = mode;
    AddLogText(mode ? "ウインドウモードフラグが立てられました\n" : "ウインドウモードフラグが倒されました\n");
    // Before the window exists only the flag changes, and CreateMainWindow reads it when it makes
    // the window.
    if (!g_state.exists) return 0;

    // While this flag is set, OnWindowResized and OnWindowMoved ignore the events the restyle
    // causes.
    g_state.modeChangeInProgress = true;
    g_state.displayChangeSeen = false;
    qv::RestyleWindow();
    const int result = qv::ScreenExists() ? qv::ChangeScreenMode(-1, -1, -1, true, -1) : 0;
    qv::ClockService& clock = *qv::GetPlatform().clock;
    const uint32_t start = clock.Milliseconds();
    // Pumps messages until displayChangeSeen turns true or 2000 ms pass. The result is
    // ChangeScreenMode's, or 0 with no screen, whether or not the change was seen.
    while (!g_state.displayChangeSeen && !qv::MillisecondsPassed(start, clock.Milliseconds(), qv::kModeChangeTimeout)) {
        if (PumpMessages() != 0) break;
        clock.Sleep(1);
    }
    g_state.modeChangeInProgress = false;
    return result;
}

int SetWindowTitle(const char* title) {
    qv::CopyText(g_settings.title, sizeof g_settings.title, title);
    if (g_state.exists) qv::GetPlatform().window->SetTitle(g_settings.title);
    return 0;
}

int SetWindowClassName(const char* className) {
    // The class name is fixed once the window exists, since the instance lock was taken under it;
    // the call then returns -1.
    if (g_state.exists) return -1;
    qv::CopyText(g_settings.className, sizeof g_settings.className, className);
    return 0;
}

int SetWindowIconResource(int resourceId) {
    g_settings.iconResource = resourceId;
    if (g_state.exists) qv::ApplyIcon(*qv::GetPlatform().window);
    return 0;
}

int SetWindowScale(double scale) {
    // A non-positive scale becomes 1.0, and the window is restyled only in window mode.
    g_settings.scale = scale <= 0 ? 1.0 : scale;
    if (g_state.exists && g_settings.windowMode) qv::RestyleWindow();
    return 0;
}

int SetWindowStyleIndex(int index) {
    // Unlike ComputeWindowStyle, which falls back to style 0, this refuses an out-of-range index
    // with -1 and keeps the old setting.
    if (index < 0 || index > 7) return -1;
    g_settings.styleIndex = index;
    if (g_state.exists && g_settings.windowMode) qv::RestyleWindow();
    return 0;
}

int SetWindowResizable(int flag, int limitToScale) {
    g_settings.resizable = flag != 0;
    g_settings.sizeLimited = limitToScale != 0;
    if (g_state.exists && g_settings.windowMode) qv::RestyleWindow();
    return 0;
}

int SetWindowSize(int width, int height) {
    // A fixed size replaces screen × scale in window mode; non-positive sides are refused.
    if (width <= 0 || height <= 0) return -1;
    g_settings.fixedSize = true;
    g_settings.fixedWidth = width;
    g_settings.fixedHeight = height;
    if (g_state.exists && g_settings.windowMode) qv::RestyleWindow();
    return 0;
}

int SetWindowPosition(int x, int y) {
    // A fixed position replaces centring in WindowModePlace, including for later restyles and
    // resizes.
    g_settings.fixedPosition = true;
    g_settings.positionX = x;
    g_settings.positionY = y;
    if (g_state.exists && g_settings.windowMode) qv::RestyleWindow();
    return 0;
}

int SetWindowVisible(int flag) {
    // Hiding before creation also turns on no-graphics mode, while showing before creation only
    // clears the hidden setting.
    g_settings.hidden = flag == 0;
    if (g_state.exists) qv::GetPlatform().window->Show(flag != 0);
    else if (!flag) SetNoGraphicsMode(1);
    return 0;
}

int SetRunInBackground(int flag) {
    g_settings.runInBackground = flag != 0;
    return 0;
}

int SetModeToggle(int flag, void (*callback)(void*), void* value) {
    // The toggle flag adds the maximise box to the window-mode style, so the window is restyled to
    // show it.
    g_settings.modeToggleAllowed = flag != 0;
    g_settings.toggleCallback = callback;
    g_settings.toggleValue = value;
    if (g_state.exists && g_settings.windowMode) qv::RestyleWindow();
    return 0;
}

int SetCloseEndsProgram(int flag) {
    g_settings.closeEndsProgram = flag != 0;
    return 0;
}

int SetQuitOnDestroy(int flag) {
    g_settings.quitOnDestroy = flag != 0;
    return 0;
}

int SetWindowBackgroundColor(int red, int green, int blue) {
    g_settings.background[0] = red;
    g_settings.background[1] = green;
    g_settings.background[2] = blue;
    g_settings.backgroundColorSet = true;
    return 0;
}

int SetActivationCallback(void (*callback)(int active, void* value), void* value) {
    g_settings.activationCallback = callback;
    g_settings.activationValue = value;
    return 0;
}

int GetWindowModeFlag() { return g_settings.windowMode; }
int IsWindowActive() { return g_state.active ? 1 : 0; }
int IsWindowClosed() { return g_state.closed ? 1 : 0; }
double GetWindowScale() { return qv::WindowScale(); }

int GetWindowClientSize(int* width, int* height) {
    if (width) *width = g_state.clientWidth;
    if (height) *height = g_state.clientHeight;
    return 0;
}

int IsWindowClosing() { return g_state.closing ? 1 : 0; }

int GetInactiveNotedFlag(int clear) {
    // The flag is read before it is cleared, so a clearing call still reports the noted state
    // once.
    const int noted = g_state.inactiveNoted ? 1 : 0;
    if (clear) g_state.inactiveNoted = false;
    return noted;
}

int GetWindowPosition(int* x, int* y) {
    if (x) *x = g_state.clientX;
    if (y) *y = g_state.clientY;
    return 0;
}

int CheckCloseRequested(int clear) {
    // Returns 1 only while endState is 4. Only clear equal to exactly 1 resets it to 0, and when
    // closeEndsProgram is set the state is left as it is.
    if (g_state.endState != 4) return 0;
    if (clear == 1 && !g_settings.closeEndsProgram) g_state.endState = 0;
    return 1;
}
