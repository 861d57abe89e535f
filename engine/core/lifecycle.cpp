// Engine start and end: the order in which every subsystem starts and stops,
// the log lines that mark the steps, and what a failure undoes.
#include "core/lifecycle.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "QvLib.h"
#include "core/call_lock.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/pump.h"
#include "core/window.h"
#include "core/random.h"
#include "core/screen_log.h"
#include "core/test_reset.h"
#include "core/text_input.h"
#include "core/time.h"
#include "file/file_access.h"
#include "font/font_record.h"
#include "graphics/color.h"
#include "graphics/draw_calls.h"
#include "graphics/graph_handles.h"
#include "graphics/soft_images.h"
#include "graphics/surface_data.h"
#include "input/input.h"
#include "movie/movie.h"
#include "network/network.h"
#include "render/display.h"
#include "sound/sound.h"
#include "version.h"

namespace qv {

namespace {

EngineSettings g_settings;
EngineState g_engine;
FatalHook g_fatalHook = nullptr;
bool g_soundStarted = false;

void Teardown();

[[noreturn]] void DefaultFatal() {
    Teardown();
    std::exit(-1);
}

int StartCom() {
    if (g_engine.comStarted) return -1;
    AddLogText("ＣＯＭの初期化... ");
    // There is no component library here; the step keeps its place and its lines.
    AddLogText("成功しました\n");
    g_engine.comStarted = true;
    return 0;
}

// The hardware back end first; when it cannot start, the software renderer.
int StartGraphics() {
    if (g_engine.graphicsStarted) return -1;
    ResetTransparentColor();
    if (StartBackEnd() != 0) {
        if (SoftwareRenderingInUse()) {
            Fatal("DirectDraw の初期化に失敗しました");
            return -1;
        }
        AddLogText("ソフトウエアレンダリングモードに変更します\n");
        SwitchToSoftwareRendering();
        if (StartBackEnd() != 0) {
            Fatal("DirectDraw の初期化に失敗しました");
            return -1;
        }
    }
    InitGraphicsHandles();
    StartDrawing();
    StartFonts();
    g_engine.graphicsStarted = true;
    return 0;
}

void EndGraphics() {
    if (!g_engine.graphicsStarted) return;
    EndFonts();
    EndDrawing();
    EndGraphicsHandles();
    EndBackEnd();
    g_engine.graphicsStarted = false;
}

// Everything engine end undoes, in its order. Each step undoes only what was
// started, so a start that failed half-way can run it too. The call lock is
// left to the caller.
void Teardown() {
    g_engine.ending = true;
    Win().endState = 1;
    EndScreenLog();
    EndNetWork();
    StopEngineMusic();
    EndMovies();
    // A recording still running becomes its AVI file, while the sound
    // recording it joins is still open.
    EndScreenCapture();
    EndGraphics();
    // Input may have been started by a query as well as by engine start;
    // ending input that never started does nothing.
    EndInput();
    if (g_soundStarted) EndSound();
    g_soundStarted = false;
    EndMainWindow();
    if (g_engine.comStarted) {
        AddLogText("ＣＯＭを終了... 完了\n");
        g_engine.comStarted = false;
    }
    DeleteAllSoftImages();
    g_engine.initialised = false;
    while (!g_settings.noWindow && Win().exists && !Win().closed) {
        if (PumpMessages() != 0) break;
    }
    SetCurrentFolder(GetLogFolder());
    CloseAllArchives();
    EndMemoryTracking();
}

int FailStart() {
    Teardown();
    g_engine.initialising = false;
    return -1;
}

// Engine start, every subsystem in its order, under the call lock.
int Start() {
    if (g_engine.initialised) return 0;
    g_engine.initialising = true;
    g_engine.ending = false;

    if (SoftwareRenderingRequested()) SwitchToSoftwareRendering();

    ResetArchiveTable();
    InstallDefaultFileAccess();

    char folder[PATH_MAX];
    SetLogFolder(GetCurrentFolder(folder, sizeof folder) ? folder : "");
    StartLog();

    Platform& p = GetPlatform();
    if (!g_settings.noWindow) {
        // The display connection is needed to see the desktop; window
        // creation reports it when it cannot be had.
        const int desktopBits = p.window->Start() ? p.window->Desktop().bitsPerPixel : 0;
        if ((desktopBits == 24 && WinSettings().windowMode) || GetScreenModeSetting().colorBits == 24) {
            AddLogText("ＱＶライブラリは２４ビットカラーモードに対応していません\n");
            p.window->Stop();
            g_engine.initialising = false;
            return -1;
        }
    }

    Timing().counterFrequency = p.clock->CounterFrequency();
    Timing().counterUsable = Timing().counterFrequency != 0;
    LogSystemInformation();

    InstallStreamOperations();
    InstallDefaultRestoreCallback();

    if (StartCom() != 0) {
        AddLogText("ＣＯＭの初期化に失敗しました\n");
        return FailStart();
    }
    if (CreateMainWindow() != 0) return FailStart();
    ResetNetworkTable();
    if (!g_settings.noInput && InitInput() != 0) return FailStart();
    if (!g_settings.noSound) {
        InitSound();  // without sound the program runs silent
        g_soundStarted = true;
    }
    InitMovies();
    if (!g_settings.noGraphics && StartGraphics() != 0) return FailStart();
    InitTextInputBuffer();

    g_engine.initialised = true;
    if (!g_settings.noWindow && !WinSettings().windowMode) p.window->Raise(true);
    StartScreenLog();
    SetTargetScreen(kBackBuffer);
    SetTargetScreen(kFrontScreen);
    if (!g_settings.noGraphics) WarmUpDrawing();
    g_engine.initialising = false;
    return 0;
}

}  // namespace

EngineSettings& Settings() { return g_settings; }
EngineState& Engine() { return g_engine; }

void SetFatalHook(FatalHook hook) { g_fatalHook = hook; }

void Fatal(const char* message) {
    AddLogText(message);
    // The message closes its line; one that already does gets no empty line after it.
    const size_t length = std::strlen(message);
    if (length == 0 || message[length - 1] != '\n') AddLogText("\n");
    if (g_fatalHook) g_fatalHook();
    else DefaultFatal();
}

namespace {
void ResetLifecycleForTests() {
    g_settings = EngineSettings{};
    g_engine = EngineState{};
    g_fatalHook = nullptr;
    g_soundStarted = false;
}
const TestReset kTestReset{ResetLifecycleForTests};
}  // namespace

}  // namespace qv

using qv::g_engine;
using qv::g_settings;

int InitEngine() {
    if (g_engine.initialised) return 0;
    qv::EngineCallGuard lock;
    return qv::Start();
}

int EndEngine() {
    if (!g_engine.initialised) return 0;
    LockEngineCalls();
    // An end that waited for the lock behind another end finds nothing left to end.
    if (g_engine.initialised) qv::Teardown();
    UnlockEngineCalls();
    qv::DismantleEngineCallLock();
    return 0;
}

int GetEngineVersion(int* libraryVersion, int* graphicsVersion, int* systemVersionCode) {
    if (libraryVersion) *libraryVersion = qv::kLibraryVersion;
    if (graphicsVersion) *graphicsVersion = qv::kGraphicsInterfaceVersion;
    if (systemVersionCode) *systemVersionCode = g_engine.systemVersionCode;
    return 0;
}

int SetNoWindowMode(int flag) {
    g_settings.noWindow = flag != 0;
    if (flag) g_settings.noGraphics = true;
    return 0;
}

int SetNoGraphicsMode(int flag) {
    g_settings.noGraphics = flag != 0;
    return 0;
}

int SetNoSoundMode(int flag) {
    g_settings.noSound = flag != 0;
    return 0;
}

int SetNoInputMode(int flag) {
    g_settings.noInput = flag != 0;
    return 0;
}

int SetDoubleStartAllowed(int flag) {
    g_settings.doubleStartAllowed = flag != 0;
    return 0;
}
