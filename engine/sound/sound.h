// Sound start and stop.
#pragma once

namespace qv {

int InitSound();
int EndSound();
// 0 the device alone, 1 the device through the music system.
int SoundDeviceMode();
// Stops and deletes the music started by the engine's play-a-music-file call.
void StopEngineMusic();
// Tops up the ring of every stream sound: every pass of the message pump.
void UpdateStreamSounds();

}  // namespace qv
