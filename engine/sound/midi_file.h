// Standard MIDI files as the synthesizer gets them: checked through every
// event first, so that data it would refuse (or read wrongly) never reach it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

// The standard MIDI file in data: the data themselves, or the "data" chunk of
// a RIFF "RMID" file. False when it is not one the synthesizer plays: a
// header other than "MThd" of six bytes, format above 2, no track or more
// than it takes, time in SMPTE frames, a track chunk that is not "MTrk" or
// runs past the end, or an event that is cut short or malformed.
bool FindMidiData(const uint8_t* data, size_t size, const uint8_t** midi, size_t* midiSize);

}  // namespace qv
