// libFuzzer target: the check a MIDI file passes before the synthesizer reads
// it. Besides the sanitizers, what it hands on must lie inside the input and
// begin with a standard MIDI file's header.
#include <cstring>

#include "sound/midi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* midi = nullptr;
    size_t midiSize = 0;
    if (!qv::FindMidiData(data, size, &midi, &midiSize)) return 0;
    if (midi < data || midiSize > size || size_t(midi - data) > size - midiSize) __builtin_trap();
    if (midiSize < 14 || std::memcmp(midi, "MThd", 4) != 0) __builtin_trap();
    return 0;
}
