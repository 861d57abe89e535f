// The message pump and the window procedure. The platform's window events
// arrive as the engine's own messages; the engine also posts messages to
// itself (close, quit), which wait in a small queue and are served first.
#include "core/pump.h"

#include "QvLib.h"
#include "core/call_lock.h"
#include "core/lifecycle.h"
#include "core/window.h"
#include "core/text_input.h"
#include "graphics/surface_data.h"
#include "input/input.h"
#include "movie/movie.h"
#include "render/display.h"
#include "render/present.h"
#include "platform/key_names.h"
#include "core/test_reset.h"

namespace qv {

namespace {

constexpr int kMessagesPerPass = 5;

// Messages the engine posts to itself.
constexpr int kQueueSize = 32;
Message g_queue[kQueueSize];
int g_queueFirst = 0;
int g_queueCount = 0;

struct Hook {
    PumpHook run;
    bool whileInactive;
};
constexpr int kMaxHooks = 16;
Hook g_hooks[kMaxHooks];
int g_hookCount = 0;
bool g_inServiceStep = false;

bool NextMessage(Message& out) {
    if (g_queueCount > 0) {
        out = g_queue[g_queueFirst];
        g_queueFirst = (g_queueFirst + 1) % kQueueSize;
        --g_queueCount;
        return true;
    }
    return GetPlatform().window->PollMessage(out);
}

void RunHooks(bool inactiveOnly) {
    for (int i = 0; i < g_hookCount; ++i)
        if (!inactiveOnly || g_hooks[i].whileInactive) g_hooks[i].run();
}

bool SleepsWhileInactive() { return !Win().active && !WinSettings().runInBackground; }

// The engine closes its window: the close message is posted once, and the
// window counts as closing from then on.
void PostCloseMessage() {
    if (Win().closing) return;
    Win().closing = true;
    PostEngineMessage(MessageKind::kClose);
}

// The desktop changed its mode under a window. A mode that still holds the
// screen, at a depth the engine draws, is followed by restoring the graphics;
// any other ends the program in an orderly way. A restore function always
// exists here: without the program's own, graphics reload from their files.
void OnDisplayChange() {
    WindowState& w = Win();
    w.displayChangeSeen = true;
    if (!WinSettings().windowMode || w.modeChangeInProgress) return;
    const DesktopMode now = GetPlatform().window->Desktop();
    const DesktopMode before = w.desktop;
    w.desktop = now;
    const bool changed =
        now.width != before.width || now.height != before.height || now.bitsPerPixel != before.bitsPerPixel;
    const bool drawable = now.bitsPerPixel != 24 && !(now.bitsPerPixel == 8 && before.bitsPerPixel != 8) &&
                          now.width >= w.screenWidth && now.height >= w.screenHeight;
    if (changed && !drawable) {
        AddLogText("復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します\n");
        AddLogText("またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\n");
        PostCloseMessage();
        return;
    }
    if (Engine().graphicsStarted && RestoreLostSurfaces()) RestoreGraphics();
}

void DestroyMainWindow() {
    GetPlatform().window->Destroy();
    WindowProcedure(Message{MessageKind::kDestroy, 0});
}

// One pumping of the window's messages; returns -1 once the program must end.
int Pump() {
    if (g_inServiceStep) return 0;
    WindowState& w = Win();
    // Only the engine's thread talks to the window system; another thread's
    // pump learns whether the program must end (and will serve the network).
    if (!IsMainThread()) return w.closed ? -1 : 0;
    if (!Settings().noWindow) {
        if (!w.exists) return w.closed ? -1 : 0;
        const WindowSettings& s = WinSettings();
        if (w.toggleRequested && s.modeToggleAllowed && IsMainThread()) {
            w.toggleRequested = false;
            ChangeWindowMode(s.windowMode ? 0 : 1);
            if (s.toggleCallback) s.toggleCallback(s.toggleValue);
        }
        bool lastPassEmpty = false;
        bool notedThisCall = false;
        for (;;) {
            if ((w.closing || w.active || WinSettings().runInBackground) && (lastPassEmpty || w.closed)) break;
            // The flag stays set after the window comes back, so that the
            // program can learn that it was paused; only it clears the flag.
            if (SleepsWhileInactive() && !notedThisCall) {
                w.inactiveSince = GetPlatform().clock->Milliseconds();
                w.inactiveNoted = true;
                notedThisCall = true;
            }
            if (SleepsWhileInactive()) GetPlatform().clock->Sleep(1);

            int dispatched = 0;
            bool leave = false;
            Message m;
            while (dispatched < kMessagesPerPass && NextMessage(m)) {
                if (w.closed) {  // a message after the end is dropped
                    leave = true;
                    break;
                }
                if (m.kind == MessageKind::kQuit) w.closed = true;
                else WindowProcedure(m);
                ++dispatched;
            }
            if (leave) break;
            lastPassEmpty = dispatched == 0;

            if (SleepsWhileInactive()) {
                RunHooks(true);
                GetPlatform().clock->Sleep(1);
            }
            if (w.closed) break;
        }
    }
    g_inServiceStep = true;
    RunHooks(false);
    g_inServiceStep = false;
    return w.closed ? -1 : 0;
}

}  // namespace

void PostEngineMessage(MessageKind kind, int param) {
    if (g_queueCount == kQueueSize) return;
    g_queue[(g_queueFirst + g_queueCount) % kQueueSize] = Message{kind, param};
    ++g_queueCount;
}

void WindowProcedure(const Message& message) {
    WindowState& w = Win();
    const WindowSettings& s = WinSettings();
    switch (message.kind) {
    case MessageKind::kClose:
        AddLogText("ウインドウを閉じようとしています\n");
        if (s.closeEndsProgram || w.endState == 1) DestroyMainWindow();
        if (w.endState == 0) w.endState = 4;
        break;
    case MessageKind::kDestroy:
        AddLogText("ウインドウが破棄されようとしています\n");
        w.destroyed = true;
        w.exists = false;
        AddLogText("ソフトを終了する準備が整いました\n");
        if (s.quitOnDestroy) PostEngineMessage(MessageKind::kQuit);
        w.closed = true;
        break;
    case MessageKind::kActivate:
        w.active = message.param != 0;
        // Keys and buttons released while the window is away never report it.
        if (!w.active) ReleaseAllInput();
        ReacquireInputDevices();
        // Movies pause while the window is away, unless the program runs in the background.
        if (!w.creating && !w.active && !s.runInBackground) HaltAllMovies();
        if (!w.creating && w.active) ResumeMovieGraphs();
        if (!w.creating && s.activationCallback) s.activationCallback(w.active ? 1 : 0, s.activationValue);
        break;
    case MessageKind::kPaint:
        w.painting = true;
        if (s.windowMode == 1 && IsEngineInitialised()) RepaintWindow();
        w.painting = false;
        break;
    case MessageKind::kKeyDown:
    case MessageKind::kKeyUp: {
        const bool down = message.kind == MessageKind::kKeyDown;
        const bool altHeld = DeviceKeyHeld(kKeyLeftAlt) || DeviceKeyHeld(kKeyRightAlt);
        if (down && message.param == kKeyReturn && altHeld && s.modeToggleAllowed) {
            w.toggleRequested = true;
            break;
        }
        OnKeyMessage(message.param, down);
        if (down) AddTextInputControlKey(message.param);
        break;
    }
    case MessageKind::kMouseMove:
        OnMouseMove(message.x, message.y);
        break;
    case MessageKind::kButtonDown:
    case MessageKind::kButtonUp:
        OnMouseMove(message.x, message.y);
        OnMouseButton(message.param, message.kind == MessageKind::kButtonDown);
        break;
    case MessageKind::kWheel:
        w.wheel += message.param > 0 ? 1 : -1;
        break;
    case MessageKind::kText:
        AddTextInputCharacter(message.text);
        break;
    case MessageKind::kDisplayChange:
        OnDisplayChange();
        break;
    case MessageKind::kResized:
        OnWindowResized(message.x, message.y);
        break;
    case MessageKind::kMoved:
        OnWindowMoved(message.x, message.y);
        break;
    case MessageKind::kDeviceLost:
        if (Engine().graphicsStarted && RestoreLostSurfaces()) RestoreGraphics();
        break;
    case MessageKind::kJoypadsChanged:
        OnJoypadsChanged();
        break;
    case MessageKind::kQuit:
        w.closed = true;
        break;
    case MessageKind::kNone:
        break;
    }
}

void AddPumpHook(PumpHook hook, bool runWhileInactive) {
    RemovePumpHook(hook);
    if (g_hookCount < kMaxHooks) g_hooks[g_hookCount++] = Hook{hook, runWhileInactive};
}

void RemovePumpHook(PumpHook hook) {
    for (int i = 0; i < g_hookCount; ++i) {
        if (g_hooks[i].run == hook) {
            g_hooks[i] = g_hooks[--g_hookCount];
            return;
        }
    }
}

void ResetPumpForTests() {
    g_queueFirst = g_queueCount = 0;
    g_hookCount = 0;
    g_inServiceStep = false;
}
const TestReset kTestReset{ResetPumpForTests};

}  // namespace qv

int PumpMessages() {
    qv::EngineCallGuard lock;
    return qv::Pump();
}

int WaitWhileInactive() {
    qv::WindowState& w = qv::Win();
    if (!w.exists || w.painting || w.active || qv::WinSettings().runInBackground) return 0;
    w.inactiveSince = qv::GetPlatform().clock->Milliseconds();
    while (!w.active) {
        if (PumpMessages() != 0) break;
    }
    return 0;
}
