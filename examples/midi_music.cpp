// midi_music: a MIDI piece built in memory and played as music, with its
// state on the screen.
//
// The piece ("Frere Jacques", a melody and a bass line) is a standard MIDI
// file made below byte by byte; PlayMusicFromMemory plays it through the
// General MIDI synthesizer, looping. The screen shows whether it plays, its
// time and the notes with a line where the music is. Space stops it and
// plays it again, up and down change the volume. Escape or closing the
// window ends the program.
#include <QvLib.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <vector>

struct Note {
    int pitch;   // MIDI note number, 60 is middle C
    int length;  // in ticks, 480 to a quarter note
};

// A MIDI number: seven bits a byte, the first bytes with their top bit set.
static void PutVariableLength(std::vector<unsigned char>& out, uint32_t value) {
    unsigned char bytes[4];
    int count = 0;
    do {
        bytes[count++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (count > 1) out.push_back(bytes[--count] | 0x80);
    out.push_back(bytes[0]);
}

// One track chunk: a tempo (0: none), an instrument, then the notes one after another.
static void PutTrack(std::vector<unsigned char>& file, const std::vector<Note>& notes, int channel, int program,
                     int microsecondsPerQuarter) {
    std::vector<unsigned char> events;
    auto put = [&events](std::initializer_list<int> bytes) {
        for (int byte : bytes) events.push_back(static_cast<unsigned char>(byte));
    };
    if (microsecondsPerQuarter != 0)
        put({0x00, 0xFF, 0x51, 0x03, microsecondsPerQuarter >> 16, microsecondsPerQuarter >> 8, microsecondsPerQuarter});
    put({0x00, 0xC0 | channel, program});
    for (const Note& note : notes) {
        put({0x00, 0x90 | channel, note.pitch, 96});  // note on, at velocity 96
        PutVariableLength(events, note.length);
        put({0x80 | channel, note.pitch, 0});         // note off
    }
    put({0x00, 0xFF, 0x2F, 0x00});  // end of track
    const int size = static_cast<int>(events.size());
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<unsigned char>(size >> shift));
    file.insert(file.end(), events.begin(), events.end());
}

int main() {
    ChangeWindowMode(1);
    SetWindowTitle("midi_music");
    // Sound device mode 1 gives music a master volume that SetMusicVolume
    // sets; in mode 0, the default, music plays at full volume.
    SetSoundDeviceMode(1);
    if (InitEngine() != 0) return -1;

    const int q = 480, e = 240, h = 960;
    const std::vector<Note> melody = {
        {60, q}, {62, q}, {64, q}, {60, q}, {60, q}, {62, q}, {64, q}, {60, q},
        {64, q}, {65, q}, {67, h}, {64, q}, {65, q}, {67, h},
        {67, e}, {69, e}, {67, e}, {65, e}, {64, q}, {60, q}, {67, e}, {69, e}, {67, e}, {65, e}, {64, q}, {60, q},
        {60, q}, {55, q}, {60, h}, {60, q}, {55, q}, {60, h}};
    const std::vector<Note> bass = {{48, h}, {43, h}, {48, h}, {43, h}, {48, h}, {43, h}, {48, h}, {43, h},
                                    {48, h}, {43, h}, {48, h}, {43, h}, {48, h}, {43, h}, {48, h}, {36, h}};
    const int pieceTicks = 32 * q;
    const int millisecondsPerQuarter = 400;  // 150 beats a minute

    // The file: a header chunk (format 1, two tracks, 480 ticks a quarter), then the tracks.
    std::vector<unsigned char> midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, q >> 8, q & 0xFF};
    PutTrack(midi, melody, 0, 73, millisecondsPerQuarter * 1000);  // flute
    PutTrack(midi, bass, 1, 32, 0);                                // acoustic bass

    // Without a sound device or a SoundFont the music cannot play.
    if (PlayMusicFromMemory(midi.data(), midi.size(), 3) != 0) {  // loops in the background
        std::fputs("midi_music: the music does not play (no sound device or SoundFont? Log.txt tells)\n", stderr);
        EndEngine();
        return 1;
    }
    int volume = 255;
    bool spaceWasDown = false;
    const uint32_t white = MakeColor(255, 255, 255);

    while (PumpMessages() == 0) {
        if (IsKeyDown(0x01)) break;  // Escape
        const bool spaceDown = IsKeyDown(0x39) == 1;
        if (spaceDown && !spaceWasDown) {
            if (IsMusicPlaying() == 1) StopMusic();
            else PlayMusicFromMemory(midi.data(), midi.size(), 3);
        }
        spaceWasDown = spaceDown;
        if (IsKeyDown(0xC8) && volume < 255) volume += 5;
        if (IsKeyDown(0xD0) && volume > 0) volume -= 5;
        SetMusicVolume(volume);

        const bool playing = IsMusicPlaying() == 1;
        const long long time = GetMusicPlayTime();
        ClearScreen();
        DrawText(20, 20, "Frere Jacques, built in memory as a MIDI file", white, 0, 0);
        DrawText(20, 44, "Space: stop / play   Up / Down: volume   Escape: end", white, 0, 0);
        DrawFormattedText(20, 84, playing ? MakeColor(120, 240, 120) : MakeColor(240, 120, 120), "%s",
                          playing ? "playing" : "stopped");
        DrawFormattedText(140, 84, white, "time %lld ms   volume %d   %d bytes of MIDI", time, volume,
                          static_cast<int>(midi.size()));

        // The notes: one column of pixels per 25 ticks, higher notes higher.
        const int rollTop = 130, rollBottom = 460;
        DrawRectangle(8, rollTop, 632, rollBottom, MakeColor(30, 30, 50), 1);
        int tick = 0;
        for (const Note& note : melody) {
            const int y = rollBottom - (note.pitch - 30) * 8;
            DrawRectangle(12 + tick / 25, y, 12 + (tick + note.length) / 25 - 1, y + 7, MakeColor(240, 200, 80), 1);
            tick += note.length;
        }
        tick = 0;
        for (const Note& note : bass) {
            const int y = rollBottom - (note.pitch - 30) * 8;
            DrawRectangle(12 + tick / 25, y, 12 + (tick + note.length) / 25 - 1, y + 7, MakeColor(100, 160, 240), 1);
            tick += note.length;
        }
        // Where the music is: its time turned into ticks, within the loop.
        if (playing && time >= 0) {
            const int at = static_cast<int>(time * q / millisecondsPerQuarter % pieceTicks);
            DrawLine(12 + at / 25, rollTop, 12 + at / 25, rollBottom, white);
        }
        PresentScreen();
    }

    StopMusic();
    EndEngine();
    return 0;
}
