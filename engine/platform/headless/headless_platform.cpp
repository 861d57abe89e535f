// The headless platform: everything in memory, nothing on screen. Its clock
// moves only when the program sleeps, so runs are fast and repeatable.
#include <cstring>
#include <deque>
#include <string>

#include "QvLib.h"
#include "platform/headless/headless.h"

namespace qv::headless {

namespace {

struct State {
    uint32_t milliseconds = kStartMilliseconds;
    uint64_t counterReads = 0;
    DesktopMode desktop{1920, 1080, 16};
    bool displayAvailable = true;
    bool windowCreationFails = false;
    bool otherInstanceRunning = false;
    bool instanceLockHeld = false;
    int hardwareOpenFailures = 0;
    int softwareOpenFailures = 0;
    bool started = false;
    bool windowExists = false;
    std::string title;
    WindowDesc desc{};
    std::deque<Message> messages;
    std::string debugOutput;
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
    uint64_t CounterTicks() override { return uint64_t(S().milliseconds) * 1000 + ++S().counterReads; }
    void Sleep(uint32_t ms) override { S().milliseconds += ms; }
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
    void DebugOutput(const char* text, size_t length) override { S().debugOutput.append(text, length); }
};

class Window final : public WindowService {
public:
    bool Start() override { return S().started = S().displayAvailable; }
    void Stop() override { S().started = false; }
    DesktopMode Desktop() override { return S().desktop; }
    bool AcquireInstanceLock(const char*) override {
        if (S().otherInstanceRunning) return false;
        S().instanceLockHeld = true;
        return true;
    }
    void ReleaseInstanceLock() override { S().instanceLockHeld = false; }
    bool Create(const WindowDesc& desc) override {
        if (!S().started || S().windowCreationFails) return false;
        S().windowExists = true;
        S().desc = desc;
        S().title = desc.title ? desc.title : "";
        S().desc.title = S().title.c_str();
        return true;
    }
    void Destroy() override { S().windowExists = false; }
    bool Exists() override { return S().windowExists; }
    void SetTitle(const char* title) override {
        S().title = title;
        S().desc.title = S().title.c_str();
    }
    void Show(bool) override {}
    void Raise(bool) override {}
    void EnableScreenSaver(bool) override {}
    void EnableTextInput(bool) override {}
    void ShowCursor(bool) override {}
    bool PollMessage(Message& out) override {
        if (S().messages.empty()) return false;
        out = S().messages.front();
        S().messages.pop_front();
        return true;
    }
    bool OpenDisplay(bool software) override {
        int& failures = software ? S().softwareOpenFailures : S().hardwareOpenFailures;
        if (failures > 0) {
            --failures;
            return false;
        }
        return true;
    }
    void CloseDisplay() override {}
};

}  // namespace

void Reset() { S() = State{}; }
void SetMilliseconds(uint32_t ms) { S().milliseconds = ms; }
void AdvanceMilliseconds(uint32_t ms) { S().milliseconds += ms; }
void SetDesktop(int width, int height, int bitsPerPixel) { S().desktop = DesktopMode{width, height, bitsPerPixel}; }
void SetDisplayAvailable(bool available) { S().displayAvailable = available; }
void SetWindowCreationFails(bool fails) { S().windowCreationFails = fails; }
void SetOtherInstanceRunning(bool running) { S().otherInstanceRunning = running; }
void SetDisplayOpenFailures(int hardware, int software) {
    S().hardwareOpenFailures = hardware;
    S().softwareOpenFailures = software;
}
void PostWindowMessage(MessageKind kind, int param) { S().messages.push_back(Message{kind, param}); }
bool WindowExists() { return S().windowExists; }
const std::string& WindowTitle() { return S().title; }
WindowDesc LastWindowDesc() { return S().desc; }
const std::string& DebugOutput() { return S().debugOutput; }
void ClearDebugOutput() { S().debugOutput.clear(); }

}  // namespace qv::headless

namespace qv {

Platform& HeadlessPlatform() {
    static headless::Clock clock;
    static headless::System system;
    static headless::Window window;
    static Platform platform{"headless", &clock, &system, &window};
    return platform;
}

}  // namespace qv
