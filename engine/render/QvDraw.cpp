// The display back end. Opening and closing the display through the platform
// is here now; screen surfaces, presentation and restore are added by the
// back-end work.
#include "render/QvDraw.h"

#include "QvLib.h"
#include "core/lifecycle.h"
#include "platform/platform.h"

namespace qv {

namespace {
bool g_softwareRequested = false;
bool g_software = false;
bool g_compatibility = false;
bool g_open = false;
}  // namespace

int StartBackEnd() {
    if (g_open) return -1;
    if (!GetPlatform().window->OpenDisplay(g_software)) return -1;
    g_open = true;
    return 0;
}

void EndBackEnd() {
    if (!g_open) return;
    GetPlatform().window->CloseDisplay();
    g_open = false;
}

bool SoftwareRenderingInUse() { return g_software; }
bool SoftwareRenderingRequested() { return g_softwareRequested; }
void SwitchToSoftwareRendering() { g_software = true; }
void SetBackEndCompatibility(bool on) { g_compatibility = on; }

void ResetBackEndForTests() {
    g_softwareRequested = g_software = g_compatibility = g_open = false;
}

}  // namespace qv

int UseSoftwareRendering() {
    qv::g_softwareRequested = true;
    if (qv::IsEngineInitialised()) qv::SwitchToSoftwareRendering();
    return 0;
}
