// Sound handles and playback: start and end only, until the sound work adds
// the device, decoding and playback.
#include "sound/QvSound.h"

namespace qv {

int InitSound() { return 0; }
int EndSound() { return 0; }
void StopEngineMusic() {}

}  // namespace qv
