// The platform seam: the services the engine needs from the system, each a
// small interface of our own. The real implementations live in platform/sdl/,
// the in-memory ones for tests and headless runs in platform/headless/.
// Nothing outside those two folders includes the header of a window, display,
// font or sound library. POSIX (files, folders, iconv) is the portable base
// that any module may use directly, as the file layer, the log and the text
// conversion do; the image decoders wrap libpng and libjpeg themselves.
#pragma once

#include <cstddef>
#include <cstdint>

struct DateTime;

namespace qv {

// Millisecond clock, high-resolution counter, sleeping, local time.
class ClockService {
public:
    virtual ~ClockService() = default;
    virtual uint32_t Milliseconds() = 0;      // wraps after about 49.7 days
    virtual uint64_t CounterFrequency() = 0;  // counts per second; 0 when there is no counter
    virtual uint64_t CounterTicks() = 0;
    virtual void Sleep(uint32_t ms) = 0;
    virtual void LocalTime(DateTime& out) = 0;
    virtual uint32_t TimerMinPeriod() = 0;    // the finest period the millisecond clock has
};

struct OsVersion {
    char name[160];       // shown in the log, e.g. "Linux 6.1.0-18-amd64"
    int build;
    char service[200];
    // Which platform family the system belongs to, for the version-code table.
    enum Family { kOther, kWin16, kWin95, kWinNT } family;
    int major, minor;
};

struct MemoryStatus {
    uint64_t totalBytes;
    uint64_t freeBytes;
};

struct CpuInfo {
    bool hasCpuid;
    bool mmx, sse, sse2;
    bool hasCycleCounter;
    char vendor[13];
    char brand[49];     // empty when the processor has no brand string
};

// Operating system, memory, processor and the debugger's output channel.
class SystemService {
public:
    virtual ~SystemService() = default;
    virtual void ReadOsVersion(OsVersion& out) = 0;
    virtual void ReadMemoryStatus(MemoryStatus& out) = 0;
    virtual void ReadCpu(CpuInfo& out) = 0;
    virtual uint64_t CycleCount() = 0;
    // Text (code page 932) meant for an attached debugger.
    virtual void DebugOutput(const char* text, size_t length) = 0;
};

struct DesktopMode {
    int width;
    int height;
    int bitsPerPixel;   // bytes per pixel × 8: an X11 32-bit desktop is 32
    int refreshRate = 0;  // vertical blanks per second; 0 when the display does not say
};

struct WindowDesc {
    const char* title;  // code page 932
    int x, y;
    int width, height;  // client size
    bool fullScreen;
    bool hidden;
    bool resizable;
    bool borderless;    // no caption or frame
    bool utility;       // a tool window: no task-bar entry
    bool topMost;
};

// Messages the window system delivers to the engine's window procedure.
enum class MessageKind {
    kNone,
    kActivate,     // param: 1 active, 0 inactive
    kClose,        // the user asked to close the window
    kDestroy,
    kQuit,
    kPaint,
    kKeyDown,      // param: the engine's key code (0-255)
    kKeyUp,
    kMouseMove,    // x, y: cursor position in the client area, in window pixels
    kButtonDown,   // param: button bit (0 left, 1 right, 2 middle, 3-7 further buttons)
    kButtonUp,
    kWheel,        // param: +1 a notch away from the user, -1 towards
    kText,         // text: one character in code page 932
    kDisplayChange, // the desktop's mode changed: Desktop() tells the new one
    kResized,      // x, y: the new client size after the user dragged the frame
    kMoved,        // x, y: the client area's new top-left on the desktop
    kDeviceLost,   // the display lost the pixels it held for the program
    kJoypadsChanged, // a game controller was plugged in or pulled out
};

struct Message {
    MessageKind kind;
    int param = 0;
    int x = 0;
    int y = 0;
    char text[4] = {};
};

// A frame of the screen as the software renderer holds it.
struct ScreenFrame {
    const void* pixels;
    int pitch;          // bytes from one row to the next
    int width, height;
    int bitsPerPixel;   // 16: 5:6:5; 32: 8:8:8 with the top byte unused
};

enum class PresentKind {
    kFrame,          // the program finished a frame: shown at the display's vertical blank
    kFrameNoWait,    // the same without waiting for the blank
    kWindowUpdate,   // drawing on the front screen: the window catches up at once, no frame passes
};

// The display connection and the one main window.
class WindowService {
public:
    virtual ~WindowService() = default;
    // Connect to the display; false when there is none.
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual DesktopMode Desktop() = 0;
    // False when another instance with the same name holds the instance lock.
    virtual bool AcquireInstanceLock(const char* name) = 0;
    virtual void ReleaseInstanceLock() = 0;
    virtual bool Create(const WindowDesc& desc) = 0;
    virtual void Destroy() = 0;
    virtual bool Exists() = 0;
    virtual void SetTitle(const char* title) = 0;
    virtual void Show(bool visible) = 0;
    virtual void Raise(bool topMost) = 0;
    virtual void EnableScreenSaver(bool enable) = 0;
    virtual void EnableTextInput(bool enable) = 0;
    virtual void ShowCursor(bool visible) = 0;
    // Takes the next message from the window system, if any.
    virtual bool PollMessage(Message& out) = 0;
    // The client area's size and place on the desktop.
    virtual void SetClientBounds(int x, int y, int width, int height) = 0;
    virtual void SetFullScreen(bool fullScreen, int width, int height) = 0;
    // The mode a full screen shows the program's screen in. Full screen keeps
    // the desktop's mode and scales the picture, so only a mode the display
    // cannot show at all is refused (false).
    virtual bool SetDisplayMode(int width, int height, int bitsPerPixel, int refreshRate) = 0;
    virtual void SetResizable(bool resizable) = 0;
    virtual void SetIcon(const uint32_t* argb, int width, int height) = 0;
    // Moves the cursor to a point of the client area (window pixels).
    virtual void WarpCursor(int x, int y) = 0;
    // Shows the frame in the client area, scaled to it; full screen keeps the
    // frame's aspect with black bars. A finished frame is counted (the
    // headless platform's clock moves one 60th of a second with it).
    virtual bool PresentFrame(const ScreenFrame& frame, PresentKind kind) = 0;
    // Opens the display device for drawing; software selects the software renderer's output.
    virtual bool OpenDisplay(bool software) = 0;
    virtual void CloseDisplay() = 0;
};

// A face opened at one size: the cell metrics text is laid out with.
struct FontMetrics {
    int height;        // the cell: ascent + descent, in pixels
    int ascent;        // from the cell's top row down to the baseline
    int maxCharWidth;  // the widest advance of the face
    bool substituted;  // the named face was not found: another stands in
};

struct FontRequest {
    const char* face;  // code page 932; null or empty: the engine's default face
    int height;        // the full cell height in pixels
    int weight;        // 0-1000; above 550 the face is drawn bold
    bool italic;
    int charSet;       // 1 default, 128 Shift-JIS, 129 Hangul: how codes are read
};

enum class GlyphDepth {
    kMono,    // one bit per pixel, most significant bit first, 1 = ink
    kGray17,  // one byte per pixel, coverage 0-16
};

struct GlyphImage {
    int width, height;     // the black box; 0 × 0 for a glyph with no ink
    int pitch;             // bytes from one row to the next
    int originX;           // from the pen to the box's left column
    int originTop;         // from the baseline up to the box's top row
    int advance;           // the pen's step in pixels
    const uint8_t* bits;   // owned by the service, valid until its next call
};

// Faces, their metrics and their glyphs as bitmaps. The same source serves
// every platform, so text looks the same in a window and in a headless run.
class GlyphService {
public:
    virtual ~GlyphService() = default;
    // A face at a size; -1 when no face at all can be opened.
    virtual int OpenFont(const FontRequest& request, FontMetrics* metrics) = 0;
    virtual void CloseFont(int font) = 0;
    // code: a single byte, or lead byte << 8 | trail byte, in the font's
    // character set. A code the face has no glyph for gives the face's
    // missing-glyph shape; false only when the face cannot render at all.
    virtual bool RenderGlyph(int font, uint32_t code, GlyphDepth depth, GlyphImage* out) = 0;
    // Calls visit with each face name the system knows, in code page 932,
    // once per name; japaneseOnly keeps outline faces that cover Japanese.
    // Stops when visit returns false.
    virtual void ListFaces(bool japaneseOnly, bool (*visit)(const char* name, void* context), void* context) = 0;
};

// Fills frames of 16-bit stereo output at the device's rate (interleaved
// left, right). Runs on the device's thread on a real device.
using AudioMixFunction = void (*)(int16_t* out, int frames, void* context);

// The sound output: one device at 44100 Hz, 16-bit stereo, pulling mixed
// frames through the mix function.
class AudioService {
public:
    virtual ~AudioService() = default;
    static constexpr int kRate = 44100;
    // Starts output; false when there is no device (the engine goes on silent).
    virtual bool Open(AudioMixFunction mix, void* context) = 0;
    virtual void Close() = 0;
    // Held while the mixer's state changes: the device's thread mixes under it.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Frames the listener has heard since Open, extrapolated within the chunk
    // being played so that positions move smoothly.
    virtual uint64_t PlayedFrames() = 0;
    // A device without a thread of its own mixes up to the clock now; a real
    // device does nothing.
    virtual void CatchUp() = 0;
    // The device's name for the log, in code page 932.
    virtual const char* DeviceName() = 0;
};

// A game controller's state as the controller interface reports it.
struct JoypadReading {
    // Main stick X and Y, second stick X and Y (the Z and Z rotation axes);
    // -32768 left or up ... 32767 right or down.
    int16_t axes[4];
    bool hasZAndR;       // the device has the second stick's two axes
    uint32_t buttons;    // bit i: button i + 1 held
    int hats[4];         // hundredths of a degree clockwise from up; -1 centred or absent
};

// Game controllers: the attached devices, their state and their rumble
// motors. A device is named by an id that stays the same while it stays
// plugged in; plugging in and pulling out arrive as kJoypadsChanged messages.
class JoypadService {
public:
    virtual ~JoypadService() = default;
    // Starts the controller service; false when the system has none.
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    // The devices attached now, in the order they were found.
    virtual int DeviceCount() = 0;
    virtual int DeviceId(int index) = 0;  // -1 for an index out of range
    virtual bool Open(int id) = 0;
    virtual void Close(int id) = 0;
    virtual bool IsOpenAndAttached(int id) = 0;
    // The newest state; false when the device is gone.
    virtual bool Read(int id, JoypadReading& out) = 0;
    // Instance and product names in code page 932, each cut to size - 1 bytes.
    virtual void Names(int id, char* instance, char* product, size_t size) = 0;
    // Runs the low and high frequency motors (0-65535) until told
    // otherwise; false when the device has no motors.
    virtual bool Rumble(int id, uint16_t low, uint16_t high) = 0;
};

// The General MIDI synthesizer music plays through. It has no output of its
// own: the mixer renders it into the sound output's frames (44100 Hz,
// 16-bit stereo), so whatever hears the mix hears the music, and a piece
// keeps time by the frames rendered. One piece plays at a time. Start and End
// run while the mixer does not render it; every other call is made under
// the mixer's lock.
class MidiSynthService {
public:
    virtual ~MidiSynthService() = default;
    // Loads the General MIDI SoundFont; false when none can be loaded.
    virtual bool Start() = 0;
    virtual void End() = 0;
    // Starts a standard MIDI file (copied) from its beginning, in place of
    // the piece before; loop repeats it without a gap until it is stopped.
    // False when the synthesizer refuses it.
    virtual bool Play(const void* midi, size_t size, bool loop) = 0;
    // Drops the piece. silence: every voice stops at once; otherwise the
    // notes still sounding are released and ring out.
    virtual void Stop(bool silence) = 0;
    // A piece is there and has not yet played its last event.
    virtual bool Playing() = 0;
    // Frames rendered of the piece since it started, kept after it stops.
    virtual uint64_t FramesPlayed() = 0;
    // A factor on the synthesizer's own level: 1 leaves it as it is.
    virtual void SetGain(float gain) = 0;
    // Writes frames of stereo output; false, leaving out alone, when
    // nothing sounds.
    virtual bool Render(int16_t* out, int frames) = 0;
};

struct Platform {
    const char* name;
    ClockService* clock;
    SystemService* system;
    WindowService* window;
    GlyphService* glyphs;
    AudioService* audio;
    JoypadService* joypads = nullptr;
    MidiSynthService* midi = nullptr;
};

// The platform in use: chosen on first use, headless when QV_PLATFORM=headless.
Platform& GetPlatform();
// Installs a platform directly (tests); null goes back to choosing by environment.
void InstallPlatform(Platform* platform);
bool IsHeadless();

Platform& SdlPlatform();
Platform& HeadlessPlatform();
// FreeType and fontconfig: the glyph source of every platform.
GlyphService& FreeTypeGlyphs();
// FluidSynth: the music synthesizer of every platform, deterministic, so a
// headless run hears what a desktop does.
MidiSynthService& FluidSynthMidi();

}  // namespace qv
