// The headless platform: everything in memory, nothing on screen. Its clock
// moves only when the program sleeps or presents, so runs are fast and
// repeatable; presented frames can be kept as PNG files.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QvLib.h"
#include "platform/frame_capture.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_audio.h"
#include "platform/headless/headless_joypads.h"
#include "platform/sdl/sdl_joypads.h"
#include "platform/key_names.h"

namespace qv::headless {

namespace {

// The debugger channel keeps the newest text only, so that a long run (a
// fuzzing or replay session) does not grow without bound. Trimming waits
// until twice that much has piled up, so each byte is moved about once.
constexpr size_t kDebugTail = 64 * 1024;

// Keeps the last tail bytes. For example, 70000 bytes with a tail of 65536 drop the first 4464.
void TrimToTail(std::string& text, size_t tail) {
    if (text.size() > tail) text.erase(0, text.size() - tail);
}

struct State {
    // Virtual time. It moves only through Sleep, presented frames and the test setters, never by
    // itself.
    uint32_t milliseconds = kStartMilliseconds;
    // The number of CounterTicks calls so far, added to the counter so that each read is larger
    // than the last.
    uint64_t counterReads = 0;
    DesktopMode desktop{1920, 1080, 16, 60};
    bool displayAvailable = true;
    bool windowCreationFails = false;
    bool otherInstanceRunning = false;
    bool instanceLockHeld = false;
    // Counts of display opens that still have to fail, used up one per OpenDisplay call.
    int hardwareOpenFailures = 0;
    int softwareOpenFailures = 0;
    bool started = false;
    bool windowExists = false;
    std::string title;
    WindowDesc desc{};
    std::deque<Message> messages;
    std::string debugOutput;
    struct Scheduled {
        int frame;
        Message message;
        PadEvent pad;  // a pad line: applied to the pad, no message of its own
    };
    // Kept sorted by frame, with events of the same frame in the order they were scheduled;
    // PollMessage takes from the front.
    std::vector<Scheduled> script;  // in frame order
    // Set after the script and capture settings are read from the environment, so a later Start
    // does not load them again.
    bool scriptRead = false;
    int frame = 0;
    bool paused = false;            // the window was told it lost the focus
    // Set by Sleep while paused; lets PollMessage release one scripted event without a frame being
    // presented.
    bool sleptWhilePaused = false;
    bool fullScreen = false;
    bool resizable = false;
    int iconWidth = 0;
    int cursorX = 0, cursorY = 0;
    // The last frame the window was shown, rows packed.
    std::vector<uint8_t> shown;
    // The size and depth of shown; shownBits is 16 or 32 once a frame has been kept.
    int shownWidth = 0, shownHeight = 0, shownBits = 0;
    int windowUpdates = 0;
    FrameCapture capture;
    std::vector<DesktopMode> refusedModes;
    std::vector<int> refusedRefreshRates;
};

State& S() {
    static State state;
    return state;
}

class Clock final : public ClockService {
public:
    uint32_t Milliseconds() override { return S().milliseconds; }
    // A counter of a microsecond that also ticks once per read, so that a
    // loop polling it without sleeping still sees it move.
    uint64_t CounterFrequency() override { return 1000000; }
    // At 5 ms, after the 3rd read this gives 5003 ticks; a later sleep of 1 ms adds 1000 more.
    uint64_t CounterTicks() override { return uint64_t(S().milliseconds) * 1000 + ++S().counterReads; }
    // Sleeping is how time passes here: the clock jumps by ms at once, with no real wait.
    void Sleep(uint32_t ms) override {
        S().milliseconds += ms;
        if (S().paused) S().sleptWhilePaused = true;
    }
    // A fixed local time, so that anything stamped with it repeats from run to run.
    void LocalTime(DateTime& out) override { out = DateTime{2026, 12, 14, 9, 5, 7}; }
    uint32_t TimerMinPeriod() override { return 1; }
};

class System final : public SystemService {
public:
    void ReadOsVersion(OsVersion& out) override {
        out = OsVersion{};
        std::strcpy(out.name, "Headless 1.0");
        out.build = 1;
        std::strcpy(out.service, "virtual");
        out.family = OsVersion::kOther;
    }
    void ReadMemoryStatus(MemoryStatus& out) override {
        out.totalBytes = uint64_t(8192) << 20;
        out.freeBytes = uint64_t(4096) << 20;
    }
    void ReadCpu(CpuInfo& out) override {
        out = CpuInfo{};
        out.hasCpuid = true;
        out.mmx = out.sse = out.sse2 = true;
        out.hasCycleCounter = true;
        std::strcpy(out.vendor, "HeadlessCPU ");
        std::strcpy(out.brand, "Virtual Processor");
    }
    // A 3 GHz cycle counter that follows the virtual clock.
    uint64_t CycleCount() override { return uint64_t(S().milliseconds) * 3000000; }
    void DebugOutput(const char* text, size_t length) override {
        std::string& kept = S().debugOutput;
        // A single write at least as long as the tail replaces everything with its own last
        // kDebugTail bytes.
        if (length >= kDebugTail) {
            kept.assign(text + length - kDebugTail, kDebugTail);
            return;
        }
        kept.append(text, length);
        // Trimming waits for twice the tail, so appends are cheap and the kept text stays between
        // kDebugTail and 2 * kDebugTail.
        if (kept.size() > 2 * kDebugTail) TrimToTail(kept, kDebugTail);
    }
};

Message MouseMove(int x, int y) {
    Message m{MessageKind::kMouseMove};
    m.x = x;
    m.y = y;
    return m;
}

// Whole decimal words only, within plus or minus one million; out is untouched on failure.
bool ParseInt(const std::string& word, int& out) {
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != 0 || v < -1000000 || v > 1000000) return false;
    out = int(v);
    return true;
}

bool ParseUpDown(const std::string& word, MessageKind down, MessageKind up, MessageKind& out) {
    if (word == "down") out = down;
    else if (word == "up") out = up;
    else return false;
    return true;
}

// One line of a script: the events it stands for, or a reason it is bad.
bool ParseScriptLine(const std::string& line, int& frame, std::vector<Message>& out, PadEvent& pad,
                     std::string& reason) {
    // Callers skip blank lines, so w has at least one word and w[0] can be read.
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (!ParseInt(w[0], frame) || frame < 0) {
        reason = "expected a frame number, found '" + w[0] + "'";
        return false;
    }
    const std::string what = w.size() > 1 ? w[1] : "";
    Message m{};
    if (what == "key" && w.size() == 4) {
        m.param = KeyCodeFromName(w[2].c_str());
        if (m.param < 0) {
            reason = "unknown key name '" + w[2] + "'";
            return false;
        }
        if (!ParseUpDown(w[3], MessageKind::kKeyDown, MessageKind::kKeyUp, m.kind)) {
            reason = "a key goes 'down' or 'up'";
            return false;
        }
    } else if (what == "mouse" && w.size() == 4) {
        if (!ParseInt(w[2], m.x) || !ParseInt(w[3], m.y)) {
            reason = "mouse needs two numbers";
            return false;
        }
        m.kind = MessageKind::kMouseMove;
    } else if (what == "button" && w.size() == 4) {
        const std::string& b = w[2];
        int number = 0;
        // Named buttons map to 0-2 and numbers count from 1, so "4" gives 3. A word that is not a
        // number gives -1 and is refused below, as are numbers outside 1-8.
        m.param = b == "left" ? 0 : b == "right" ? 1 : b == "middle" ? 2 : ParseInt(b, number) ? number - 1 : -1;
        if (m.param < 0 || m.param > 7) {
            reason = "unknown button '" + b + "'";
            return false;
        }
        if (!ParseUpDown(w[3], MessageKind::kButtonDown, MessageKind::kButtonUp, m.kind)) {
            reason = "a button goes 'down' or 'up'";
            return false;
        }
    } else if (what == "wheel" && w.size() == 3) {
        int notches = 0;
        if (!ParseInt(w[2], notches) || notches == 0 || notches < -100 || notches > 100) {
            reason = "wheel needs a nonzero number of notches";
            return false;
        }
        // Each notch is its own message of +1 or -1, so "wheel -3" queues three messages with
        // param -1.
        for (int i = 0; i < (notches < 0 ? -notches : notches); ++i)
            out.push_back(Message{MessageKind::kWheel, notches < 0 ? -1 : 1});
        return true;
    } else if (what == "focus" && w.size() == 3 && (w[2] == "lost" || w[2] == "gained")) {
        m = Message{MessageKind::kActivate, w[2] == "gained" ? 1 : 0};
    } else if (what == "device" && w.size() == 3 && w[2] == "lost") {
        m.kind = MessageKind::kDeviceLost;
    } else if (what == "pad") {
        // A pad line fills pad and adds no message, and the pad parser checks the word count
        // itself.
        return ParsePadEvent(w, pad, reason);
    } else if (what == "close" && w.size() == 2) {
        m.kind = MessageKind::kClose;
    } else {
        // The text is quoted from its first non-blank character.
        reason = "unknown event '" + line.substr(line.find_first_not_of(" \t") ) + "'";
        return false;
    }
    out.push_back(m);
    return true;
}

bool ReadScriptFromEnvironment() {
    const char* path = std::getenv(kEventsVariable);
    // With no script variable there is nothing to read, which is not an error.
    if (!path || !*path) return true;
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "%s: cannot read %s\n", kEventsVariable, path);
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    std::string error;
    if (LoadEventScript(text.str(), &error)) return true;
    std::fprintf(stderr, "%s: %s: %s\n", kEventsVariable, path, error.c_str());
    return false;
}

bool ReadCaptureFromEnvironment() { return ReadFrameCapture(&S().capture); }

void KeepFrame(const ScreenFrame& frame) {
    // Only 16 or 32 bits per pixel, with rows no shorter than the pixels they hold. A frame that
    // fails these checks leaves the previous frame in place.
    const bool usable = frame.pixels && frame.width > 0 && frame.height > 0 &&
                        (frame.bitsPerPixel == 16 || frame.bitsPerPixel == 32) &&
                        frame.pitch >= frame.width * (frame.bitsPerPixel / 8);
    if (!usable) return;
    // Rows are packed without the pitch's padding. For example, width 3 at 16 bits with a pitch of
    // 8 keeps 6 bytes per row.
    const size_t rowBytes = size_t(frame.width) * size_t(frame.bitsPerPixel / 8);
    S().shown.resize(rowBytes * size_t(frame.height));
    const uint8_t* row = static_cast<const uint8_t*>(frame.pixels);
    for (int y = 0; y < frame.height; ++y, row += frame.pitch)
        std::memcpy(S().shown.data() + rowBytes * size_t(y), row, rowBytes);
    S().shownWidth = frame.width;
    S().shownHeight = frame.height;
    S().shownBits = frame.bitsPerPixel;
}

// 5:6:5 channels widen by repeating their top bits, so full intensity stays 0xFF.
uint32_t ShownPixelArgb(size_t index) {
    if (S().shownBits == 32) {
        uint32_t v;
        std::memcpy(&v, S().shown.data() + index * 4, 4);
        // The alpha byte is forced to opaque, whatever the frame held there.
        return v | 0xFF000000u;
    }
    uint16_t v;
    std::memcpy(&v, S().shown.data() + index * 2, 2);
    const uint32_t r = v >> 11, g = v >> 5 & 0x3F, b = v & 0x1F;
    // A 5-bit channel of 31 widens to 248 | 7 = 255, and a 6-bit channel of 63 widens to 252 | 3 =
    // 255.
    return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

void CaptureIfAsked(int frame) {
    const State& s = S();
    // Nothing is written for a frame the capture settings do not name, or before any frame has
    // been kept.
    if (!s.capture.Wants(frame) || s.shown.empty()) return;
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    // LastFrame does the conversion to ARGB, so captured files match what tests read back.
    LastFrame(width, height, argb);
    s.capture.Write(frame, argb, width, height);
}

class Window final : public WindowService {
public:
    bool Start() override {
        if (!S().displayAvailable) return false;
        // If reading fails, scriptRead stays false and Start returns false, so a later Start reads
        // the environment again.
        if (!S().scriptRead && (!ReadScriptFromEnvironment() || !ReadCaptureFromEnvironment())) return false;
        S().scriptRead = true;
        return S().started = true;
    }
    void Stop() override { S().started = false; }
    DesktopMode Desktop() override { return S().desktop; }
    // A lock this process still holds from an earlier window counts as
    // another instance's, as a second lock on a real lock file would.
    bool AcquireInstanceLock(const char*) override {
        if (S().otherInstanceRunning || S().instanceLockHeld) return false;
        S().instanceLockHeld = true;
        return true;
    }
    void ReleaseInstanceLock() override { S().instanceLockHeld = false; }
    bool Create(const WindowDesc& desc) override {
        if (!S().started || S().windowCreationFails) return false;
        S().windowExists = true;
        S().fullScreen = desc.fullScreen;
        S().resizable = desc.resizable;
        S().desc = desc;
        S().title = desc.title ? desc.title : "";
        // desc keeps a pointer into the stored title string instead of the caller's text.
        S().desc.title = S().title.c_str();
        return true;
    }
    void Destroy() override { S().windowExists = false; }
    bool Exists() override { return S().windowExists; }
    void SetTitle(const char* title) override {
        S().title = title;
        // Assigning the string may move its text, so desc.title is pointed at it again.
        S().desc.title = S().title.c_str();
    }
    void Show(bool) override {}
    void Raise(bool) override {}
    void EnableScreenSaver(bool) override {}
    void EnableTextInput(bool) override {}
    void ShowCursor(bool) override {}
    void SetClientBounds(int x, int y, int width, int height) override {
        S().desc.x = x;
        S().desc.y = y;
        S().desc.width = width;
        S().desc.height = height;
    }
    void SetFullScreen(bool fullScreen, int width, int height) override {
        S().fullScreen = S().desc.fullScreen = fullScreen;
        S().desc.width = width;
        S().desc.height = height;
        S().messages.push_back(Message{MessageKind::kDisplayChange});
    }
    bool SetDisplayMode(int width, int height, int bitsPerPixel, int refreshRate) override {
        for (const DesktopMode& m : S().refusedModes)
            if (m.width == width && m.height == height && m.bitsPerPixel == bitsPerPixel) return false;
        const std::vector<int>& rates = S().refusedRefreshRates;
        return std::find(rates.begin(), rates.end(), refreshRate) == rates.end();
    }
    void SetResizable(bool resizable) override { S().resizable = resizable; }
    void SetIcon(const uint32_t* argb, int width, int) override { S().iconWidth = argb ? width : 0; }
    void WarpCursor(int x, int y) override { S().messages.push_back(MouseMove(x, y)); }
    // Every finished frame takes one 60th of a second, whether or not it
    // waits for the blank: runs stay the same with either setting.
    bool PresentFrame(const ScreenFrame& frame, PresentKind kind) override {
        KeepFrame(frame);
        // A window update keeps the pixels but neither counts as a frame nor moves the clock.
        if (kind == PresentKind::kWindowUpdate) {
            ++S().windowUpdates;
            return true;
        }
        // 60 frames a second, kept exact over many frames.
        const int number = ++S().frame;
        // Each step is the whole milliseconds since the last frame: frame 1 adds 16, frames 2 and
        // 3 add 17 each. After 60 frames exactly 1000 have passed, so no rounding drift builds up.
        S().milliseconds += uint32_t(number * 1000 / 60 - (number - 1) * 1000 / 60);
        CaptureIfAsked(number);
        return true;
    }
    bool PollMessage(Message& out) override {
        // A paused program presents no frames: once it has slept, the
        // script's next event comes whatever its frame.
        bool pausedLongEnough = S().paused && S().sleptWhilePaused;
        // Scripted events are drawn only when nothing is already queued, so posted messages such
        // as a cursor warp go first.
        while (S().messages.empty() && !S().script.empty() &&
               (S().script.front().frame <= S().frame || pausedLongEnough)) {
            // Copied before erase, since erasing invalidates the front element.
            const State::Scheduled next = S().script.front();
            S().script.erase(S().script.begin());
            // A paused program gets one scripted event per sleep; the flag is cleared after that
            // event.
            S().sleptWhilePaused = pausedLongEnough = false;
            // A pad's state changes without a message, so the next event follows at once.
            if (next.pad.kind == PadEvent::kNone) S().messages.push_back(next.message);
            else ApplyPadEvent(next.pad);
        }
        if (S().messages.empty()) return false;
        out = S().messages.front();
        S().messages.pop_front();
        // A focus message with param 0 pauses the program; any other focus message resumes it.
        if (out.kind == MessageKind::kActivate) S().paused = out.param == 0;
        if (out.kind == MessageKind::kMouseMove) {
            S().cursorX = out.x;
            S().cursorY = out.y;
        }
        // A button goes down or up where the cursor is, as with a real mouse.
        if (out.kind == MessageKind::kButtonDown || out.kind == MessageKind::kButtonUp) {
            out.x = S().cursorX;
            out.y = S().cursorY;
        }
        return true;
    }
    bool OpenDisplay(bool software) override {
        int& failures = software ? S().softwareOpenFailures : S().hardwareOpenFailures;
        // For example, with two hardware failures set, the first two hardware opens fail and the
        // third succeeds; software opens are counted separately.
        if (failures > 0) {
            --failures;
            return false;
        }
        return true;
    }
    void CloseDisplay() override {}
};

// The new event goes after every event of the same or an earlier frame, so events of one frame
// keep their order.
void Schedule(const State::Scheduled& event) {
    auto& script = S().script;
    auto at = script.begin();
    while (at != script.end() && at->frame <= event.frame) ++at;
    script.insert(at, event);
}

}  // namespace

void Reset() {
    // Everything held by this file goes back to its defaults: clock, queue, script, kept frame and
    // test settings.
    S() = State{};
    ResetAudio();
    ResetPads();
}

bool LoadEventScript(const std::string& script, std::string* error) {
    std::vector<State::Scheduled> parsed;
    std::istringstream lines(script);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Anything after a '#' is a comment, and lines left empty or blank are skipped, with their
        // numbers still counted for errors.
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        int frame = 0;
        std::vector<Message> messages;
        PadEvent pad;
        std::string reason;
        if (!ParseScriptLine(line, frame, messages, pad, reason)) {
            if (error) *error = "line " + std::to_string(number) + ": " + reason;
            return false;
        }
        for (const Message& m : messages) parsed.push_back(State::Scheduled{frame, m, PadEvent{}});
        if (pad.kind != PadEvent::kNone) parsed.push_back(State::Scheduled{frame, Message{}, pad});
    }
    // Events are scheduled only after every line has parsed, so a bad script adds nothing.
    for (const State::Scheduled& e : parsed) Schedule(e);
    return true;
}

void ScheduleMessage(int frame, const Message& message) { Schedule(State::Scheduled{frame, message, PadEvent{}}); }

int PresentedFrames() { return S().frame; }

bool LastFrame(int& width, int& height, std::vector<uint32_t>& argb) {
    if (S().shown.empty()) return false;
    width = S().shownWidth;
    height = S().shownHeight;
    // The size comes from the kept frame, one ARGB value per pixel.
    argb.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = ShownPixelArgb(i);
    return true;
}

bool LastFrameRaw(int& width, int& height, int& bitsPerPixel, std::vector<uint8_t>& pixels) {
    if (S().shown.empty()) return false;
    width = S().shownWidth;
    height = S().shownHeight;
    bitsPerPixel = S().shownBits;
    pixels = S().shown;
    return true;
}

int WindowUpdates() { return S().windowUpdates; }

void CaptureFrames(const std::string& folder, const std::vector<int>& frames) {
    // Any failure to make the folder is ignored.
    std::error_code ignored;  // a folder that cannot be made shows as files that cannot be written
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    S().capture = FrameCapture{folder, frames};
}
bool WindowFullScreen() { return S().fullScreen; }
bool WindowResizable() { return S().resizable; }
int IconWidth() { return S().iconWidth; }
void CursorPosition(int& x, int& y) {
    x = S().cursorX;
    y = S().cursorY;
}
// Setting the clock back is allowed; the audio device skips that step instead of mixing.
void SetMilliseconds(uint32_t ms) { S().milliseconds = ms; }
void AdvanceMilliseconds(uint32_t ms) { S().milliseconds += ms; }
void SetDesktop(int width, int height, int bitsPerPixel) { S().desktop = DesktopMode{width, height, bitsPerPixel, 60}; }
void ChangeDesktop(int width, int height, int bitsPerPixel) {
    SetDesktop(width, height, bitsPerPixel);
    PostWindowMessage(MessageKind::kDisplayChange);
}
void RefuseDisplayMode(int width, int height, int bitsPerPixel) {
    // The refresh rate is left at its default, since refused modes match without it.
    S().refusedModes.push_back(DesktopMode{width, height, bitsPerPixel});
}
void RefuseRefreshRate(int hertz) { S().refusedRefreshRates.push_back(hertz); }
void SetDisplayAvailable(bool available) { S().displayAvailable = available; }
void SetWindowCreationFails(bool fails) { S().windowCreationFails = fails; }
void SetOtherInstanceRunning(bool running) { S().otherInstanceRunning = running; }
void SetDisplayOpenFailures(int hardware, int software) {
    S().hardwareOpenFailures = hardware;
    S().softwareOpenFailures = software;
}
void SimulateDeviceLoss() { PostWindowMessage(MessageKind::kDeviceLost); }

void PostWindowMessage(MessageKind kind, int param) { S().messages.push_back(Message{kind, param}); }
bool WindowExists() { return S().windowExists; }
const std::string& WindowTitle() { return S().title; }
WindowDesc LastWindowDesc() { return S().desc; }
const std::string& DebugOutput() {
    // The text seen by callers is at most kDebugTail bytes, even while the kept text is longer.
    TrimToTail(S().debugOutput, kDebugTail);
    return S().debugOutput;
}
void ClearDebugOutput() { S().debugOutput.clear(); }

}  // namespace qv::headless

namespace qv {

// The services are built once, on the first call, and every later call returns the same platform.
Platform& HeadlessPlatform() {
    static headless::Clock clock;
    static headless::System system;
    static headless::Window window;
    static Platform platform{"headless", &clock, &system, &window, &FreeTypeGlyphs(), &headless::Audio()};
    // The joypad and MIDI services are set on each call.
    platform.joypads = &VirtualSdlJoypads();
    platform.midi = &FluidSynthMidi();
    return platform;
}

}  // namespace qv
