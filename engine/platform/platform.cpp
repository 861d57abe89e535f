// Chooses the platform implementation.
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

namespace qv {

namespace {
// Null until the first GetPlatform call. InstallPlatform(nullptr) resets it, so the next call
// chooses by environment again.
Platform* g_platform = nullptr;
}

Platform& GetPlatform() {
    if (!g_platform) {
        const char* choice = std::getenv("QV_PLATFORM");
        // Only the exact value "headless" selects the headless platform. An unset variable or any
        // other value gives SDL.
        g_platform = (choice && std::strcmp(choice, "headless") == 0) ? &HeadlessPlatform() : &SdlPlatform();
    }
    return *g_platform;
}

void InstallPlatform(Platform* platform) { g_platform = platform; }

bool IsHeadless() { return &GetPlatform() == &HeadlessPlatform(); }

}  // namespace qv
