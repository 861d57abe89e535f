// QvLib: a small 2D game engine with a flat, handle-based API.
//
// Include this one header and link QvLib::qv (CMake) or qvlib (pkg-config).
// Texts across the API are byte strings in code page 932. Functions return 0
// on success and -1 on failure; creating functions return a handle or -1.
// Settings made before InitEngine take effect when the engine starts.
#ifndef QVLIB_H
#define QVLIB_H

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Engine lifecycle
// ---------------------------------------------------------------------------

int InitEngine();                 // 0 on success (also when already started), -1 on failure
int EndEngine();                  // 0; does nothing when the engine is not started
int GetEngineVersion(int* libraryVersion, int* graphicsVersion, int* systemVersionCode);

int SetNoWindowMode(int flag);    // no window; also sets no-graphics mode
int SetNoGraphicsMode(int flag);
int SetNoSoundMode(int flag);
int SetNoInputMode(int flag);
int SetDoubleStartAllowed(int flag);

// ---------------------------------------------------------------------------
// Main window and message pump
// ---------------------------------------------------------------------------

int ChangeWindowMode(int windowMode);          // 1 = window, 0 = full screen
int SetWindowTitle(const char* title);
int SetWindowClassName(const char* className); // -1 once the window exists
int SetWindowIconResource(int resourceId);     // 0 = the system's application icon
int SetWindowScale(double scale);              // <= 0 is taken as 1
int SetWindowStyleIndex(int index);            // 0-7
int SetWindowResizable(int flag, int limitToScale);
int SetWindowSize(int width, int height);      // fixed client size instead of screen × scale
int SetWindowPosition(int x, int y);           // instead of centring
int SetWindowVisible(int flag);
int SetRunInBackground(int flag);              // keep running while the window is inactive
int SetModeToggle(int flag, void (*callback)(void* value), void* value);  // Alt+Enter
int SetCloseEndsProgram(int flag);             // default 1
int SetQuitOnDestroy(int flag);                // default 1
int SetWindowBackgroundColor(int red, int green, int blue);
int SetActivationCallback(void (*callback)(int active, void* value), void* value);

int GetWindowModeFlag();
int IsWindowActive();
int IsWindowClosed();
double GetWindowScale();                       // the scale in window mode, else 1
int GetWindowClientSize(int* width, int* height);
int CheckCloseRequested(int clear);            // 1 when the user pressed the close button

// Pictures the program carries, registered under a number (icon resource 1
// is the window icon by convention). The pixels must stay valid.
int RegisterIconResource(int id, const uint32_t* argb, int width, int height);

int PumpMessages();                            // 0 = go on, -1 = the program must end
int WaitWhileInactive();

// ---------------------------------------------------------------------------
// Public call lock
// ---------------------------------------------------------------------------

int LockEngineCalls();
int UnlockEngineCalls();

// ---------------------------------------------------------------------------
// Log ("Log.txt" in the folder current at InitEngine)
// ---------------------------------------------------------------------------

int AddLogText(const char* text);                          // -1
int AddLogFormat(const char* format, ...)                  // -1
    __attribute__((format(printf, 1, 2)));
int IncreaseLogIndent();
int DecreaseLogIndent();
int SetLogTimeStamp(int flag);
int SetLogFileOutput(int flag);
int SetLogFileNameWithDate(int flag);

// ---------------------------------------------------------------------------
// Tracked memory
// ---------------------------------------------------------------------------

void* AllocateMemory(size_t size, const char* sourceName, int line);
void* AllocateZeroedMemory(size_t size, const char* sourceName, int line);
void* ReallocateMemory(void* block, size_t size, const char* sourceName, int line);
int FreeMemory(void* block);                    // nonzero when released, 0 for null
int SetMemoryTraceSize(int size);               // previous value; negative traces every block
int SetMemoryTraceAll(int flag);
int SetMemoryTotalsTrace(int flag);
int SetMemoryCheckEveryCall(int flag);
long long GetAllocatedSize();
int GetAllocationCount();
int DumpAllocations();
int CheckAllocations();                         // 0 when every header is intact, else -1

// ---------------------------------------------------------------------------
// Time and random numbers
// ---------------------------------------------------------------------------

struct DateTime {
    int year, month, day, hour, minute, second;
};

uint32_t GetMillisecondCount();
uint64_t GetMicrosecondCount(int useCycleCounter);
int WaitMilliseconds(int ms);
int ReadLocalDateTime(DateTime* out);
int WaitForKeyPress();                          // the first input seen, 0 when the program must end
int SeedRandom(uint32_t seed);
int RandomUpTo(int n);                          // 0 ... n inclusive

// ---------------------------------------------------------------------------
// Screen and drawing
// ---------------------------------------------------------------------------

int SetScreenMode(int width, int height, int colorBits, int refreshRate);
int UseSoftwareRendering();
int SetTargetScreen(int target);                // -2 back buffer, -4 front screen
int ClearScreen();
int PresentScreen();
uint32_t MakeColor(int red, int green, int blue);
int SetDrawColorScale(int red, int green, int blue);
int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t color, int fill);

// ---------------------------------------------------------------------------
// Colours and handles
// ---------------------------------------------------------------------------

// Colour values are pixel values of the screen's format (MakeColor above).
// Only the low 8 bits of a red, green or blue argument count.
int GetColorComponents(uint32_t color, int* red, int* green, int* blue);  // -1: not a palette index (8-bit screen)
int SetTransparentColor(int red, int green, int blue);                    // ignored on an 8-bit screen
int GetTransparentColor(int* red, int* green, int* blue);                 // -1 on an 8-bit screen

// The int reads 0 from now on and 1 once the handle (a graphic or a font) is
// deleted; null removes the registration. -1 for an invalid handle.
int SetHandleDeleteNotice(int handle, int* notice);

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------

// How a raster's pixels are laid out.
struct ColorData {
    uint16_t bitDepth;       // 8, 16, 24 or 32
    uint16_t bytesPerPixel;  // bitDepth / 8
    uint8_t redWidth, greenWidth, blueWidth, alphaWidth;  // channel widths in bits (alpha 0: none)
    uint8_t redShift, greenShift, blueShift, alphaShift;  // position of each channel's lowest bit
    uint32_t redMask, greenMask, blueMask, alphaMask;
    uint32_t unusedMask;     // the bits no channel uses
    uint8_t palette[256][4]; // blue, green, red, alpha; used when bytesPerPixel is 1
    uint8_t unusedShift, unusedWidth;
    int32_t formatKind;      // always 0
};

// A decoded picture: rows top first, pitch bytes apart. The pixels come from
// the tracked allocator and belong to the image.
struct BaseImage {
    ColorData color;
    int32_t width;
    int32_t height;
    uint32_t pitch;
    unsigned char* pixels;
};

// ---------------------------------------------------------------------------
// Graphics
// ---------------------------------------------------------------------------

int LoadGraphFromFile(const char* fileName, int noTexture);
int DeleteGraph(int graph);
int DrawGraphAt(int x, int y, int graph, int transparent);
int DrawGraphPart(int x, int y, int srcX, int srcY, int width, int height, int graph,
                  int transparent, int mirror);
int LoadAndDrawGraph(int x, int y, const char* fileName, int transparent);

// ---------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------

int CreateFontToHandle(const char* face, int size, int thickness, int fontType,
                       int charSetIndex, int edgeSize, int italic, int slot, int checkValue);
int DrawTextToHandle(int x, int y, const char* text, uint32_t color, int font,
                     uint32_t edgeColor, int vertical);

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------

// Key codes are keyboard scan codes: 0x01 escape, 0x1C return, 0x39 space,
// 0x2C Z, 0xC8 up, 0xD0 down, 0xCB left, 0xCD right.
int IsKeyDown(int keyCode);                     // 1 held, 0 not
int ReadKeyboardState(char keyState[256]);      // 1 per held key
int CheckAnyInput(int flags);                   // 1 keyboard and pads, 4 mouse buttons
int FlushKeyboardBuffer();
int SetKeyboardExclusive(int flag);
int SetUseDirectInput(int flag);                // 0: read keys the window system's way
int SetKeyboardWithoutDirectInput(int flag);
int ConvertKeyCodeToVirtualKey(int keyCode);    // 65535 when the key has none

int SetMouseDisplay(int flag);
int GetMouseCursor(int* x, int* y);             // in screen coordinates
int SetMouseCursor(int x, int y);
int GetMouseButtons();                          // bit 0 left, bit 1 right, bit 2 middle
int GetMouseWheelRotation();                    // notches since the last call

// ---------------------------------------------------------------------------
// Files and archives
// ---------------------------------------------------------------------------

int SetArchiveUse(int flag);
int SetArchiveExtension(const char* extension);

#endif  // QVLIB_H
