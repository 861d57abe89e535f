// The display back end: start and end, the choice between hardware and
// software rendering, the screens, the 2D surface records behind plain
// graphics, and the screen lock for direct pixel access.
#pragma once

#include <cstdint>

#include "graphics/color.h"
#include "render/QvMemImg.h"

namespace qv {

int StartBackEnd();   // 0, or -1 when the display cannot be opened
void EndBackEnd();
bool SoftwareRenderingInUse();
bool SoftwareRenderingRequested();
void SwitchToSoftwareRendering();
bool ScreenExists();
// The 3D device draws texture graphics; there is none on this platform yet.
inline bool Is3DAvailable() { return false; }

// The software renderer's screens (null before the back end started).
MemImg* PrimaryScreenImage();
MemImg* BackScreenImage();

// The screen is locked for direct pixel access: creating and drawing wait.
bool IsScreenLocked();
// Counted lock of a screen (-4 front, -2 back): 0 on the first lock, -2 when
// it is held already (same pixels), -1 when there is no such screen.
int LockScreen(int screen, int* pitch, void** pixels, const ColorData** format);
int UnlockScreen(int screen);

// The 2D surface record behind a plain graphic: a rectangle of a surface-data
// pixel store. shareSurfaceData -1 makes a new store of the given size.
struct GraphFormatFlags;
int AddSurface2D(int width, int height, int x, int y, int shareSurfaceData, const GraphFormatFlags& flags,
                 bool paletteSource);
int ReleaseSurface2D(int surface);
// Size, position inside its store, and the store's handle; false for an invalid handle.
bool GetSurface2D(int surface, int* width, int* height, int* x, int* y, int* surfaceData);
void ReleaseAllSurface2D();

void ResetBackEndForTests();

}  // namespace qv
