// Engine start and end: the order in which every subsystem starts and stops.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace qv {

// Settings read at InitEngine (all 0 by default).
struct EngineSettings {
    bool noWindow = false;
    bool noGraphics = false;
    bool noSound = false;
    bool noInput = false;
    bool doubleStartAllowed = false;
};

struct EngineState {
    bool initialised = false;
    bool initialising = false;
    bool ending = false;
    bool comStarted = false;
    bool graphicsStarted = false;
    int systemVersionCode = 0;
    int graphicsVersion = 0;
    bool mmx = false, sse = false, sse2 = false;
};

EngineSettings& Settings();
EngineState& Engine();
inline bool IsEngineInitialised() { return Engine().initialised; }

// Fatal failures (full tables, graphics that cannot start, a lost device):
// the message and a line feed go to the log, then the hook runs. The default
// hook ends the engine and the process with exit code -1; tests replace it.
using FatalHook = void (*)();
void SetFatalHook(FatalHook hook);  // null restores the default
void Fatal(const char* message);

// System information (system_info.cpp).
int SystemVersionCode(const OsVersion& os, char* name, int nameSize);
void LogSystemInformation();

}  // namespace qv
