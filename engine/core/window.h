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
    int styleIndex = 0;
    bool sizeLimited = false;       // dragging may not make the client larger than screen × scale
    bool fixedSize = false;
    int fixedWidth = 0, fixedHeight = 0;
    bool fixedPosition = false;
    int positionX = 0, positionY = 0;
    bool modeToggleAllowed = false;
    void (*toggleCallback)(void*) = nullptr;
    void* toggleValue = nullptr;
    void (*activationCallback)(int active, void* value) = nullptr;
    void* activationValue = nullptr;
};

// Window styles of the platform's style tables: the rows the style index
// selects, with the maximise box and sizing frame added by the settings.
struct WindowStyle {
    uint32_t style;
    uint32_t extendedStyle;
};
WindowStyle ComputeWindowStyle(int styleIndex, bool windowMode, bool toggleAllowed, bool resizable, bool hidden);
// What a style asks of a window here: frame, sizing, tool window, top-most.
void ApplyStyleToDesc(const WindowStyle& style, WindowDesc& desc);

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
    int clientX = 0;               // the client area's top-left on the desktop
    int clientY = 0;
    int clientWidth = 0;           // the client area in window pixels
    int clientHeight = 0;
    int wheel = 0;                 // notches since the program last asked
    int screenWidth = 0;
    int screenHeight = 0;
    bool instanceLockHeld = false;
    bool modeChangeInProgress = false;
    bool toggleRequested = false;
    bool displayChangeSeen = false;
    bool creating = false;
};

WindowSettings& WinSettings();
WindowState& Win();

int CreateMainWindow();
int EndMainWindow();
bool IsMainThread();
// The effective window scale: the setting in window mode, 1 in full screen.
double WindowScale();
// Restyles the window for the current mode and places it.
void RestyleWindow();
// The user dragged the frame to a new client size.
void OnWindowResized(int width, int height);
// The window was moved: x, y is the client area's new top-left on the desktop.
void OnWindowMoved(int x, int y);

void ResetWindowForTests();

}  // namespace qv
