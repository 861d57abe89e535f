// The main window: settings, creation and end. The window's messages are
// handled in pump.cpp.
#include "core/QvWin.h"

#include <cstdio>
#include <cstring>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "core/log.h"
#include "core/pump.h"
#include "core/time.h"
#include "graphics/draw.h"

namespace qv {

namespace {

// Kept for the whole run; CreateMainWindow reads it but never clears it, and only
// ResetWindowForTests does.
WindowSettings g_settings;
// CreateMainWindow replaces this with a default WindowState before anything else, so flags from an
// earlier run never carry over.
WindowState g_state;

// snprintf always ends the string, cutting a text longer than size - 1 bytes; a null text leaves
// an empty string.
void CopyText(char* dest, size_t size, const char* text) { std::snprintf(dest, size, "%s", text ? text : ""); }

bool InWindowMode() { return g_settings.windowMode != 0; }

// A scale of zero or below counts as 1.0, since the field can also be written directly through
// WinSettings.
double EffectiveScale() { return g_settings.scale > 0 ? g_settings.scale : 1.0; }

// The class name is settled before the title gets its default, so a title set by the program also
// becomes the class name: title "Game" with no class name gives class name "Game".
void ApplyNameDefaults() {
    if (!g_settings.className[0])
        CopyText(g_settings.className, sizeof g_settings.className, g_settings.title[0] ? g_settings.title : "Q123987V");
    if (!g_settings.title[0]) CopyText(g_settings.title, sizeof g_settings.title, "QvLib");
}

// Refuses to start while another instance with the same class name runs.
int CheckDoubleStart(WindowService& window) {
    AddLogText("ソフトの二重起動検査... ");
    // The lock is keyed by class name, so two programs with the same title and no class name count
    // as the same program.
    g_state.instanceLockHeld = window.AcquireInstanceLock(g_settings.className);
    if (g_state.instanceLockHeld) {
        AddLogText("二重起動はされていませんでした\n");
        return 0;
    }
    // The lock was not taken on this path, so EndMainWindow will not release it.
    if (!Settings().doubleStartAllowed) {
        AddLogText("二重起動されています、ソフトを終了します\n");
        g_state.closed = true;
        return -1;
    }
    AddLogText("二重起動されていますが続行します\n");
    return 0;
}

int CreateWindowOnScreen(WindowService& window) {
    WindowDesc desc{};
    desc.title = g_settings.title;
    desc.hidden = g_settings.hidden;
    desc.resizable = g_settings.resizable;
    if (InWindowMode()) {
        AddLogText("ウインドウモード起動用のウインドウを作成します\n");
        // int() truncates: 640 x 480 at scale 1.5 gives 960 x 720, and 641 at scale 1.25 gives
        // 801.
        desc.width = int(g_state.screenWidth * EffectiveScale());
        desc.height = int(g_state.screenHeight * EffectiveScale());
        // Centred on the desktop; the window manager adds its frame around the client area.
        desc.x = (g_state.desktop.width - desc.width) / 2;
        desc.y = (g_state.desktop.height - desc.height) / 2;
    } else {
        AddLogText("フルスクリーンモード用のウインドウを作成します\n");
        desc.fullScreen = true;
        desc.width = g_state.screenWidth;
        desc.height = g_state.screenHeight;
    }
    if (!window.Create(desc)) {
        AddLogText("ウインドウの作成に失敗しました\n");
        g_state.closed = true;
        return -1;
    }
    AddLogText("ウインドウの作成に成功しました\n");
    g_state.exists = true;
    return 0;
}

}  // namespace

WindowSettings& WinSettings() { return g_settings; }
WindowState& Win() { return g_state; }

bool IsMainThread() { return std::this_thread::get_id() == g_state.mainThread; }

int CreateMainWindow() {
    Platform& p = GetPlatform();
    WindowService& window = *p.window;
    g_state = WindowState{};
    ApplyNameDefaults();
    g_state.mainThread = std::this_thread::get_id();

    MemoryStatus memory;
    p.system->ReadMemoryStatus(memory);
    g_state.memoryTotal = memory.totalBytes;
    g_state.memoryFree = memory.freeBytes;
    AddLogFormatLine("メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", memory.totalBytes / 1048576.0,
                     memory.freeBytes / 1048576.0);

    // The || short-circuits: with noWindow set, Start is never called and displayUp is true.
    const bool displayUp = Settings().noWindow || window.Start();
    if (displayUp) g_state.desktop = window.Desktop();
    g_state.screenWidth = GetScreenModeSetting().width;
    g_state.screenHeight = GetScreenModeSetting().height;

    RunTimerTest();
    SeedRandom(p.clock->Milliseconds());
    if (displayUp) window.EnableScreenSaver(false);

    // A run without a window stops here, after the memory, timer and random setup, with no
    // instance lock and no window.
    if (Settings().noWindow) return 0;
    if (CheckDoubleStart(window) != 0) return -1;

    // Connecting to the display stands where a window class is registered.
    AddLogText("ウインドウクラスを登録します... ");
    // A failed Start is reported only here, after the double-start check, so the log lines keep
    // their order.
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

    // These flags are set only after creation has succeeded, so a failed start leaves them at
    // their reset values.
    g_state.closing = false;
    g_state.destroyed = false;
    g_state.active = true;
    if (!InWindowMode()) {
        AddLogText("カーソルを不可視にしました\n");
        window.ShowCursor(false);
    }
    AddLogText("ＩＭＥを無効にしました\n");
    window.EnableTextInput(false);

    if (!g_settings.hidden) window.Raise(false);
    WaitMilliseconds(200);
    return 0;
}

// Every branch returns 0; a run without a window, or one whose window was never created, skips the
// close and the pump.
int EndMainWindow() {
    WindowService& window = *GetPlatform().window;
    if (Settings().noWindow) {
        window.EnableScreenSaver(true);
        g_state.closed = true;
        return 0;
    }
    if (!g_state.exists) {
        window.Stop();
        return 0;
    }
    window.EnableScreenSaver(true);
    window.EnableTextInput(true);
    window.ShowCursor(true);
    // closing keeps kClose from being posted twice when an end is already under way.
    if (!g_state.closing) {
        g_state.closing = true;
        PostEngineMessage(MessageKind::kClose);
    }
    // The loop has no other exit, so it depends on PumpMessages returning non-zero once the close
    // has been handled.
    while (PumpMessages() == 0) {
    }
    window.Stop();
    // Only a process that took the lock releases it, so a second instance allowed by
    // doubleStartAllowed leaves the first one's lock in place.
    if (g_state.instanceLockHeld) window.ReleaseInstanceLock();
    g_state.instanceLockHeld = false;
    return 0;
}

void ResetWindowForTests() {
    g_settings = WindowSettings{};
    g_state = WindowState{};
}

}  // namespace qv

using qv::g_settings;

int ChangeWindowMode(int windowMode) {
    AddLogText("ChangeWindowMode実行 \n");
    // Every non-zero value counts as window mode, so 2 after 1 is a repeat and returns early
    // without a log line.
    const int mode = windowMode != 0 ? 1 : 0;
    if (mode == g_settings.windowMode) return 0;
    g_settings.windowMode = mode;
    AddLogText(mode ? "ウインドウモードフラグが立てられました\n" : "ウインドウモードフラグが倒されました\n");
    // Switching a running window between the two modes comes with the display back end.
    return 0;
}

int SetWindowTitle(const char* title) {
    qv::CopyText(g_settings.title, sizeof g_settings.title, title);
    // Before the window exists the title only waits in g_settings, and CreateWindowOnScreen uses
    // it.
    if (qv::Win().exists) qv::GetPlatform().window->SetTitle(g_settings.title);
    return 0;
}

int SetWindowIconResource(int resourceId) {
    g_settings.iconResource = resourceId;
    return 0;
}

int SetWindowScale(double scale) {
    g_settings.scale = scale <= 0 ? 1.0 : scale;
    return 0;
}

int SetRunInBackground(int flag) {
    g_settings.runInBackground = flag != 0;
    return 0;
}

int SetCloseEndsProgram(int flag) {
    g_settings.closeEndsProgram = flag != 0;
    return 0;
}

// The components are stored as given, with no clamping to 0..255.
int SetWindowBackgroundColor(int red, int green, int blue) {
    g_settings.background[0] = red;
    g_settings.background[1] = green;
    g_settings.background[2] = blue;
    g_settings.backgroundColorSet = true;
    return 0;
}
