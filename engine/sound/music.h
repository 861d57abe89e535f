// Music: MIDI pieces behind handles, played one at a time by the platform's
// synthesizer, and the current music, which falls back to a sound.
#pragma once

namespace qv {

// At sound start: an empty table and the pump's polling; at sound end every
// music is deleted and the synthesizer shut down.
void StartMusic();
void EndMusic();

// The end of play seen by the pump in device mode 0: a looping piece starts
// again, any other closes the device.
void OnMusicNotify();
// Device mode 1, every pump pass: the playing flags follow the synthesizer.
void UpdateMusicState();

// Device mode 1's start lists the music system's ports: the synthesizer is
// the one output port.
void LogMusicPorts();

// The master volume in hundredths of a decibel that SetMusicVolume gives in
// device mode 1 for a volume of 0-255.
int MusicMasterVolume(int volume);

}  // namespace qv
