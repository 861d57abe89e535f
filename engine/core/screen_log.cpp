// The on-screen log. Start and end are here; printing and drawing arrive
// with fonts and string drawing.
#include "core/screen_log.h"

namespace qv {

namespace {
bool g_active = false;
}

void StartScreenLog() {}

// Engine end deletes its font and marks it inactive; the next use starts it again.
void EndScreenLog() { g_active = false; }

}  // namespace qv
