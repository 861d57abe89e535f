// The main window: its kept settings and its run-time state.
#pragma once

#include <cstdint>
#include <thread>

#include "platform/platform.h"

namespace qv {

// Kept across window creation (which resets the run-time block).
struct WindowSettings {
    int windowMode = 0;            // 1 window, 0 full screen
    char title[256] = "";
    char className[256] = "";
    int iconResource = 0;
    double scale = 1.0;
    bool hidden = false;
    bool resizable = false;
    bool runInBackground = false;
    bool closeEndsProgram = true;
    bool quitOnDestroy = true;
    bool backgroundColorSet = false;
    int background[3] = {0, 0, 0};
};

// Zeroed at window creation.
struct WindowState {
    bool exists = false;
    std::thread::id mainThread;
    bool active = false;
    bool closing = false;
    bool closed = false;
    bool destroyed = false;
    int endState = 0;              // 0 none, 1 ending (engine end), 4 the user asked to close
    bool painting = false;
    uint32_t inactiveSince = 0;
    bool inactiveNoted = false;
    uint64_t memoryTotal = 0;
    uint64_t memoryFree = 0;
    DesktopMode desktop{};
    int screenWidth = 0;
    int screenHeight = 0;
    bool instanceLockHeld = false;
};

WindowSettings& WinSettings();
WindowState& Win();

int CreateMainWindow();
int EndMainWindow();
bool IsMainThread();

void ResetWindowForTests();

}  // namespace qv
