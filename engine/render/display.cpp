// The display back end. There is no hardware drawing device on this platform
// yet, so the engine renders in software: the screens are software images
// and every plain graphic's pixels are a software image behind a surface-data
// record. Presentation of the back buffer arrives with the presentation work.
#include "render/display.h"

#include "QvLib.h"
#include "core/lifecycle.h"
#include "core/log.h"
#include "core/window.h"
#include "core/handles.h"
#include "platform/platform.h"
#include "core/test_reset.h"
#include "core/time.h"
#include "render/draw_state.h"
#include "render/vertical_blank.h"

namespace qv {

namespace {

// A rectangle of a surface-data pixel store: the 2D record behind a plain graphic.
struct Surface2DRecord {
    HandleHeader header;
    int surfaceData;
    int width, height;
    int x, y;  // the rectangle's place in the store
};

constexpr HandleKind kSurface2DKind{5, 32768, 32768, SlotRule::Watermark, FullTable::LogText,
    "２Ｄグラフィックの量が許容量を越えました\n", false, "メモリの確保に失敗しました in AddSurface2D \n", "QvDraw"};
constinit HandleTable<Surface2DRecord, kSurface2DKind> g_surface2DHandles;

// Mode changes come at most one per this many milliseconds; a quicker one
// waits until kModeChangeSettle after the one before.
constexpr uint32_t kModeChangeInterval = 2000;
constexpr uint32_t kModeChangeSettle = 2060;
constexpr uint32_t kModeChangePause = 60;
// No display shows a larger screen; a request beyond it must not cost a
// screen's worth of memory.
constexpr int kLargestScreenSide = 16384;
bool g_modeChanged = false;
uint32_t g_lastModeChange = 0;
bool g_displayFullScreen = false;

bool g_softwareRequested = false;
bool g_software = false;
bool g_open = false;
ScreenMode g_screenMode;

// The screen in use while the display is open.
struct Screen {
    int width, height, colorBits;
};
Screen g_screen;

// The screen's pixel format, as the display reports it.
bool g_screenFormatSet = false;
ColorData g_screenFormat;
int g_screenFormatClass = kScreenFormat565;

MemImg g_primary;
MemImg g_back;
MemImg g_work;
MemImg g_depth;
int g_screenLocks[3] = {0, 0, 0};  // front, back, work
uint32_t g_screenGeneration = 0;

// The screen a request gives: the software renderer draws 16 or 32 bits, so
// every other depth becomes 16.
Screen RequestedScreen() {
    const ScreenMode& mode = GetScreenModeSetting();
    return Screen{mode.width, mode.height, mode.colorBits == 32 ? 32 : 16};
}

Screen CurrentScreen() { return g_open ? g_screen : RequestedScreen(); }

// The lockable screens by their pseudo-handles; -1 for anything else.
int ScreenIndex(int screen) {
    switch (screen) {
    case kFrontScreen: return 0;
    case kBackBuffer: return 1;
    case kWorkScreen: return 2;
    default: return -1;
    }
}

// Null also for a screen that is not built (a mode change that failed).
MemImg* ScreenImageAt(int index) {
    MemImg* images[] = {&g_primary, &g_back, &g_work};
    return g_open && index >= 0 && images[index]->body ? images[index] : nullptr;
}

// The window's background colour in a screen image's format.
uint32_t BackgroundPixel(const MemImg& image) {
    const WindowSettings& s = WinSettings();
    return PackColor(*image.body->colorData, s.background[0], s.background[1], s.background[2], 255);
}

void ReleaseScreens() {
    ReleaseMemImg(&g_primary);
    ReleaseMemImg(&g_back);
    ReleaseMemImg(&g_work);
    ReleaseMemImg(&g_depth);
    g_screenLocks[0] = g_screenLocks[1] = g_screenLocks[2] = 0;
}

// The software renderer's screens: front, back and work colour images of the
// screen size in the screen's depth, and a depth image.
int CreateScreens() {
    const Screen& screen = g_screen;
    const int kind = screen.colorBits == 16 ? kMemImgColor16 : kMemImgColor32;
    AddLogText("出力画面用の DirectDrawSurface を作成します\n");
    IncreaseLogIndent();
    if (MakeScreenMemImg(&g_primary, screen.width, screen.height, kind) != 0) {
        Fatal("プライマリサーフェス用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    if (MakeScreenMemImg(&g_back, screen.width, screen.height, kind) != 0) {
        Fatal("バックサーフェス用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    if (MakeScreenMemImg(&g_work, screen.width, screen.height, kind) != 0) {
        Fatal("作業用サーフェスの作成に失敗しました");
        return -1;
    }
    if (MakeDepthMemImg(&g_depth, screen.width, screen.height) != 0) {
        Fatal("Ｚバッファサーフェス用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    FillMemImg(&g_primary, nullptr, BackgroundPixel(g_primary));
    FillMemImg(&g_back, nullptr, BackgroundPixel(g_back));
    ++g_screenGeneration;
    AddLogText("各スクリーンメモリの配置位置\n");
    IncreaseLogIndent();
    AddLogText("PrimaryBuffer : SYSTEMMEMORY( MEMIMG ) ");
    AddLogText("BaskBuffer : SYSTEMMEMORY( MEMIMG ) \n");
    DecreaseLogIndent();
    DecreaseLogIndent();
    AddLogText("出力画面用の DirectDrawSurface の作成は正常に終了しました\n");
    return 0;
}

// The screen's colour format. The software renderer draws 5:6:5 for a
// 16-bit screen and 8:8:8 for a 32-bit one; the window system converts at
// presentation, so the screen keeps the depth the program asked for rather
// than the desktop's (the game's raw colour values assume it).
void ReadScreenColorFormat() {
    ColorData format;
    if (g_screen.colorBits == 16) MakeRGB565ColorData(&format);
    else MakeXRGB8ColorData(&format);
    SetScreenColorData(format);
    g_screenFormatClass = ClassifyScreenFormat(format);
}

// Leaving full screen: the desktop shows its own mode again.
void RestoreDisplayMode() {
    g_displayFullScreen = false;
    AddLogText("画面モードを元に戻す処理は正常に終了しました\n");
}

// The display takes the mode: a window shows any screen the desktop can
// hold; full screen keeps the desktop's mode and scales the picture, and the
// display may still refuse a mode outright. A refused refresh rate is tried
// once more as the display's default, which is then recorded.
int ChangeDisplayMode(const DesktopMode& desktop, const ScreenMode& mode) {
    AddLogFormat("画面モードの変更処理を開始します %u x %u  %u bit ", unsigned(mode.width), unsigned(mode.height),
                 unsigned(mode.colorBits));
    if (WinSettings().windowMode) {
        AddLogText("ウインドウモードにします\n");
        if (g_displayFullScreen) {
            AddLogText("フルスクリーンモードから抜けます\n");
            RestoreDisplayMode();
        }
        // A desktop that cannot tell its size is taken as large enough.
        if (desktop.width > 0 && (desktop.width < mode.width || desktop.height < mode.height)) {
            Fatal("デスクトップ画面のサイズが足りません、ソフトを終了します");
            return -1;
        }
        if (desktop.bitsPerPixel == 24) return -1;
    } else {
        AddLogText("画面解像度を変更します... ");
        WindowService& window = *GetPlatform().window;
        if (mode.width > kLargestScreenSide || mode.height > kLargestScreenSide) {
            AddLogText("画面モードの変更に失敗しました\n");
            return -1;
        }
        if (!window.SetDisplayMode(mode.width, mode.height, mode.colorBits, mode.refreshRate)) {
            if (mode.refreshRate == 0 || !window.SetDisplayMode(mode.width, mode.height, mode.colorBits, 0)) {
                AddLogText("画面モードの変更に失敗しました\n");
                return -1;
            }
            g_screenMode.refreshRate = 0;
        }
        AddLogText("成功しました\n");
        g_displayFullScreen = true;
    }
    AddLogText("画面モードの変更は正常に終了しました \n");
    return 0;
}

bool SameMode(const ScreenMode& a, const ScreenMode& b) {
    return a.width == b.width && a.height == b.height && a.colorBits == b.colorBits && a.refreshRate == b.refreshRate;
}

// One change per interval: a quick second change waits for the first to
// settle, any other still gives the display a moment.
void WaitForModeChangeTurn() {
    ClockService& clock = *GetPlatform().clock;
    const uint32_t now = clock.Milliseconds();
    if (g_modeChanged && !MillisecondsPassed(g_lastModeChange, now, kModeChangeInterval))
        clock.Sleep(g_lastModeChange + kModeChangeSettle - now);
    else clock.Sleep(kModeChangePause);
    g_modeChanged = true;
    g_lastModeChange = now;
}

// The window's client area follows the screen's size.
void FitWindowToScreen() {
    WindowState& w = Win();
    if (w.screenWidth == g_screen.width && w.screenHeight == g_screen.height) return;
    w.screenWidth = g_screen.width;
    w.screenHeight = g_screen.height;
    if (w.exists) RestyleWindow();
}

}  // namespace

int ChangeScreenMode(int width, int height, int colorBits, bool force, int refreshRate) {
    ScreenMode wanted = g_screenMode;
    if (width != -1) wanted.width = width;
    if (height != -1) wanted.height = height;
    if (colorBits != -1) wanted.colorBits = colorBits;
    if (refreshRate != -1) wanted.refreshRate = refreshRate;
    if (!force && SameMode(wanted, g_screenMode)) return 0;

    AddLogText("画面モード変更処理を開始します\n");
    IncreaseLogIndent();
    const ScreenMode old = g_screenMode;
    g_screenMode = wanted;
    if (IsEngineInitialised() && g_open) WaitForModeChangeTurn();
    ReleaseScreens();

    // The requested mode, else the one before, else the mode every display shows.
    int result = 0;
    const DesktopMode desktop = GetPlatform().window->Desktop();
    if (ChangeDisplayMode(desktop, g_screenMode) != 0) {
        g_screenMode = old;
        result = -1;
        if (SameMode(old, wanted) || ChangeDisplayMode(desktop, g_screenMode) != 0) {
            g_screenMode = ScreenMode{};
            result = -2;
            if (ChangeDisplayMode(desktop, g_screenMode) != 0) {
                DecreaseLogIndent();
                Fatal("予期せぬ画面モード変更不能現象が起きました\n");
                return -1;
            }
        }
    }

    g_screen = RequestedScreen();
    ReadScreenColorFormat();
    FitWindowToScreen();
    if (CreateScreens() != 0) {
        DecreaseLogIndent();
        AddLogText("DirectDrawSurface の初期化に失敗しました\n");
        ReleaseScreens();
        return -1;
    }
    SetBlankRate(desktop.refreshRate);
    MeasureRefreshRate(desktop.refreshRate, g_screen.height);
    DecreaseLogIndent();
    AddLogText("画面モード変更処理は正常に終了しました\n");
    if (IsEngineInitialised()) PumpMessages();
    return result;
}

int StartBackEnd() {
    if (g_open) return -1;
    // Drawing through a hardware device is not available here: the engine
    // falls back to its software renderer.
    if (!g_software) return -1;
    if (!GetPlatform().window->OpenDisplay(true)) return -1;
    AddLogText("DirectDraw 関連の初期化を行います\n");
    IncreaseLogIndent();
    if (ChangeScreenMode(-1, -1, -1, true, -1) == -1) {
        ReleaseScreens();
        DecreaseLogIndent();
        GetPlatform().window->CloseDisplay();
        return -1;
    }
    DecreaseLogIndent();
    AddLogText("DirectDraw 関連の初期化は正常に終了しました\n");
    g_surface2DHandles.Reset();
    g_open = true;
    return 0;
}

void EndBackEnd() {
    if (!g_open) return;
    AddLogText("DirectDraw 関連の終了処理をおこないます\n");
    IncreaseLogIndent();
    ReleaseAllSurface2D();
    AddLogText("メインサーフェスを破棄をします... 完了しました\n");
    ReleaseScreens();
    GetPlatform().window->CloseDisplay();
    RestoreDisplayMode();
    DecreaseLogIndent();
    AddLogText("DirectDraw 関連の終了処理は正常に終了しました\n");
    g_open = false;
    g_screenFormatSet = false;
}

void SetScreenColorData(const ColorData& cd) {
    g_screenFormat = cd;
    g_screenFormatSet = true;
    AddLogFormat("ColorBitDepth:%d\n", cd.bitDepth);
    AddLogFormat("PixelByte:%d\n", cd.bytesPerPixel);
    AddLogFormat("RW:%d  GW:%d  BW:%d  AW:%d\n", cd.redWidth, cd.greenWidth, cd.blueWidth, cd.alphaWidth);
    AddLogFormat("RL:%d  GL:%d  BL:%d  AL:%d\n", cd.redShift, cd.greenShift, cd.blueShift, cd.alphaShift);
    AddLogFormat("RM:%08x  GM:%08x  BM:%08x  AM:%08x\n", cd.redMask, cd.greenMask, cd.blueMask, cd.alphaMask);
    AddLogFormat("NM:%08x\n", cd.unusedMask);
}

// Until the display reports its format, the screen is the 16-bit 5:6:5
// window screen the game is written for.
// Without a screen, the format the requested screen will have.
const ColorData& GetScreenColorData() {
    if (g_screenFormatSet) return g_screenFormat;
    return GetStandardColorData(CurrentScreen().colorBits == 16 ? StandardFormat::RGB565 : StandardFormat::XRGB8);
}

int ClassifyScreenFormat(const ColorData& cd) {
    if (cd.bitDepth == 16 && cd.redMask == 0xF800 && cd.greenMask == 0x07E0 && cd.blueMask == 0x001F)
        return kScreenFormat565;
    if (cd.bitDepth == 16 && cd.redMask == 0x7C00 && cd.greenMask == 0x03E0 && cd.blueMask == 0x001F)
        return kScreenFormat555;
    if (cd.bitDepth == 32 && cd.redMask == 0xFF0000 && cd.greenMask == 0xFF00 && cd.blueMask == 0xFF)
        return kScreenFormat888;
    return kScreenFormatOther;
}

int ScreenFormatClass() { return g_screenFormatClass; }

const ScreenMode& GetScreenModeSetting() { return g_screenMode; }
void SetScreenModeSetting(const ScreenMode& mode) { g_screenMode = mode; }

bool SoftwareRenderingInUse() { return g_software; }
bool SoftwareRenderingRequested() { return g_softwareRequested; }
void SwitchToSoftwareRendering() { g_software = true; }
bool ScreenExists() { return g_open; }
bool RestoreLostSurfaces() { return g_open && !Engine().ending; }

int ScreenWidth() { return CurrentScreen().width; }
int ScreenHeight() { return CurrentScreen().height; }
int ScreenColorBits() { return CurrentScreen().colorBits; }

MemImg* PrimaryScreenImage() { return ScreenImageAt(0); }
MemImg* BackScreenImage() { return ScreenImageAt(1); }
uint32_t ScreenGeneration() { return g_screenGeneration; }

bool IsScreenLocked() { return g_screenLocks[0] > 0 || g_screenLocks[1] > 0 || g_screenLocks[2] > 0; }

int LockScreen(int screen, int* pitch, void** pixels, const ColorData** format) {
    const int index = ScreenIndex(screen);
    MemImg* image = ScreenImageAt(index);
    if (!image) return -1;
    if (pitch) *pitch = image->body->pitch;
    if (pixels) *pixels = image->pixels;
    if (format) *format = image->body->colorData;
    return g_screenLocks[index]++ == 0 ? 0 : -2;
}

int UnlockScreen(int screen) {
    const int index = ScreenIndex(screen);
    MemImg* image = ScreenImageAt(index);
    if (!image || g_screenLocks[index] == 0) return -1;
    if (--g_screenLocks[index] == 0) MemImgPixelsChanged(image);
    return 0;
}

int AddSurface2D(int width, int height, int x, int y, int surfaceData) {
    if (!g_open) {
        AddLogText("ＱＶライブラリが初期化されていません\n");
        return -1;
    }
    Surface2DRecord* record = nullptr;
    const int handle = g_surface2DHandles.Alloc(&record);
    if (handle == -1) return -1;
    record->surfaceData = surfaceData;
    record->width = width;
    record->height = height;
    record->x = x;
    record->y = y;
    return handle;
}

int ReleaseSurface2D(int surface) {
    return g_surface2DHandles.Free(surface);
}

bool GetSurface2D(int surface, int* width, int* height, int* x, int* y, int* surfaceData) {
    const Surface2DRecord* record = g_surface2DHandles.Get(surface);
    if (!record) return false;
    if (width) *width = record->width;
    if (height) *height = record->height;
    if (x) *x = record->x;
    if (y) *y = record->y;
    if (surfaceData) *surfaceData = record->surfaceData;
    return true;
}

void ReleaseAllSurface2D() {
    for (int slot = 0; slot < g_surface2DHandles.Watermark(); ++slot) {
        const int handle = g_surface2DHandles.HandleAt(slot);
        if (handle != -1) ReleaseSurface2D(handle);
    }
}

void ResetBackEndForTests() {
    ReleaseScreens();
    g_softwareRequested = g_software = g_open = false;
    g_modeChanged = g_displayFullScreen = false;
    g_lastModeChange = 0;
    g_screen = Screen{};
    g_screenFormatSet = false;
    g_screenFormatClass = kScreenFormat565;
    g_screenMode = ScreenMode{};
}
const TestReset kTestReset{ResetBackEndForTests};

}  // namespace qv

// A running display is rebuilt for software output, keeping a screen as draw target.
int UseSoftwareRendering() {
    qv::g_softwareRequested = true;
    if (!qv::IsEngineInitialised()) return 0;
    qv::SwitchToSoftwareRendering();
    if (!qv::g_open) return 0;
    const int target = qv::Draw().target;
    qv::ChangeScreenMode(-1, -1, -1, true, -1);
    if (target == qv::kFrontScreen || target == qv::kBackBuffer) SetTargetScreen(target);
    return 0;
}
