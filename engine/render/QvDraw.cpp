// The display back end. There is no hardware drawing device on this platform
// yet, so the engine renders in software: the screens are software images
// and every plain graphic's pixels are a software image behind a surface-data
// record. Presentation of the back buffer arrives with the presentation work.
#include "render/QvDraw.h"

#include "QvLib.h"
#include "core/lifecycle.h"
#include "core/log.h"
#include "core/QvWin.h"
#include "graphics/draw.h"
#include "graphics/handle_tables.h"
#include "graphics/QvGraphicsBase.h"
#include "platform/platform.h"
#include "core/test_reset.h"

namespace qv {

struct Surface2DRecord {
    HandleHeader header;
    int surfaceData;
    int width, height;
    int x, y;  // the rectangle's place in the store
};


namespace {

bool g_softwareRequested = false;
bool g_software = false;
bool g_open = false;

MemImg g_primary;
MemImg g_back;
MemImg g_depth;
int g_screenLocks[2] = {0, 0};  // front, back

// The window's background colour in a screen image's format.
uint32_t BackgroundPixel(const MemImg& image) {
    const WindowSettings& s = WinSettings();
    return PackColor(*image.body->colorData, s.background[0], s.background[1], s.background[2], 255);
}

void ReleaseScreens() {
    ReleaseMemImg(&g_primary);
    ReleaseMemImg(&g_back);
    ReleaseMemImg(&g_depth);
    g_screenLocks[0] = g_screenLocks[1] = 0;
}

// The software renderer's screens: front and back colour images of the
// screen size in the screen's depth, and a depth image.
int CreateScreens() {
    const ScreenMode& mode = GetScreenModeSetting();
    AddLogText("出力画面用の DirectDrawSurface を作成します\n");
    IncreaseLogIndent();
    if (MakeScreenMemImg(&g_primary, mode.width, mode.height, -1) != 0) {
        Fatal("プライマリサーフェス用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    if (MakeScreenMemImg(&g_back, mode.width, mode.height, -1) != 0) {
        Fatal("バックサーフェス用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    if (MakeDepthMemImg(&g_depth, mode.width, mode.height) != 0) {
        Fatal("Ｚバッファサーフェス用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    FillMemImg(&g_primary, nullptr, BackgroundPixel(g_primary));
    FillMemImg(&g_back, nullptr, BackgroundPixel(g_back));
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
// 16-bit screen and 8:8:8 otherwise; the window system converts at
// presentation, so the screen keeps the depth the program asked for rather
// than the desktop's (the game's raw colour values assume it).
void SetUpScreenFormat() {
    ColorData format;
    if (GetScreenModeSetting().colorBits == 16) MakeRGB565ColorData(&format);
    else MakeXRGB8ColorData(&format);
    SetScreenColorData(format);
}

}  // namespace

int StartBackEnd() {
    if (g_open) return -1;
    // Drawing through a hardware device is not available here: the engine
    // falls back to its software renderer.
    if (!g_software) return -1;
    if (!GetPlatform().window->OpenDisplay(true)) return -1;
    AddLogText("DirectDraw 関連の初期化を行います\n");
    IncreaseLogIndent();
    AddLogText("画面モード変更処理を開始します\n");
    IncreaseLogIndent();
    SetUpScreenFormat();
    if (CreateScreens() != 0) {
        ReleaseScreens();
        DecreaseLogIndent();
        DecreaseLogIndent();
        GetPlatform().window->CloseDisplay();
        return -1;
    }
    DecreaseLogIndent();
    AddLogText("画面モード変更処理は正常に終了しました\n");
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
    DecreaseLogIndent();
    AddLogText("DirectDraw 関連の終了処理は正常に終了しました\n");
    g_open = false;
}

bool SoftwareRenderingInUse() { return g_software; }
bool SoftwareRenderingRequested() { return g_softwareRequested; }
void SwitchToSoftwareRendering() { g_software = true; }
bool ScreenExists() { return g_open; }

MemImg* PrimaryScreenImage() { return g_open ? &g_primary : nullptr; }
MemImg* BackScreenImage() { return g_open ? &g_back : nullptr; }

bool IsScreenLocked() { return g_screenLocks[0] > 0 || g_screenLocks[1] > 0; }

int LockScreen(int screen, int* pitch, void** pixels, const ColorData** format) {
    MemImg* image = screen == kFrontScreen ? PrimaryScreenImage() : screen == kBackBuffer ? BackScreenImage() : nullptr;
    if (!image) return -1;
    int& count = g_screenLocks[screen == kFrontScreen ? 0 : 1];
    if (pitch) *pitch = image->body->pitch;
    if (pixels) *pixels = image->pixels;
    if (format) *format = image->body->colorData;
    return count++ == 0 ? 0 : -2;
}

int UnlockScreen(int screen) {
    if (!g_open || (screen != kFrontScreen && screen != kBackBuffer)) return -1;
    int& count = g_screenLocks[screen == kFrontScreen ? 0 : 1];
    if (count == 0) return -1;
    if (--count == 0) MemImgPixelsChanged(screen == kFrontScreen ? &g_primary : &g_back);
    return 0;
}

int AddSurface2D(int width, int height, int x, int y, int shareSurfaceData, const GraphFormatFlags& flags,
                 bool paletteSource) {
    if (!g_open) {
        AddLogText("ＱＶライブラリが初期化されていません\n");
        return -1;
    }
    Surface2DRecord* record = nullptr;
    const int handle = g_surface2DHandles.Alloc(&record);
    if (handle == -1) return -1;
    int store = shareSurfaceData;
    if (store == -1) {
        store = CreateSurfaceData(1, width, height, GetTransparentColorValue(), flags, paletteSource);
    } else if (AddSurfaceDataRef(store) < 0) {
        store = -1;
    }
    if (store == -1) {
        g_surface2DHandles.Free(handle);
        return -1;
    }
    record->surfaceData = store;
    record->width = width;
    record->height = height;
    record->x = x;
    record->y = y;
    return handle;
}

int ReleaseSurface2D(int surface) {
    Surface2DRecord* record = g_surface2DHandles.Get(surface);
    if (!record) return -1;
    ReleaseSurfaceDataRef(record->surfaceData);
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
}
const TestReset kTestReset{ResetBackEndForTests};

}  // namespace qv

int UseSoftwareRendering() {
    qv::g_softwareRequested = true;
    if (qv::IsEngineInitialised()) qv::SwitchToSoftwareRendering();
    return 0;
}
