// The display back end: start and end, the choice between hardware and
// software rendering, the screens, the 2D surface records behind plain
// graphics, and the screen lock for direct pixel access.
#pragma once

#include <cstdint>

#include "render/pixel_format.h"
#include "render/mem_image.h"

namespace qv {

// The screens, wherever a graphic handle is taken (draw target, pixel lock).
constexpr int kBackBuffer = -2;
constexpr int kWorkScreen = -3;  // the back end's work screen
constexpr int kFrontScreen = -4;

// The screen mode the program asked for (SetScreenMode checks it); the back
// end builds it when it starts and again at each change.
struct ScreenMode {
    int width = 640;
    int height = 480;
    int colorBits = 16;
    int refreshRate = 0;
};
const ScreenMode& GetScreenModeSetting();
void SetScreenModeSetting(const ScreenMode& mode);

// Builds the screens anew for a mode (-1 keeps a value; nothing happens
// unless a value changes or force is set). The screen takes the requested
// depth, not the desktop's: the software renderer draws 5:6:5 or 8:8:8, the
// presentation converts to whatever the window shows, and the program's raw
// colour values assume the depth it asked for. 0 with the requested mode,
// -2 after falling back to 640 × 480 × 16 (a display that refuses even that
// is fatal), -1 when the mode before was kept or the screens failed.
int ChangeScreenMode(int width, int height, int colorBits, bool force, int refreshRate);

int StartBackEnd();   // 0, or -1 when the display cannot be opened
void EndBackEnd();
bool SoftwareRenderingInUse();
bool SoftwareRenderingRequested();
void SwitchToSoftwareRendering();
bool ScreenExists();
// The display lost the pixels it held. The software screens live in the
// program's memory, so they come through whole and are kept; the caller then
// restores the graphics. false, and nothing is to be restored, while the
// engine is ending or when no screen is open.
bool RestoreLostSurfaces();
// The 3D device draws texture graphics; there is none on this platform yet.
inline bool Is3DAvailable() { return false; }

// The screen in use: the one the back end built while the display is open,
// before that the one the requested mode will give. The software renderer
// draws 16 or 32 bits: any other requested depth gives 16.
int ScreenWidth();
int ScreenHeight();
int ScreenColorBits();

// The screen's colour data: 16-bit 5:6:5 until the back end sets what the
// display reports; setting it writes the format lines to the log.
void SetScreenColorData(const ColorData& cd);
const ColorData& GetScreenColorData();

// How far a format is from what the software renderer draws: anything but
// 5:6:5 and 8:8:8 needs converting on its way to and from the renderer.
constexpr int kScreenFormat565 = 0;
constexpr int kScreenFormat555 = 1;
constexpr int kScreenFormat888 = 2;  // 32 bits, masks 0xFF0000, 0xFF00, 0xFF
constexpr int kScreenFormatOther = 3;
int ClassifyScreenFormat(const ColorData& cd);
// The class of the screen's format.
int ScreenFormatClass();

// The software renderer's screens (null before the back end started).
MemImg* PrimaryScreenImage();
MemImg* BackScreenImage();
// Counts the times the screens were built. Whatever was made to match the
// screen (its size, its depth) is stale once the count moves on.
uint32_t ScreenGeneration();

// The screen is locked for direct pixel access: creating and drawing wait.
bool IsScreenLocked();
// Counted lock of a screen (-4 front, -2 back, -3 the work screen, a scratch
// image of the screen's size and format): 0 on the first lock, -2 when it is
// held already (same pixels), -1 when there is no such screen.
int LockScreen(int screen, int* pitch, void** pixels, const ColorData** format);
int UnlockScreen(int screen);

// The 2D surface record behind a plain graphic: a rectangle of a pixel store
// (a surface-data handle). The store belongs to the caller, who keeps it alive
// for as long as the record exists.
int AddSurface2D(int width, int height, int x, int y, int surfaceData);
int ReleaseSurface2D(int surface);
// Size, position inside its store, and the store's handle; false for an invalid handle.
bool GetSurface2D(int surface, int* width, int* height, int* x, int* y, int* surfaceData);
void ReleaseAllSurface2D();

void ResetBackEndForTests();

}  // namespace qv
