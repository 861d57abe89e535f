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
int SetWindowIconResource(int resourceId);
int SetWindowScale(double scale);              // <= 0 is taken as 1
int SetRunInBackground(int flag);
int SetCloseEndsProgram(int flag);
int SetWindowBackgroundColor(int red, int green, int blue);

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

int ReadKeyboardState(char keyState[256]);
int GetMouseCursor(int* x, int* y);
int GetMouseButtons();                          // bit 0 left, bit 1 right, bit 2 middle

// ---------------------------------------------------------------------------
// Files and archives
// ---------------------------------------------------------------------------

int SetArchiveUse(int flag);
int SetArchiveExtension(const char* extension);

#endif  // QVLIB_H
