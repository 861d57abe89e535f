// The headless platform's game controllers, for its event script.
#pragma once

#include <string>
#include <vector>

namespace qv::headless {

// One pad line of a script: "pad 1 connect", "pad 1 button 3 down", ...
struct PadEvent {
    enum Kind { kNone, kConnect, kDisconnect, kButton, kAxis, kHat } kind = kNone;
    int pad = 0;
    int index = 0;
    int value = 0;
};

// Reads the words of a line that starts "FRAME pad"; false with a reason.
bool ParsePadEvent(const std::vector<std::string>& words, PadEvent& out, std::string& reason);
void ApplyPadEvent(const PadEvent& event);
// Pulls every pad out (the platform's reset).
void ResetPads();

}  // namespace qv::headless
