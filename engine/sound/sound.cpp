// Sound handles and playback: start and end only, until the sound work adds
// the device, decoding and playback.
#include "sound/sound.h"

namespace qv {

int InitSound() { return 0; }
int EndSound() { return 0; }
void StopEngineMusic() {}

}  // namespace qv
