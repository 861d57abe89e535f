// Sound start and stop.
#pragma once

namespace qv {

int InitSound();
int EndSound();
// Stops and deletes the music started by the engine's play-a-music-file call.
void StopEngineMusic();

}  // namespace qv
