// The real platform: SDL2 for the window and its events, POSIX for clocks,
// Linux for system information, cpuid for the processor.
#include <SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define QV_HAS_X86 1
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QvLib.h"
#include "text/encoding.h"
#include "platform/frame_capture.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_joypads.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_present.h"
#include "text/cp932.h"

namespace qv {

namespace {

uint64_t MonotonicNanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

void SleepNanoseconds(uint64_t ns) {
    timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

class Clock final : public ClockService {
public:
    uint32_t Milliseconds() override { return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000); }
    uint64_t CounterFrequency() override { return 1000000000; }
    uint64_t CounterTicks() override { return MonotonicNanoseconds(); }
    void Sleep(uint32_t ms) override { SleepNanoseconds(uint64_t(ms) * 1000000); }
    void LocalTime(DateTime& out) override {
        time_t now = time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        out = DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
    }
    uint32_t TimerMinPeriod() override { return 1; }
};

// The debugger channel: shown on stderr (as UTF-8) when a debugger is
// attached or QV_DEBUG_OUTPUT=1 asks for it, dropped otherwise.
bool DebuggerWantsOutput() {
    const char* forced = std::getenv("QV_DEBUG_OUTPUT");
    if (forced && std::strcmp(forced, "1") == 0) return true;
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return false;
    char line[256];
    bool traced = false;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            traced = std::atoi(line + 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return traced;
}

class System final : public SystemService {
public:
    void ReadOsVersion(OsVersion& out) override {
        out = OsVersion{};
        out.family = OsVersion::kOther;
        utsname u{};
        if (uname(&u) != 0) {
            std::strcpy(out.name, "Linux");
            return;
        }
        std::snprintf(out.name, sizeof out.name, "%s %s", u.sysname, u.release);
        // The kernel's version string reads "#<build> <details>".
        const char* v = u.version;
        if (*v == '#') ++v;
        out.build = std::atoi(v);
        while (*v >= '0' && *v <= '9') ++v;
        while (*v == ' ') ++v;
        std::snprintf(out.service, sizeof out.service, "%s", v);
        std::sscanf(u.release, "%d.%d", &out.major, &out.minor);
    }

    void ReadMemoryStatus(MemoryStatus& out) override {
        struct sysinfo si{};
        if (sysinfo(&si) != 0) {
            out = MemoryStatus{0, 0};
            return;
        }
        out.totalBytes = uint64_t(si.totalram) * si.mem_unit;
        out.freeBytes = (uint64_t(si.freeram) + si.bufferram) * si.mem_unit;
    }

    void ReadCpu(CpuInfo& out) override {
        out = CpuInfo{};
#ifdef QV_HAS_X86
        unsigned a, b, c, d;
        if (!__get_cpuid(0, &a, &b, &c, &d)) return;
        out.hasCpuid = true;
        std::memcpy(out.vendor + 0, &b, 4);
        std::memcpy(out.vendor + 4, &d, 4);
        std::memcpy(out.vendor + 8, &c, 4);
        out.vendor[12] = 0;
        if (__get_cpuid(1, &a, &b, &c, &d)) {
            out.hasCycleCounter = d & (1u << 4);
            out.mmx = d & (1u << 23);
            out.sse = d & (1u << 25);
            out.sse2 = d & (1u << 26);
        }
        unsigned maxExtended = __get_cpuid_max(0x80000000u, nullptr);
        if (maxExtended >= 0x80000004u) {
            unsigned words[12];
            for (unsigned i = 0; i < 3; ++i)
                __get_cpuid(0x80000002u + i, &words[i * 4], &words[i * 4 + 1], &words[i * 4 + 2], &words[i * 4 + 3]);
            std::memcpy(out.brand, words, 48);
            out.brand[48] = 0;
            // Brand strings are often padded with leading spaces.
            size_t skip = std::strspn(out.brand, " ");
            std::memmove(out.brand, out.brand + skip, std::strlen(out.brand + skip) + 1);
        }
#endif
    }

    uint64_t CycleCount() override {
#ifdef QV_HAS_X86
        return __rdtsc();
#else
        return 0;
#endif
    }

    void DebugOutput(const char* text, size_t length) override {
        static const bool wanted = DebuggerWantsOutput();
        if (!wanted) return;
        std::string utf8;
        Cp932ToUtf8(text, length, utf8);
        std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    }
};

class Window final : public WindowService {
public:
    bool Start() override {
        // Closing the window is the engine's decision, not SDL's.
        SDL_SetHint("SDL_QUIT_ON_LAST_WINDOW_CLOSE", "0");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        if (!ReadFrameCapture(&capture_)) return false;
        if (!started_) started_ = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
        return started_;
    }

    void Stop() override {
        if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        started_ = false;
    }

    // The desktop the window is on (the first display before there is a window).
    DesktopMode Desktop() override {
        const int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
        SDL_DisplayMode mode{};
        if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) != 0) return DesktopMode{0, 0, 0};
        // X11 reports its 32-bit formats as 24 bits per pixel: count bytes.
        return DesktopMode{mode.w, mode.h, int(SDL_BYTESPERPIXEL(mode.format)) * 8, mode.refresh_rate};
    }

    bool AcquireInstanceLock(const char* name) override {
        const char* dir = std::getenv("XDG_RUNTIME_DIR");
        std::string path = std::string(dir && *dir ? dir : "/tmp") + "/qvlib-";
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", *p);
            path += hex;
        }
        path += ".lock";
        lockFd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd_ < 0) return true;  // no place for a lock: nothing to compare with
        if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
            close(lockFd_);
            lockFd_ = -1;
            return false;
        }
        return true;
    }

    void ReleaseInstanceLock() override {
        if (lockFd_ >= 0) close(lockFd_);
        lockFd_ = -1;
    }

    bool Create(const WindowDesc& desc) override {
        std::string title;
        Cp932ToUtf8(desc.title, std::strlen(desc.title), title);
        Uint32 flags = desc.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
        if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
        if (desc.borderless) flags |= SDL_WINDOW_BORDERLESS;
        if (desc.utility) flags |= SDL_WINDOW_UTILITY;
        if (desc.topMost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        if (desc.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window_ = SDL_CreateWindow(title.c_str(), desc.x, desc.y, desc.width, desc.height, flags);
        if (window_) reportedDesktop_ = Desktop();
        return window_ != nullptr;
    }

    void Destroy() override {
        presenter_.Close();
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
    }

    bool Exists() override { return window_ != nullptr; }

    void SetTitle(const char* title) override {
        if (!window_) return;
        std::string utf8;
        Cp932ToUtf8(title, std::strlen(title), utf8);
        SDL_SetWindowTitle(window_, utf8.c_str());
    }

    void Show(bool visible) override {
        if (!window_) return;
        if (visible) SDL_ShowWindow(window_);
        else SDL_HideWindow(window_);
    }

    void Raise(bool topMost) override {
        if (!window_) return;
        SDL_RaiseWindow(window_);
        SDL_SetWindowAlwaysOnTop(window_, topMost ? SDL_TRUE : SDL_FALSE);
    }

    void EnableScreenSaver(bool enable) override {
        if (enable) SDL_EnableScreenSaver();
        else SDL_DisableScreenSaver();
    }

    void EnableTextInput(bool enable) override {
        if (enable) SDL_StartTextInput();
        else SDL_StopTextInput();
    }

    void ShowCursor(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

    void SetClientBounds(int x, int y, int width, int height) override {
        if (!window_) return;
        SDL_SetWindowSize(window_, width, height);
        SDL_SetWindowPosition(window_, x, y);
    }

    // Full screen takes the desktop's own mode: the picture is scaled to it,
    // so no real mode switch (and no lost desktop on a crash) is needed.
    void SetFullScreen(bool fullScreen, int width, int height) override {
        if (!window_) return;
        if (!fullScreen) SDL_SetWindowFullscreen(window_, 0);
        SDL_SetWindowSize(window_, width, height);
        if (fullScreen) SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
        // Full screen keeps the desktop's mode, so this is seldom a change.
        QueueDisplayChangeIfAny();
    }

    // The desktop's mode stays and the presentation scales the picture to it.
    bool SetDisplayMode(int width, int height, int, int) override { return width > 0 && height > 0; }

    void SetResizable(bool resizable) override {
        if (window_) SDL_SetWindowResizable(window_, resizable ? SDL_TRUE : SDL_FALSE);
    }

    void SetIcon(const uint32_t* argb, int width, int height) override {
        if (!window_ || !argb) return;
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height, 32,
                                                               width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!icon) return;
        SDL_SetWindowIcon(window_, icon);
        SDL_FreeSurface(icon);
    }

    void WarpCursor(int x, int y) override {
        if (window_) SDL_WarpMouseInWindow(window_, x, y);
    }

    bool PresentFrame(const ScreenFrame& frame, PresentKind kind) override {
        if (!window_ || !frame.pixels || frame.width <= 0 || frame.height <= 0) return false;
        // A window made without the display opened (tests, tools) opens it here.
        if (!presenter_.IsOpen() && !presenter_.Open(window_)) return false;
        const bool waitForBlank = kind == PresentKind::kFrame;
        if (!presenter_.Draw(frame, waitForBlank)) return false;
        if (kind != PresentKind::kWindowUpdate) CaptureIfAsked(++frameNumber_);
        if (waitForBlank && !presenter_.WaitsForBlank()) SleepToNextSixtieth();
        presenter_.Show();
        return true;
    }

    bool PollMessage(Message& out) override {
        SDL_Event e;
        while (pendingCount_ == 0 && SDL_PollEvent(&e)) Translate(e);
        if (pendingCount_ == 0) return false;
        out = pending_[pendingFirst_];
        pendingFirst_ = (pendingFirst_ + 1) % kPending;
        --pendingCount_;
        return true;
    }

    // The way into the window is chosen once the window exists; without one
    // the first present chooses it.
    bool OpenDisplay(bool) override { return !window_ || presenter_.Open(window_); }
    void CloseDisplay() override { presenter_.Close(); }

private:
    static constexpr int kPending = 64;

    // QV_FRAMES and QV_FRAMES_AT as the headless window reads them, so that a
    // run in a real window can be checked against a headless one.
    // The frame is read back from the window's picture, as the window is
    // about to show it, not taken from the engine's screen. After the last
    // listed frame the window is closed as a player would close it, so the run ends.
    void CaptureIfAsked(int frame) {
        if (!capture_.Wants(frame)) return;
        int width = 0, height = 0;
        std::vector<uint32_t> argb;
        if (presenter_.ReadBack(argb, width, height)) {
            capture_.Write(frame, argb, width, height);
        } else {
            std::fprintf(stderr, "%s: cannot read frame %d back from the window\n", kFramesVariable, frame);
        }
        if (capture_.IsLastListed(frame)) Queue(Message{MessageKind::kClose});
    }

    // Without the display's vertical sync the frames are paced to 60 a second.
    void SleepToNextSixtieth() {
        constexpr uint64_t kSixtieth = 1000000000 / 60;
        const uint64_t now = MonotonicNanoseconds();
        SleepNanoseconds((now / kSixtieth + 1) * kSixtieth - now);
    }

    void Queue(const Message& m) {
        if (pendingCount_ == kPending) return;
        pending_[(pendingFirst_ + pendingCount_) % kPending] = m;
        ++pendingCount_;
    }

    // SDL speaks of monitors coming and going and of the window moving to
    // another one; the engine hears of it only when the desktop's mode under
    // the window really changed, since it then restores every graphic.
    void QueueDisplayChangeIfAny() {
        const DesktopMode now = Desktop();
        if (now.width == reportedDesktop_.width && now.height == reportedDesktop_.height &&
            now.bitsPerPixel == reportedDesktop_.bitsPerPixel) {
            return;
        }
        reportedDesktop_ = now;
        Queue(Message{MessageKind::kDisplayChange});
    }

    static int ButtonBit(Uint8 button) {
        switch (button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return button <= 8 ? button - 1 : -1;  // X1 and X2 are buttons 4 and 5
        }
    }

    // Each character of the typed text becomes one message in code page 932.
    void QueueText(const char* utf8) {
        std::string cp932;
        Utf8ToCp932(utf8, std::strlen(utf8), cp932);
        for (size_t i = 0; i < cp932.size();) {
            Message m{MessageKind::kText};
            const size_t length = CharLength(cp932.c_str() + i);
            std::memcpy(m.text, cp932.data() + i, length);
            Queue(m);
            i += length;
        }
    }

    void Translate(const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT:
            Queue(Message{MessageKind::kQuit});
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (int code = KeyCodeFromScancode(e.key.keysym.scancode))
                Queue(Message{e.type == SDL_KEYDOWN ? MessageKind::kKeyDown : MessageKind::kKeyUp, code});
            break;
        case SDL_MOUSEMOTION:
            Queue(Message{MessageKind::kMouseMove, 0, e.motion.x, e.motion.y});
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (int bit = ButtonBit(e.button.button); bit >= 0)
                Queue(Message{e.type == SDL_MOUSEBUTTONDOWN ? MessageKind::kButtonDown : MessageKind::kButtonUp,
                              bit, e.button.x, e.button.y});
            break;
        case SDL_MOUSEWHEEL: {
            // Horizontal scrolling arrives with y = 0: it is not a wheel notch.
            int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            if (y != 0) Queue(Message{MessageKind::kWheel, y > 0 ? 1 : -1});
            break;
        }
        case SDL_TEXTINPUT:
            QueueText(e.text.text);
            break;
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED:
            Queue(Message{MessageKind::kJoypadsChanged});
            break;
        case SDL_DISPLAYEVENT:
            QueueDisplayChangeIfAny();
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: Queue(Message{MessageKind::kClose}); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: Queue(Message{MessageKind::kActivate, 1}); break;
            case SDL_WINDOWEVENT_FOCUS_LOST: Queue(Message{MessageKind::kActivate, 0}); break;
            case SDL_WINDOWEVENT_EXPOSED: Queue(Message{MessageKind::kPaint}); break;
            case SDL_WINDOWEVENT_RESIZED:
                Queue(Message{MessageKind::kResized, 0, e.window.data1, e.window.data2});
                break;
            case SDL_WINDOWEVENT_MOVED:
                Queue(Message{MessageKind::kMoved, 0, e.window.data1, e.window.data2});
                break;
            // On another monitor the desktop may have another mode.
            case SDL_WINDOWEVENT_DISPLAY_CHANGED: QueueDisplayChangeIfAny(); break;
            default: break;
            }
            break;
        // The device lost its textures; the engine's screen is its own
        // memory, so the next present only makes the texture again.
        case SDL_RENDER_DEVICE_RESET:
            presenter_.DropTexture();
            break;
        default:
            break;
        }
    }

    Message pending_[kPending];
    int pendingFirst_ = 0;
    int pendingCount_ = 0;
    SDL_Window* window_ = nullptr;
    SdlPresenter presenter_;
    DesktopMode reportedDesktop_{0, 0, 0};
    bool started_ = false;
    int lockFd_ = -1;
    FrameCapture capture_;  // QV_FRAMES and QV_FRAMES_AT, as the headless window reads them
    int frameNumber_ = 0;
};

}  // namespace

Platform& SdlPlatform() {
    static Clock clock;
    static System system;
    static Window window;
    static Platform platform{"sdl", &clock, &system, &window, &FreeTypeGlyphs(), &SdlAudio()};
    platform.joypads = &SdlJoypads();
    platform.midi = &FluidSynthMidi();
    return platform;
}

}  // namespace qv
