// The headless platform's sound output (its test controls are in headless.h).
#pragma once

#include "platform/platform.h"

namespace qv::headless {

AudioService& Audio();
// Closed, available, nothing kept: part of Reset().
void ResetAudio();

}  // namespace qv::headless
