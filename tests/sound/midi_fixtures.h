// Standard MIDI files made in the test: a track of notes, one after another,
// on one General MIDI instrument, at the file's default tempo of 120 beats a
// minute (480 ticks a beat: a beat is half a second).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sndtest {

using MidiBytes = std::vector<uint8_t>;

constexpr int kTicksPerBeat = 480;

inline void PutBig32(MidiBytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

inline void PutVarLen(MidiBytes& b, uint32_t v) {
    uint8_t bytes[4];
    int n = 0;
    do {
        bytes[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v && n < 4);
    while (n > 1) b.push_back(uint8_t(bytes[--n] | 0x80));
    b.push_back(bytes[0]);
}

struct Note {
    int channel;
    int key;
    uint32_t startTick;
    uint32_t ticks;
};

// A track's events from notes (sorted by start, not overlapping on one
// channel and key), each channel on the program given, ending at endTick.
inline MidiBytes NoteTrack(const std::vector<Note>& notes, int program, uint32_t endTick) {
    struct Event {
        uint32_t tick;
        uint8_t bytes[3];
    };
    std::vector<Event> events;
    for (int channel = 0; channel < 16; ++channel)
        for (const Note& n : notes)
            if (n.channel == channel) {
                events.push_back({0, {uint8_t(0xC0 | channel), uint8_t(channel == 9 ? 0 : program), 0}});
                break;
            }
    for (const Note& n : notes) {
        events.push_back({n.startTick, {uint8_t(0x90 | n.channel), uint8_t(n.key), 100}});
        events.push_back({n.startTick + n.ticks, {uint8_t(0x80 | n.channel), uint8_t(n.key), 0}});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    MidiBytes track;
    uint32_t at = 0;
    for (const Event& e : events) {
        PutVarLen(track, e.tick - at);
        at = e.tick;
        const int size = (e.bytes[0] & 0xE0) == 0xC0 ? 2 : 3;
        track.insert(track.end(), e.bytes, e.bytes + size);
    }
    PutVarLen(track, endTick > at ? endTick - at : 0);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    return track;
}

inline MidiBytes MidiFile(const std::vector<MidiBytes>& tracks, int format = 0) {
    MidiBytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, uint8_t(format), 0, uint8_t(tracks.size()),
                      uint8_t(kTicksPerBeat >> 8), uint8_t(kTicksPerBeat & 0xFF)};
    for (const MidiBytes& track : tracks) {
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        PutBig32(file, uint32_t(track.size()));
        file.insert(file.end(), track.begin(), track.end());
    }
    return file;
}

// One held note of a square-wave lead: sound from its first frame to its last.
inline MidiBytes OneNote(uint32_t ticks) {
    return MidiFile({NoteTrack({{0, 69, 0, ticks}}, 80, ticks)});
}

// The file inside a RIFF "RMID" wrapper, after a chunk of another kind.
inline MidiBytes Rmid(const MidiBytes& midi) {
    auto little32 = [](MidiBytes& b, uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) b.push_back(uint8_t(v >> shift));
    };
    MidiBytes body = {'R', 'M', 'I', 'D', 'I', 'N', 'F', 'O'};
    little32(body, 3);
    body.insert(body.end(), {1, 2, 3, 0});
    body.insert(body.end(), {'d', 'a', 't', 'a'});
    little32(body, uint32_t(midi.size()));
    body.insert(body.end(), midi.begin(), midi.end());
    if (midi.size() % 2) body.push_back(0);
    MidiBytes file = {'R', 'I', 'F', 'F'};
    little32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

}  // namespace sndtest
