// QvLib: a small 2D game engine with a flat, handle-based API.
//
// Include this one header and link QvLib::qv (CMake) or qvlib (pkg-config).
// Texts across the API are byte strings in code page 932. Functions return 0
// on success and -1 on failure; creating functions return a handle or -1.
// Settings made before InitEngine take effect when the engine starts.
//
// Threads: the thread that calls InitEngine owns the window and is the
// engine's thread. InitEngine, EndEngine, PumpMessages and the network
// functions may also be called from other threads: they take the engine's
// call lock, which serves waiting threads in the order they came. Every other
// function takes no lock and belongs to the engine's thread alone.
#ifndef QVLIB_H
#define QVLIB_H

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Engine lifecycle
// ---------------------------------------------------------------------------

int InitEngine();                 // 0 on success (also when already started), -1 on failure
int EndEngine();                  // 0; does nothing when the engine is not started
// The library version (major << 8 | minor << 4 | patch), the graphics
// interface version (0x70000) and the system's version code, read when the
// engine starts (0 before, and for a system other than Windows). Null
// pointers are skipped; returns 0.
int GetEngineVersion(int* libraryVersion, int* graphicsVersion, int* systemVersionCode);

// Start-up settings, read by InitEngine; each returns 0.
int SetNoWindowMode(int flag);    // no window; also sets no-graphics mode
int SetNoGraphicsMode(int flag);  // no screen, graphics or fonts
int SetNoSoundMode(int flag);     // no sound device: sounds cannot be loaded
int SetNoInputMode(int flag);     // input starts only when first asked for
int SetDoubleStartAllowed(int flag);  // 0 (default): InitEngine gives -1 beside an instance of the same class name

// ---------------------------------------------------------------------------
// Main window and message pump
// ---------------------------------------------------------------------------

int ChangeWindowMode(int windowMode);          // 1 = window, 0 = full screen
int SetWindowTitle(const char* title);         // cut to 255 bytes; "QvLib" when none is set at window creation
int SetWindowClassName(const char* className); // -1 once the window exists
int SetWindowIconResource(int resourceId);     // 0 = the system's application icon
int SetWindowScale(double scale);              // <= 0 is taken as 1
int SetWindowStyleIndex(int index);            // 0-7
int SetWindowResizable(int flag, int limitToScale);  // drag to resize; limitToScale: up to screen × scale
int SetWindowSize(int width, int height);      // fixed client size instead of screen × scale
int SetWindowPosition(int x, int y);           // instead of centring
int SetWindowVisible(int flag);                // 0 hides it; before the window exists 0 also sets no-graphics mode
int SetRunInBackground(int flag);              // keep running while the window is inactive
int SetModeToggle(int flag, void (*callback)(void* value), void* value);  // Alt+Enter
int SetCloseEndsProgram(int flag);             // default 1
int SetQuitOnDestroy(int flag);                // default 1
int SetWindowBackgroundColor(int red, int green, int blue);  // what ClearScreen fills with; black by default
// Called with 1 or 0 whenever the window gains or loses the focus (not while
// it is being created); null removes it.
int SetActivationCallback(void (*callback)(int active, void* value), void* value);

int GetWindowModeFlag();                       // 1 window mode, 0 full screen (the default)
int IsWindowActive();                          // 1 while the window has the focus
int IsWindowClosed();                          // 1 once the window is gone or the program must end
int IsWindowClosing();                         // 1 once the engine has asked its window to close
int GetInactiveNotedFlag(int clear);           // 1 when the pump has waited for an inactive window; clear: reset it
int GetWindowPosition(int* x, int* y);         // the client area's top-left on the desktop
double GetWindowScale();                       // the scale in window mode, else 1
int GetWindowClientSize(int* width, int* height);  // in window pixels; 0 × 0 before the window exists
int CheckCloseRequested(int clear);            // 1 when the user pressed the close button

// Pictures the program carries, registered under a number (icon resource 1
// is the window icon by convention). The pixels must stay valid.
int RegisterIconResource(int id, const uint32_t* argb, int width, int height);
// An image file's bytes under a number, for LoadGraphFromResource. The bytes must stay valid.
int RegisterBitmapResource(int id, const void* data, int size);

int PumpMessages();                            // 0 = go on, -1 = the program must end
int WaitWhileInactive();                       // pumps while the window is inactive, unless run in background; 0

// ---------------------------------------------------------------------------
// Public call lock
// ---------------------------------------------------------------------------

// Holds the engine's call lock across several calls. It nests: every lock
// needs its unlock; waiting threads take it in the order they came.
int LockEngineCalls();                          // 0 once held
int UnlockEngineCalls();                        // -1 when this thread does not hold it

// ---------------------------------------------------------------------------
// Log ("Log.txt" in the folder current at InitEngine)
// ---------------------------------------------------------------------------

int AddLogText(const char* text);                          // -1
int AddLogFormat(const char* format, ...)                  // -1
    __attribute__((format(printf, 1, 2)));
int IncreaseLogIndent();                                   // one more tab before every line; 0
int DecreaseLogIndent();                                   // one tab fewer, never below none; 0
int SetLogTimeStamp(int flag);                             // lines open with the ms since start ("1234:"); default 1
int SetLogFileOutput(int flag);                            // 0: nothing is written; default 1
int SetLogFileNameWithDate(int flag);                      // 1: "LogY_M_D_h_m_s.txt", chosen at InitEngine

// The on-screen log: lines the program prints, drawn over every presented
// frame at the top left (white with a black edge) until cleared or hidden.
// Printing shows it; a tab is four spaces; lines wrap at the screen's width
// and the oldest line scrolls away once the screen is full. Before the
// window and the screen exist printing does nothing.
int PrintScreenLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ClearScreenLog();                           // empties it and hides it
int SetScreenLogVisible(int flag);
int GetScreenLogVisible();

// ---------------------------------------------------------------------------
// Tracked memory
// ---------------------------------------------------------------------------

// A block tagged with its source and line (for the dump); null on failure,
// after dumping every block to the log. Free it with FreeMemory.
void* AllocateMemory(size_t size, const char* sourceName, int line);
void* AllocateZeroedMemory(size_t size, const char* sourceName, int line);
// Null block: AllocateMemory. Bytes added are zeroed. Null on failure, the
// block left as it was (also when its header is damaged).
void* ReallocateMemory(void* block, size_t size, const char* sourceName, int line);

int FreeMemory(void* block);                    // nonzero when released, 0 for null
int SetMemoryTraceSize(int size);               // previous value; negative traces every block
int SetMemoryTraceAll(int flag);                // previous value; 1 logs every allocation and release
int SetMemoryTotalsTrace(int flag);             // previous value; 1 logs the totals after each call
int SetMemoryCheckEveryCall(int flag);          // previous value; 1 runs CheckAllocations on each call
long long GetAllocatedSize();                   // bytes in live blocks, headers not counted
int GetAllocationCount();                       // live blocks
int DumpAllocations();                          // every live block and the totals into the log; 0
int CheckAllocations();                         // 0 when every header is intact, else -1

// ---------------------------------------------------------------------------
// Time and random numbers
// ---------------------------------------------------------------------------

struct DateTime {
    int year, month, day, hour, minute, second;
};

uint32_t GetMillisecondCount();                 // a free-running clock; wraps after about 49.7 days
uint64_t GetMicrosecondCount(int useCycleCounter);  // 1: the CPU's cycle counter when the engine runs and has one
int WaitMilliseconds(int ms);                   // pumping messages; ends early when the program must end; 0
int ReadLocalDateTime(DateTime* out);           // -1 for null
int WaitForKeyPress();                          // the first input seen, 0 when the program must end
int SeedRandom(uint32_t seed);                  // a seed repeats its numbers; InitEngine seeds from the clock
int RandomUpTo(int n);                          // 0 ... n inclusive

// ---------------------------------------------------------------------------
// Screen and drawing
// ---------------------------------------------------------------------------

// -1 keeps a field (640 × 480, 16 bits at first). Colour bits 8, 16 or 32;
// the screen draws 16 bits for a request of 8. While there is no screen
// (before InitEngine) the mode is only recorded; afterwards every graphic is
// discarded and the screens are made again. -1 for a bad request (nothing
// discarded) or a mode the display refuses (the previous one stays), -2 when
// the display fell back to 640 × 480 × 16.
int SetScreenMode(int width, int height, int colorBits, int refreshRate);

int UseSoftwareRendering();                     // the only renderer here; after start the screens are made again
int SetTargetScreen(int target);                // -2 back buffer, -4 front screen, or a drawable graphic
int ClearScreen();                              // the whole target, not only the draw area, in the background colour
int PresentScreen();                            // shows the back buffer (and the on-screen log); -1 without a screen
uint32_t MakeColor(int red, int green, int blue);  // the screen's pixel value (nearest palette index at 8 bits)
int SetDrawColorScale(int red, int green, int blue);  // each clamped to 0-255; 255 leaves a channel as it is
int GetDrawColorScale(int* red, int* green, int* blue);  // null pointers skipped; 0
// The draw area: every drawing call is clipped to it. Right and bottom are
// exclusive; corners are put in order and clamped to the draw target.
int SetClipArea(int x1, int y1, int x2, int y2);
// Modes: 0 none, 1 alpha, 2 add, 3 subtract, 4 multiply, 10 inverse-colour
// alpha, 11 multiply with alpha. The parameter is clamped to 0-255.
int SetBlendingMode(int mode, int param);
int GetBlendingMode(int* mode, int* param);
// A graphic whose pixels set the blend strength of every draw (-1: none),
// with its border parameter and range (0-255 each). The graphic is read when
// it is set; it must be at least as large as each graphic drawn with it.
int SetBlendSourceGraph(int graph, int borderParam, int borderRange);

int SetVSyncWait(int flag);                     // 0: PresentScreen does not wait for the retrace
int GetVSyncWait();                             // 1 (the default) when PresentScreen waits, else 0
// A box with (x2, y2) the first column and row outside it; fill 0 draws its outline.
int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t color, int fill);
// Shapes in one colour, blended like graphics. A line leaves its end point
// out; fill 0 draws a shape's outline.
int DrawPixel(int x, int y, uint32_t color);
int DrawLine(int x1, int y1, int x2, int y2, uint32_t color);
int DrawCircle(int x, int y, int radius, uint32_t color, int fill);
int DrawOval(int x, int y, int radiusX, int radiusY, uint32_t color, int fill);
int DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill);
int DrawQuadrangle(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t color, int fill);
// Point lists store their colours as they are (no blending); line lists
// draw each line with its own colour. -1 for a negative count or no list.
struct PointData {
    int x, y;
    uint32_t color;
};
struct LineData {
    int x1, y1, x2, y2;
    uint32_t color;
};
int DrawPixelSet(const PointData* points, int count);
int DrawLineSet(const LineData* lines, int count);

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

// A graphic is an image the engine can draw, named by a handle. Cells of a
// divided picture and sub-graphics share their parent's pixels. While a
// screen is locked for direct access (LockGraph of a screen) every creator
// gives -1, a division fills nothing, and deletion gives 0 doing nothing.
int LoadGraphFromFile(const char* fileName, int noTexture);          // also reads "name_a.ext" as alpha
int LoadMirroredGraphFromFile(const char* fileName, int noTexture);  // mirrored left-right
// count cells of cellWidth × cellHeight, row by row, into graphs.
int LoadDivGraphFromFile(const char* fileName, int count, int across, int down, int cellWidth, int cellHeight,
                         int* graphs, int noTexture);
int LoadMirroredDivGraphFromFile(const char* fileName, int count, int across, int down, int cellWidth,
                                 int cellHeight, int* graphs, int noTexture);
// The same from an image file in memory (with an optional alpha image file),
// from a registered bitmap resource, or from a soft image.
int LoadGraphFromMemory(const void* data, int size, const void* alphaData, int alphaSize, int noTexture);
int LoadMirroredGraphFromMemory(const void* data, int size, const void* alphaData, int alphaSize, int noTexture);
int LoadDivGraphFromMemory(const void* data, int size, const void* alphaData, int alphaSize, int count, int across,
                           int down, int cellWidth, int cellHeight, int* graphs, int noTexture);
int LoadMirroredDivGraphFromMemory(const void* data, int size, const void* alphaData, int alphaSize, int count,
                                   int across, int down, int cellWidth, int cellHeight, int* graphs, int noTexture);
int LoadGraphFromResource(int resourceId, int noTexture);
int LoadMirroredGraphFromResource(int resourceId, int noTexture);
int LoadDivGraphFromResource(int resourceId, int count, int across, int down, int cellWidth, int cellHeight,
                             int* graphs, int noTexture);
int LoadMirroredDivGraphFromResource(int resourceId, int count, int across, int down, int cellWidth, int cellHeight,
                                     int* graphs, int noTexture);
int CreateGraphFromSoftImage(int softImage, int noTexture);
int CreateMirroredGraphFromSoftImage(int softImage, int noTexture);
int CreateDivGraphFromSoftImage(int softImage, int count, int across, int down, int cellWidth, int cellHeight,
                                int* graphs, int noTexture);
int CreateMirroredDivGraphFromSoftImage(int softImage, int count, int across, int down, int cellWidth,
                                        int cellHeight, int* graphs, int noTexture);
// Cells of a decoded picture (alpha: an optional alpha image of its size,
// whose red channel is the alpha). The pictures stay the caller's.
int CreateDivGraphFromGraphImage(const BaseImage* image, const BaseImage* alpha, int count, int across, int down,
                                 int cellWidth, int cellHeight, int* graphs, int textureWish, int mirror);

int CreateSubGraph(int x, int y, int width, int height, int parent);  // shares the parent's pixels
int CreateBlankGraph(int width, int height, int noTexture);  // pixels of its own, sides 1-16384
int DiscardGraph(int graph, int logFlag);       // logFlag: a log line naming its file; -1 for an invalid handle
int DeleteGraph(int graph);                     // DiscardGraph without a log line
int DiscardAllGraphs(int logFlag);              // every graphic, as DiscardGraph does; 0
int GetGraphSize(int graph, int* width, int* height);  // -2 and -4: the screen
// Decode a file again into existing graphics of the same size.
int ReloadGraphFromFile(const char* fileName, int graph, int mirror);
int ReloadDivGraphFromFile(const char* fileName, int count, int across, int down, int cellWidth, int cellHeight,
                           const int* graphs, int mirror);

// Creation settings, read when a graphic is made (reset when graphics start).
int SetUseTextures(int flag);                   // default 1
int SetGraphCreationDepth(int bits);            // 0 automatic, 16 or 32
int SetDrawableGraphCreation(int flag, int withAlpha);
int SetGraphAlphaTest(int flag);                // default 1
int SetGraphSystemMemory(int flag);
int SetUnmanagedTextures(int flag);
int SetForcedAlpha(int flag);
int SetTransparentColorFromImage(int flag);     // the top-left pixel's colour is transparent
int SetEdgeFill(int flag);                      // recolour transparent pixels at edges
int SetBlankGraphAlpha(int flag);

// Direct pixel access: 0 on the first lock, -2 while it is held (same
// pixels), -1 for an invalid handle. -2, -3 and -4 lock the screens (back,
// work and front). A cell or sub-graphic gets its own corner of the pixels.
int LockGraph(int graph, int* pitch, void** pixels, const ColorData** format);
int UnlockGraph(int graph);

// Called with the number of live graphics after the display lost their
// pixels; null restores the built-in reload from the image files.
typedef void (*GraphRestoreCallback)(int liveGraphs);
int SetGraphRestoreCallback(GraphRestoreCallback callback);

// The graphic with its top-left at (x, y); transparent 1 leaves out pixels of
// the transparent colour. -1 for an invalid handle or a blend source graphic
// smaller than it; 0 with nothing drawn while a screen is locked or the draw
// area is empty. DrawGraphPart draws the part (srcX, srcY, width, height) at
// (x, y), mirror flipping it left to right; LoadAndDrawGraph loads the file,
// draws it and discards it (-1 when it cannot be loaded).
int DrawGraphAt(int x, int y, int graph, int transparent);
int DrawGraphPart(int x, int y, int srcX, int srcY, int width, int height, int graph,
                  int transparent, int mirror);
int LoadAndDrawGraph(int x, int y, const char* fileName, int transparent);
int DrawGraphAtF(float x, float y, int graph, int transparent);  // positions truncated toward zero
// Scaled into the rectangle (x2, y2 exclusive); x1 > x2 or y1 > y2 mirrors.
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent);
int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transparent);

int DrawGraphMirrored(int x, int y, int graph, int transparent);  // left to right
// Centred on (x, y), scaled and turned by angle (radians); mirror flips left to right.
int DrawGraphRotated(int x, int y, double scale, double angle, int graph, int transparent, int mirror);
// The graphic's pixel (centreX, centreY) lands on (x, y), and the picture turns about it.
int DrawGraphRotatedAbout(int x, int y, int centreX, int centreY, double scale, double angle, int graph,
                          int transparent, int mirror);
// Onto a quadrilateral: the graphic's top-left, top-right, bottom-right and bottom-left corners.
int DrawGraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph, int transparent);

// Chip maps: map values name chips (0 ... chipCount - 1), -1 leaves a cell
// empty; every chip is drawn at the size of the first. pitch is the number of
// values from one map row to the next.
int DrawChipMap(int x, int y, int across, int down, const int* map, int pitch, int chipCount, const int* chips,
                int transparent);
// The window of cells (firstX, firstY, across, down) of a map of mapWidth ×
// mapHeight values, clipped to the map, drawn with its top-left cell at (x, y).
int DrawChipMapRegion(int mapWidth, int mapHeight, const int* map, int chipCount, const int* chips, int transparent,
                      int firstX, int firstY, int across, int down, int x, int y);

// ---------------------------------------------------------------------------
// Masks
// ---------------------------------------------------------------------------
// The mask screen is an 8-bit stencil of the screen's size. While it exists
// and is in use, drawing changes only the pixels whose mask byte is 0 (with
// the reverse effect: only those whose byte is not 0). Masks are small 8-bit
// pictures, named by handles, combined into the mask screen.
int CreateMaskScreen();
int DeleteMaskScreen();
int SetUseMaskScreenFlag(int flag);
int GetUseMaskScreenFlag();
int SetMaskReverseEffectFlag(int flag);
int FillMaskScreen(int flag);                   // every byte 0xFF (flag != 0) or 0
int MakeMask(int width, int height);            // zero bytes; -1 for a size of 0 or less
int DeleteMask(int mask);
int LoadMask(const char* fileName);             // the blue byte of every pixel is its mask value
int LoadDivMask(const char* fileName, int count, int across, int down, int cellWidth, int cellHeight, int* masks);
int GetMaskSize(int* width, int* height, int mask);
// width × height bytes, row after row; -1 when the size is not the mask's.
int SetMaskData(int width, int height, const void* data, int mask);
// The mask screen's rectangle (x2, y2 exclusive), clipped to the screen, into
// a mask of that size.
int GetMaskData(int x1, int y1, int x2, int y2, int mask);
// Into the mask screen at (x, y), clipped to the draw area: type 0 AND, 1 OR, 2 copy.
int DrawMask(int x, int y, int mask, int type);
// The rectangle filled with the mask repeated, its top-left at (x1, y1).
int DrawFillMask(int x1, int y1, int x2, int y2, int mask);
int DrawFillMaskFromData(int x1, int y1, int x2, int y2, int width, int height, const void* data);
// width × height bytes at (x, y): type 2 copies them, type 0 only the non-zero ones.
int DrawMaskToDirectData(int x, int y, int width, int height, const void* data, int type);
// Text into the mask screen: its body and edge become 0xFF (flag != 0) or 0.
// font -1: the default font.
int DrawMaskString(int x, int y, int flag, int font, const char* text);
int DrawFormattedMaskString(int x, int y, int flag, int font, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// ---------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------

// Font types: bit 0 draws an edge round every glyph, bit 1 anti-aliases.
constexpr int FontTypeNormal = 0;
constexpr int FontTypeEdge = 1;
constexpr int FontTypeAntialiasing = 2;
constexpr int FontTypeAntialiasingEdge = 3;

// A font: a face (null or empty: the engine's default face; a face the
// system lacks is stood in for, with a log line) at a size (the line's
// height in pixels), a thickness (0-10, bold above 5) and a font type.
// Character sets: 0 the system's default, 1 Shift-JIS, 2 Hangul. Every
// integer may be -1 for its automatic value: size 16, thickness 6, type 0,
// the character set of the system's code page, edge size 1, not italic. An
// edge size above 1 turns the edge on. slot and checkValue are -1 for a new
// handle; given, they re-create a handle value handed out before. At most 40
// fonts exist at once. Fonts exist while graphics run.
int CreateFontToHandle(const char* face, int size, int thickness, int fontType,
                       int charSetIndex, int edgeSize, int italic, int slot, int checkValue);

int DeleteFontToHandle(int font);    // -1 for an invalid handle; a deleted default font is made again when used
int InitFontToHandle();              // deletes every font and makes the default font again
int RecreateAllFonts();              // every font made again under its own handle value
int SetFontDeleteFlagPointer(int font, int* flag);  // *flag: 0 now, 1 once the font is deleted
int SetFontSpaceToHandle(int space, int font);      // pixels added to every character's advance
int GetFontSizeToHandle(int font);                  // the line's height in pixels; -1 for an invalid handle
int GetFontCellWidthToHandle(int font);             // a glyph cell's width (widest glyph and edge); -1 invalid
int GetFontStateToHandle(char* faceOut, int* sizeOut, int* thicknessOut, int font);  // faceOut: 256 bytes
int GetFontUseTextureCacheToHandle(int font);       // 0: glyphs are cached in memory (always here)
// Settings for fonts made afterwards; the font system's start clears them.
int SetFontCacheToTextureFlag(int flag);
int GetFontCacheToTextureFlag();
int SetFontCacheCharNum(int count);  // glyphs a font caches, at most 2024; 0 automatic
int GetFontCacheCharNum();
// Face names in 64-byte entries (buffer null: only counted); maxCount 0: no
// limit; japaneseOnly keeps outline faces that cover Japanese. The count.
int EnumFontNames(char* buffer, int maxCount, int japaneseOnly);

// The default font, used by the text calls without a font handle. Each
// setter brings it up to date at once; the font system's start resets them.
int GetDefaultFontHandle();
int SetDefaultFontFace(const char* face, int charSetIndex);
int SetDefaultFontSize(int size);            // -1: 16
int SetDefaultFontThickness(int thickness);  // -1: 6
int SetDefaultFontSizeThickness(int size, int thickness);  // -1 before graphics run
int SetDefaultFontType(int fontType);        // -1: FontTypeNormal
int SetDefaultFontSpace(int space);
int GetDefaultFontSize();
int GetDefaultFontCellWidth();

// Text in code page 932 with its top-left at (x, y), in a colour value and an
// edge colour value of the screen (the edge shows with edged font types).
// vertical 1 runs the text downwards, every glyph turned a quarter clockwise.
// Anti-aliased fonts and text under a blend mode are composed first and
// drawn like a graphic, so the blend mode applies to the whole string. An
// invalid font handle gives -1 and a log line.
int DrawTextToHandle(int x, int y, const char* text, uint32_t color, int font,
                     uint32_t edgeColor, int vertical);
int DrawVTextToHandle(int x, int y, const char* text, uint32_t color, int font, uint32_t edgeColor);
// printf formatting, cut to 1023 bytes (never inside a two-byte character).
// Across the edge is colour 0, downwards the text's own colour.
int DrawFormattedTextToHandle(int x, int y, uint32_t color, int font, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int DrawFormattedVTextToHandle(int x, int y, uint32_t color, int font, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// Scaled by scaleX across and scaleY down.
int DrawExtendTextToHandle(int x, int y, double scaleX, double scaleY, const char* text, uint32_t color, int font,
                           uint32_t edgeColor, int vertical);
int DrawExtendVTextToHandle(int x, int y, double scaleX, double scaleY, const char* text, uint32_t color, int font,
                            uint32_t edgeColor);
int DrawFormattedExtendTextToHandle(int x, int y, double scaleX, double scaleY, uint32_t color, int font,
                                    const char* format, ...) __attribute__((format(printf, 7, 8)));
int DrawFormattedExtendVTextToHandle(int x, int y, double scaleX, double scaleY, uint32_t color, int font,
                                     const char* format, ...) __attribute__((format(printf, 7, 8)));
// value in radix 2-36 (lower-case letters past 9; another radix gives -1);
// decimals 0-40 digits after the point; labelled: "label=value".
int DrawNumberToHandle(int x, int y, int value, int radix, uint32_t color, int font, uint32_t edgeColor);
int DrawFloatToHandle(int x, int y, double value, int decimals, uint32_t color, int font, uint32_t edgeColor);
int DrawLabelNumberToHandle(int x, int y, const char* label, int value, int radix, uint32_t color, int font,
                            uint32_t edgeColor);
int DrawLabelFloatToHandle(int x, int y, const char* label, double value, int decimals, uint32_t color, int font,
                           uint32_t edgeColor);
// The advance of byteLength bytes of the text (-1: all of it) in pixels,
// extra advance included; -1 for an invalid font. The scale applies only to
// fonts cached in textures, so here the width is the unscaled one.
int GetDrawTextWidthToHandle(const char* text, int byteLength, int font, int vertical);
int GetDrawExtendTextWidthToHandle(double scale, const char* text, int byteLength, int font, int vertical);
int GetDrawFormattedTextWidthToHandle(int font, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The same with the default font.
int DrawText(int x, int y, const char* text, uint32_t color, uint32_t edgeColor, int vertical);
int DrawVText(int x, int y, const char* text, uint32_t color, uint32_t edgeColor);
int DrawFormattedText(int x, int y, uint32_t color, const char* format, ...) __attribute__((format(printf, 4, 5)));
int DrawFormattedVText(int x, int y, uint32_t color, const char* format, ...) __attribute__((format(printf, 4, 5)));
int DrawExtendText(int x, int y, double scaleX, double scaleY, const char* text, uint32_t color, uint32_t edgeColor,
                   int vertical);
int DrawExtendVText(int x, int y, double scaleX, double scaleY, const char* text, uint32_t color, uint32_t edgeColor);
int DrawFormattedExtendText(int x, int y, double scaleX, double scaleY, uint32_t color, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
int DrawFormattedExtendVText(int x, int y, double scaleX, double scaleY, uint32_t color, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
int DrawNumber(int x, int y, int value, int radix, uint32_t color, uint32_t edgeColor);
int DrawFloat(int x, int y, double value, int decimals, uint32_t color, uint32_t edgeColor);
int DrawLabelNumber(int x, int y, const char* label, int value, int radix, uint32_t color, uint32_t edgeColor);
int DrawLabelFloat(int x, int y, const char* label, double value, int decimals, uint32_t color, uint32_t edgeColor);
int GetDrawTextWidth(const char* text, int byteLength, int vertical);
int GetDrawExtendTextWidth(double scale, const char* text, int byteLength, int vertical);
int GetDrawFormattedTextWidth(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------

// Key codes are keyboard scan codes: 0x01 escape, 0x1C return, 0x39 space,
// 0x2C Z, 0xC8 up, 0xD0 down, 0xCB left, 0xCD right.
int IsKeyDown(int keyCode);                     // 1 held, 0 not
int ReadKeyboardState(char keyState[256]);      // 1 per held key
int CheckAnyInput(int flags);                   // 1 keyboard and pads, 4 mouse buttons
int FlushKeyboardBuffer();                      // 0; there is no buffer of key events to drop here
int SetKeyboardExclusive(int flag);             // 1: keys from the keyboard device alone, not the window system's
int SetUseDirectInput(int flag);                // 0: read keys the window system's way
int SetKeyboardWithoutDirectInput(int flag);    // 1: the same for the keyboard alone, the other devices kept
int ConvertKeyCodeToVirtualKey(int keyCode);    // 65535 when the key has none

int SetMouseDisplay(int flag);                  // 1 shows the cursor, else hidden; unset: shown in window mode
int GetMouseCursor(int* x, int* y);             // in screen coordinates
int SetMouseCursor(int x, int y);               // clamped to the screen's size; the window scale is not applied
int GetMouseButtons();                          // bit 0 left, bit 1 right, bit 2 middle
int GetMouseWheelRotation();                    // notches since the last call

// Joypads: pads 1-8; adding 0x1000 to a pad number also reads the keyboard
// keys assigned to the pad (0x1000 alone: pad 1's keys only). State bits:
// 0 down, 1 left, 2 right, 3 up, 4-27 buttons 1-24. Sticks read -1000 ... 1000.
int GetJoypadInputState(int pad);
int GetJoypadAnalogInput(int* x, int* y, int pad);
int GetJoypadAnalogInputRight(int* x, int* y, int pad);   // the second stick
int GetJoypadPOV(int pad, int hat);             // hundredths of a degree; -1 centred
int GetJoypadCount();
int GetJoypadName(int pad, char* instanceName, char* productName);  // 260-byte buffers
int SetJoypadDeadZone(int pad, double ratio);   // 0.25 at start
int SetJoypadKeyAssignment(int pad, int mask, int key1, int key2, int key3, int key4);
int StartJoypadVibration(int pad, int power, int duration);  // power 0-1000 (-1 current), ms (-1 endless)
int StopJoypadVibration(int pad);

// ---------------------------------------------------------------------------
// Sound
// ---------------------------------------------------------------------------
// Sounds are WAVE (PCM, IMA and MS ADPCM, A-law, µ-law, MPEG audio), Ogg
// Vorbis or MP3 files. A normal sound is decoded whole and held in up to ten
// buffers, so it can overlap itself; a stream sound plays through one ring
// refilled by every PumpMessages. Play types: 0 returns when the sound has
// ended, 1 plays in the background, 3 loops in the background. Volumes are in
// hundredths of a decibel (-10000 silent, 0 full), as is the pan (-10000
// left only, 10000 right only). Positions: bytes for normal sounds, samples
// for stream sounds.

int SetCreateSoundType(int type);   // 0 normal; 2 stream kept encoded in memory; 3 stream read while playing
int GetCreateSoundType();           // the type set above; sound start resets it to 0
int SetSoundDeviceMode(int mode);   // 0 or 1; a change while sound runs restarts sound

int LoadSound(const char* path, int bufferCount);                     // handle or -1
int LoadSoundFromMemory(const void* data, size_t size, int bufferCount);  // at most 10 buffers
int LoadSoundFromResource(const char* name, const char* type, int bufferCount);  // -1 when none is registered
// A sound file's bytes under a name and a type, for LoadSoundFromResource. The bytes must stay valid.
int RegisterSoundResource(const char* name, const char* type, const void* data, int size);

int PlaySound(int handle, int playType, int fromTop);  // fromTop 0: on from where it stands; -1 invalid
int StopSound(int handle);          // -1 invalid; a stream sound keeps its place for fromTop 0
int IsSoundPlaying(int handle);     // 1 playing, 0 not, -1 invalid
int DeleteSound(int handle);        // stops and frees it; -1 invalid
int DeleteAllSounds();              // 0

int SetSoundVolume(int volume, int handle);     // 0-255
int SetSoundVolumeRaw(int volume, int handle);  // 0-10000: hundredths of a decibel + 10000
int GetSoundVolumeRaw(int handle);              // 0-10000 as above; -1 invalid
int SetSoundPan(int pan, int handle);           // -10000 ... 10000
int SetSoundFrequency(int samplesPerSecond, int handle);  // -1: the data's own
int GetSoundFrequency(int handle);              // the data's samples per second
int SetSoundPosition(long long position, int handle);  // where it plays on from; -1 below 0 or past the end
long long GetSoundPosition(int handle);         // -1 invalid
int SetSoundTime(long long milliseconds, int handle);  // as SetSoundPosition, in milliseconds
long long GetSoundTime(int handle);             // the position in milliseconds; -1 invalid
long long GetSoundTotalSamples(int handle);     // the length in samples; -1 invalid
long long GetSoundTotalTime(int handle);        // milliseconds

// One file at a time: each call replaces the sound the previous one played.
int PlaySoundFile(const char* path, int playType);
int IsSoundFilePlaying();
int StopSoundFile();
int SetSoundFileVolumeRaw(int volume);

// Recording what the program plays into a WAVE file (44100 Hz, 16-bit
// stereo): in capture mode nothing reaches the device, and each
// MixSoundCaptureFrame mixes the next samples into the file.
int SetSoundCaptureMode(int flag);              // switching deletes every sound
int StartSoundCapture(const char* path);
int MixSoundCaptureFrame(int samples);
int EndSoundCapture();

// Stream sounds: up to three entries played in turn, each repeated loopCount
// more times (-1 forever). Entry types: 0 decoded to PCM in memory, 2 kept
// encoded in memory, 3 read from the file while playing. A sound given as
// owner lends its ring to this one (same format; one of them plays at a time).
int LoadSoundAsStream(const char* path);
int AddStreamSoundFile(const char* path, int loopCount, int handle, int entryType, int ownerHandle);
int AddStreamSoundMemory(const void* data, size_t size, int loopCount, int handle, int entryType, int ownerHandle);
int LoadSoundWithLoopPart(const char* introPath, const char* loopPath);
int LoadSoundWithLoopPartFromMemory(const void* introData, size_t introSize, const void* loopData, size_t loopSize);
int SetSoundLoopPosition(long long sample, int handle);  // a normal sound becomes a stream sound
int PrepareStreamSound(int handle);
int UpdateStreamSound(int handle);  // -1 when the play cursor has overtaken the written data

// ---------------------------------------------------------------------------
// Music
// ---------------------------------------------------------------------------
// Music is standard MIDI files (or RIFF "RMID" files holding one), played by
// a General MIDI synthesizer into the sound output, one piece at a time. The
// SoundFont is the file the environment variable QV_SOUNDFONT names, else the
// system's General MIDI set. Play types as for sounds: 0 returns when the
// piece has ended, 1 plays in the background, 3 loops until stopped.
// Resources are those registered with RegisterSoundResource.
int LoadMusicMem(const char* path);                      // handle or -1
int LoadMusicFromMemory(const void* data, size_t size);  // the data are copied
int LoadMusicFromResource(const char* name, const char* type);
int PlayMusicHandle(int handle, int playType);
int StopMusicHandle(int handle);
int IsMusicHandlePlaying(int handle);                    // 1 or 0
long long GetMusicHandlePosition(int handle);            // milliseconds since it started
int DeleteMusic(int handle);
int DeleteAllMusic();

// The current music: each call replaces the one before. A file that is not
// MIDI plays as a stream sound instead (from memory: as a sound).
int PlayMusic(const char* path, int playType);
int PlayMusicFromMemory(const void* data, size_t size, int playType);
int PlayMusicFromResource(const char* name, const char* type, int playType);
int StopMusic();
int IsMusicPlaying();
int SetMusicVolume(int volume);                          // 0-255
long long GetMusicPlayTime();                            // milliseconds; -1 without a current music

// ---------------------------------------------------------------------------
// Files and archives
// ---------------------------------------------------------------------------

int SetArchiveUse(int flag);              // 0 reads from disk only; a program's own table stays
int SetArchiveExtension(const char* extension);  // up to 63 characters; empty or longer: "QVA"
// The folder "data" may ship as one archive file beside it, "data.qva" (or
// with the extension set above). Paths under the folder are then read from
// the archive alone. Engine start clears the extension and the key string,
// so set them after InitEngine.
// The text an archive was scrambled with (qvarc pack --key), up to 12
// characters, longer texts are cut; null or "" reads archives packed without
// one. Scrambling hides the data from a casual look; it is no encryption.
int SetArchiveKeyString(const char* keyString);
// Reads the whole archive file (extension included) into memory, so that its
// files are served from there. -1 when it cannot be opened. With async the
// call returns at once; IsArchiveLoaded tells when the load is done.
int LoadArchiveToMemory(const char* archivePath, int async);

int IsArchiveLoaded(const char* archivePath);   // 1 open with no load pending, else 0
// Drops the reference LoadArchiveToMemory took, then closes every archive no
// open file or find uses.
int CloseArchiveFile(const char* archivePath);

// ---------------------------------------------------------------------------
// File access: data files, streams, file lists
// ---------------------------------------------------------------------------
// Paths are code page 932 texts with '\' or '/' between names; on disk they
// name UTF-8 files, found ignoring ASCII case when the exact name is missing.
// A data-file handle is a nonzero 32-bit value; 0 reports failure. Origins of
// a seek: 0 start, 1 current position, 2 end.

struct FileInfo {
    char name[260];          // without its folder
    int directory;           // 1 for a folder
    uint32_t sizeLow, sizeHigh;
    DateTime created;        // local time
    DateTime written;
};

// The twelve operations behind every data-file call, replaceable as a whole.
struct FileOperations {
    uint32_t (*open)(const char* path, int readAhead, int reserved, int async);  // 0 on failure
    int (*close)(uint32_t file);
    long long (*tell)(uint32_t file);
    int (*seek)(uint32_t file, long long offset, int origin);             // 0, -1 on failure
    size_t (*read)(void* buffer, size_t size, size_t count, uint32_t file);  // whole elements
    int (*isAtEnd)(uint32_t file);                 // -1 after a read met the end, else 0
    int (*isReady)(uint32_t file);                 // 1 when no asynchronous read is pending
    int (*setCurrentDirectory)(const char* path);  // 0, -1 on failure
    int (*getCurrentDirectory)(char* buffer);      // buffer of 260 bytes
    int (*findFirst)(const char* pattern, FileInfo* info);  // find handle, -1 when nothing matches
    int (*findNext)(int find, FileInfo* info);     // 0, -1 when no more
    int (*findClose)(int find);
};

// A stream: what decoders read through, over a data file or a memory block.
// A file stream's value is the data-file handle carried in the pointer.
struct StreamOperations {
    long long (*tell)(void* stream);
    int (*seek)(void* stream, long long offset, int origin);
    size_t (*read)(void* buffer, size_t size, size_t count, void* stream);
    int (*isAtEnd)(void* stream);
    int (*isReady)(void* stream);
    int (*close)(void* stream);
};

int SetFileOperations(const FileOperations* operations);  // null: the standard set; -1 for a table with holes
const StreamOperations* GetFileStreamOps();      // over data files, through the table above
const StreamOperations* GetMemoryStreamOps();    // over a block in memory; seeks stop at its ends

uint32_t OpenDataFile(const char* path, int async);   // async: reads return at once, poll IsDataFileReady
int CloseDataFile(uint32_t file);                     // -1 for a handle that is not open
long long GetDataFilePosition(uint32_t file);         // bytes from the start; -1 invalid
int SetDataFilePosition(uint32_t file, long long offset, int origin);  // -1: bad origin, or before 0 on disk
int IsDataFileAtEnd(uint32_t file);                   // -1 once a read met the end (or invalid), else 0
int IsDataFileReady(uint32_t file);                   // 1 no asynchronous read pending, 0 one is; -1 invalid
size_t ReadDataFile(void* buffer, size_t size, uint32_t file);  // disk file: 1 when all size bytes were read
int ReadDataFileByte(uint32_t file);                            // 0-255, -1 at the end
// A line ended by CR LF (or a zero byte), without its end; -1 at the end.
int ReadDataFileLine(char* buffer, int bufferSize, uint32_t file);
// Formatted reading like scanf: c d u i x f g e s [set], prefixes h l L I;
// white space is space, CR and LF. Conversions stored, -1 at the end.
int ScanDataFile(uint32_t file, const char* format, ...);

int IsDataFilePositionAtEnd(uint32_t file);                     // 1 at the end, else 0; -1 invalid
long long GetDataFileSize(const char* path);                    // -1 when it cannot be opened
// The file's size (0 when it cannot be opened); the bytes are read only when
// bufferSize holds them all, so a call with bufferSize 0 only measures.
long long LoadWholeDataFile(const char* path, void* buffer, long long bufferSize);

int SetCurrentDataDirectory(const char* path);        // -1 when the folder cannot be entered
int GetCurrentDataDirectory(char* buffer);            // buffer of 260 bytes
// Wildcards '?' and '*'; ASCII letters match either case. The first call
// gives a find handle (-1 when nothing matches), the next 0 (-1 when no more
// match), the close 0 (-1 for an invalid find).
int FindFirstDataFile(const char* pattern, FileInfo* info);
int FindNextDataFile(int find, FileInfo* info);
int CloseDataFileFind(int find);

int CreateFileList(const char* pattern);              // list, -1 when nothing matches
int GetFileListCount(int list);                       // its entries; -1 for an invalid list
int GetFileListEntry(int index, FileInfo* out, int list);  // index 0 ... count - 1; -1 outside or invalid
int DeleteFileList(int list);                         // -1 for an invalid list

// A new empty file in the temporary folder, open for writing: its file
// descriptor, -1 on failure. The name (260 bytes) goes to nameBuffer if given.
int CreateTempDataFile(char* nameBuffer);

// ---------------------------------------------------------------------------
// Image decoding, soft images and device-independent bitmaps
// ---------------------------------------------------------------------------
// Pictures decode from BMP, JPEG, PNG, TGA, DDS and the engine's raw "BGRA"
// format. A program may add up to ten decoders of its own: they are tried
// before the built-in ones, in the order of their slots, each after the
// stream has been rewound and the image zero-filled. A decoder returns 0 when
// it filled the image (its pixels from AllocateMemory), anything else when
// the data is not its format or is damaged.
typedef int (*ImageDecoder)(const StreamOperations* ops, void* stream, BaseImage* image);
int AddImageDecoder(ImageDecoder decoder);     // -1 when added already or all ten slots are taken
int RemoveImageDecoder(ImageDecoder decoder);  // -1 when it was not added

int ReleaseBaseImage(BaseImage* image);        // frees the pixels and zero-fills the record
int MirrorBaseImage(BaseImage* image);         // reverses every row in place; -1 for an empty image
// The pixel as 0xAARRGGBB, each channel shifted to 8 bits, alpha only when
// the format has it; an 8-bit image gives its palette entry's colour. 0 when
// the image has no pixels or the point lies outside it.
uint32_t GetBaseImagePixel(const BaseImage* image, int x, int y);

// Soft images: pictures in memory whose pixels the program reads and writes.
int CreateSoftImage(int width, int height);          // 32-bit: alpha 24-31, red 16-23, green 8-15, blue 0-7
int CreateXRGB8SoftImage(int width, int height);     // 32-bit, the top byte unused
int CreateRGB8SoftImage(int width, int height);      // 24-bit blue, green, red; rows padded to 4 bytes
int CreatePalette8SoftImage(int width, int height);  // 8-bit, a fixed 3:3:2 palette; rows padded to 4 bytes
int LoadSoftImage(const char* fileName);
int LoadSoftImageFromMemory(const void* data, int size);
int DiscardSoftImage(int softImage);
int DiscardAllSoftImages();
int GetSoftImageSize(int softImage, int* width, int* height);
int GetSoftImagePaletteEntry(int softImage, int index, int* red, int* green, int* blue, int* alpha);
int SetSoftImagePaletteEntry(int softImage, int index, int red, int green, int blue, int alpha);
// The pixel's raw value (1-4 bytes); -1 outside the image, and also for a
// 32-bit pixel whose bits are all set.
int ReadSoftImagePixelRaw(int softImage, int x, int y);

int WriteSoftImagePixelRaw(int softImage, int x, int y, uint32_t value);  // -1 outside, nothing written
// Pixels as channels of 0-255: a channel the format lacks reads 0 and is not
// written; an 8-bit image takes its nearest palette entry. -1 outside the
// image or for an invalid handle. FillSoftImage sets every pixel.
int ReadSoftImagePixel(int softImage, int x, int y, int* red, int* green, int* blue, int* alpha);
int WriteSoftImagePixel(int softImage, int x, int y, int red, int green, int blue, int alpha);
int FillSoftImage(int softImage, int red, int green, int blue, int alpha);
// Copies a rectangle, clipped to both images, converting the pixels.
int BltSoftImage(int srcX, int srcY, int width, int height, int srcSoftImage, int dstX, int dstY,
                 int dstSoftImage);

// On the back buffer the pixels are copied as they are (converted, clipped to
// the screen, not blended); on any other target drawn as a graphic, opaque.
int DrawSoftImage(int x, int y, int softImage);

// A device-independent bitmap: rows of ((width × bitCount + 31) / 32) × 4
// bytes, the bottom row first unless the height is negative.
struct DibHeader {
    int32_t width;
    int32_t height;
    uint16_t bitCount;        // 1, 4, 8, 16, 24 or 32
    uint32_t compression;     // 0 plain; 1 RLE8, 2 RLE4; 3 bit fields (16 and 32 bits, masks below)
    uint32_t imageSize;       // bytes of pixel data: run-length data is read up to this size only
    uint32_t colorsUsed;      // palette entries of a 1-8 bit bitmap; 0: all 2^bitCount
    uint32_t masks[3];        // red, green, blue with bit fields
    uint8_t palette[256][4];  // blue, green, red, unused
};

// A bitmap with its own copy of the pixels, in one block.
struct DibBitmap {
    DibHeader header;
    unsigned char* pixels;
};

// Plain pixels only (no run-length coding); null on failure.
DibBitmap* CreateDIBGraph(const DibHeader* header, const void* pixels, int mirror);

int DeleteDIBGraph(DibBitmap* bitmap);          // frees what CreateDIBGraph made; -1 for null
// 16- and 24-bit bitmaps keep their format; every other, run-length coded
// ones too, becomes 24-bit.
// Rows come out top first, padded to 4 bytes.
int ConvertDIBToBaseImage(const DibHeader* header, const void* pixels, BaseImage* image);
// A top-down bitmap (negative height), rows padded to 4 bytes: an 8-bit image
// keeps its palette, every other becomes 24-bit. *pixels comes from
// AllocateMemory; the caller frees it with FreeMemory.
int ConvertBaseImageToDIB(const BaseImage* image, DibHeader* header, unsigned char** pixels);

// ---------------------------------------------------------------------------
// Saving images and recording the screen
// ---------------------------------------------------------------------------
// Files are written under a temporary name and take their own name only when
// complete: a failure (-1, with a log line) never leaves part of a file. BMP
// files are 24-bit (8-bit with a palette for 8-bit images), PNG files 8-bit
// RGB; quality 0-100, PNG level 0-9.
int SaveBaseImageToBmp(const char* fileName, const BaseImage* image);
int SaveBaseImageToJpeg(const char* fileName, const BaseImage* image, int quality);
int SaveBaseImageToPng(const char* fileName, const BaseImage* image, int level);
int SaveSoftImageToBmp(const char* fileName, int softImage);
int SaveSoftImageToJpeg(const char* fileName, int softImage, int quality);
int SaveSoftImageToPng(const char* fileName, int softImage, int level);
// A rectangle of the draw target (x2, y2 exclusive, clipped to the draw
// area): kind 0 BMP, 1 JPEG, 2 PNG. The JPEG option is not used.
int SaveScreenRect(int x1, int y1, int x2, int y2, const char* fileName, int kind, int jpegQuality, int jpegOption,
                   int pngLevel);
int SaveScreenRectToBmp(int x1, int y1, int x2, int y2, const char* fileName);
int SaveScreenRectToJpeg(int x1, int y1, int x2, int y2, const char* fileName, int quality, int option);
int SaveScreenRectToPng(int x1, int y1, int x2, int y2, const char* fileName, int level);
// Screen recording into the folder (made if missing): every skip-th call of
// CaptureScreenFrame, once per frame, saves the screen scaled by scale, and
// the sounds played meanwhile are recorded (sounds loaded in sound capture
// mode, SetSoundCaptureMode). The rate is the divisor of 44100 nearest to
// fps. EndScreenCapture joins frames and sound into "folder/folder.avi", an
// uncompressed AVI file. -1 while one runs (start) or none runs (frame, end).
int StartScreenCapture(const char* folder, double scale, int skip, int fps);
int CaptureScreenFrame();
int EndScreenCapture();

// ---------------------------------------------------------------------------
// Network
// ---------------------------------------------------------------------------
// TCP connections through network handles. By default a connection is
// framed: what the program sends goes out as messages with a 4-byte
// little-endian length prefix (bytes sent while the connection is busy join
// one message), and the receiving side counts only the bytes of whole
// messages. A raw connection passes bytes straight to the socket. One
// listening socket at a time; accepted connections show up through
// TakeNewConnection, lost ones through TakeLostConnection. Sockets are
// served by every network call and every PumpMessages.

struct IPv4Address {
    unsigned char bytes[4];  // network order: 127.0.0.1 is {127, 0, 0, 1}
};

int ConnectNetWork(IPv4Address address, int port);   // port -1: 10001; handle or -1
int CloseNetWork(int handle);                        // framed: waits up to 1 s for bytes under way; -1 invalid
int StartListenNetWork(int port);                    // port -1: 10001; -1 when one is listening
int StopListenNetWork();                             // -1 when none is listening
int TakeNewConnection();                             // handle, -1 when none is new
int TakeLostConnection();                            // handle, -1 when none was lost
int GetNetWorkAcceptState(int handle);               // 1 connected, 0 not, -1 invalid
int NetWorkSend(int handle, const void* data, int size);   // framed 0, raw the bytes sent; -1
int NetWorkRecv(int handle, void* buffer, int size);       // framed 0 when size bytes were there; raw the bytes
int NetWorkRecvToPeek(int handle, void* buffer, int size); // as NetWorkRecv, the bytes stay
int NetWorkRecvBufferClear(int handle);              // drops what has arrived; -1 invalid
// A line up to its line feed (which is removed, not copied); buffer holds
// 255 bytes. -1 when no whole line of at most 254 bytes has arrived.
int ReceiveNetLine(int handle, char* buffer);

int GetNetWorkDataLength(int handle);                // framed: bytes of whole messages; raw: 1 or 0
int GetNetWorkSendDataLength(int handle);            // framed: bytes waiting to go; raw: 0
int GetNetWorkIP(int handle, IPv4Address* address);  // -2: the peer has only an IPv6 address
// 0 found, -1 not found, -2 the name has no IPv4 address.
int LookUpHostAddress(const char* hostName, IPv4Address* address);
// IPv6 for peers and names that have no IPv4 address. An IPv4 address is
// written as ::ffff:a.b.c.d and connects over IPv4; the listening socket
// takes peers of both kinds.
struct IPv6Address {
    unsigned char bytes[16];  // network order
};
int ConnectNetWorkV6(IPv6Address address, int port);  // as ConnectNetWork
int GetNetWorkIPv6(int handle, IPv6Address* address);
// 0 found (an IPv4 address first, as ::ffff:a.b.c.d), -1 not found.
int LookUpHostAddressV6(const char* hostName, IPv6Address* address);

int GetLocalIPAddress(IPv4Address* address);         // the machine's own address on its network
int SetConnectWait(int milliseconds);                // 0: 2000
int SetNetWorkFraming(int flag);                     // for connections made from now on; 1 by default
int GetNetWorkFraming();                             // 1 framed, 0 raw
int SetNetWorkAutoClose(int flag);                   // lost connections closed once reported; 1 by default
int GetNetWorkAutoClose();                           // 1 on, 0 off
// The largest message a framed connection accepts, and the most either of
// its rings holds (64 MiB by default). A peer announcing a larger message
// loses its connection.
int SetNetWorkMessageLimit(int bytes);

// ---------------------------------------------------------------------------
// HTTP requests and downloads
// ---------------------------------------------------------------------------
// Up to 100 requests run at once over http or https, advancing whenever the
// message pump runs (or a status is asked for); a request is a number 0-99.
// URLs are code page 932 texts, "http://host[:port]/path", encoded as the
// engine sends them (space '+', other bytes %XX). Status: -1 running, 0
// finished, 2 failed; detail of a failure: 0 another answer than 200 or 404,
// 1 404, 2 the body could not be stored, 3 the connection was lost.

// saveToFile 1 writes the body to the file named by the URL's last component
// ("index.htm" for a path ending in '/') in the current folder; it appears
// under that name only once complete. Otherwise *body receives a block from
// AllocateMemory (free it with FreeMemory), null until then and after a
// failure. parameters: "name=value" texts up to a null entry, sent as a POST.
// The request's number; -1 (with a log line) for a bad URL, no body pointer
// without saveToFile, a host that cannot be reached, or 100 requests running.
int HttpGet(const char* url, int saveToFile, void** body, const char* const* parameters);

int HttpHead(const char* url);                  // learns the content length only
int GetHttpStatus(int request);                 // -1 running (or a number not in use), 0 finished, 2 failed
int GetHttpDetail(int request);                 // -1 until a failure (and for a number not in use)
long long GetHttpContentLength(int request);    // -1 until the answer gives it
long long GetHttpReceived(int request);         // body bytes so far
int ReleaseHttpRequest(int request);            // a running request is abandoned
int ReleaseAllHttpRequests();                   // every request, as ReleaseHttpRequest; 0

// The proxy every request goes through while on. host (at most 39
// characters) and port (-1: 80) are kept; a null host keeps the current ones.
int SetProxy(int on, const char* host, int port);
int GetProxy(int* on, char* host, int* port);   // host: 40 bytes
// Takes the proxy's host and port from the environment (http_proxy, else
// https_proxy) without switching it on; -1 when there is none.
int LoadSystemProxy();

// Blocks until the download ends, drawing its progress on the screen: to the
// URL's file when body is null, else into *body as HttpGet does. 0 or -1.
int DownloadWithProgress(const char* url, void** body);

// ---------------------------------------------------------------------------
// Movies
// ---------------------------------------------------------------------------
// Ogg Theora files play through the engine's own player, which decodes ahead
// on a thread of its own and plays the file's Vorbis sound track as a stream
// sound; the frame follows the sound's position, or the clock when there is
// none. Up to 100 movies. A graphic loaded from a movie file
// (LoadGraphFromFile) shows the movie's current frame whenever it is drawn.
// Play types as for sounds: 1 background, 3 loop (0 is taken as 1).
int OpenMovie(const char* path, int* width, int* height, int overlay);  // handle or -1
int DiscardMovie(int handle);
int StartMovie(int handle, int playType, int resume);  // playType -1 keeps the current one
int HaltMovie(int handle, int keep);                   // keep: StartMovie with resume restarts it
int IsMoviePlaying(int handle);                        // 1 playing, 0 not
int JumpMovieToFrame(int handle, int frame);
int StepMovieFrames(int handle, int count);            // -1 while playing
long long GetMovieFrameDuration(int handle);           // microseconds
int CountMovieFrames(int handle);
int SetMovieSoundVolume(int handle, int volume);       // 0-10000
int SetMovieDefaultFlag(int flag);                     // copied into movies opened later; returns 1

// The same calls on the movie a graphic loaded from a movie file shows: 0
// (nothing done) for a graphic without a movie, -1 for an invalid graphic.
int StartGraphMovie(int graph, int playType, int resume);
int HaltGraphMovie(int graph, int keep);
int IsGraphMoviePlaying(int graph);
int JumpGraphMovieToFrame(int graph, int frame);
int StepGraphMovieFrames(int graph, int count);
long long GetGraphMovieFrameDuration(int graph);
int CountGraphMovieFrames(int graph);
int SetGraphMovieSoundVolume(int graph, int volume);

#endif  // QVLIB_H
