// playsound: plays a sound file (WAVE, Ogg Vorbis, MP3) or a MIDI file through
// the engine's audio device until it ends, to hear on a desktop what a
// program would.
//
//   playsound FILE [--stream]
//
// --stream plays a sound as a stream sound, decoded while it plays. A name
// ending in .mid, .midi or .rmi plays as music, through the General MIDI
// synthesizer (the SoundFont QV_SOUNDFONT names, else the system's).
#include <cstdio>
#include <cstring>
#include <string>

#include <strings.h>

#include "QvLib.h"
#include "text/encoding.h"

namespace {

bool EndsWith(const std::string& name, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

bool IsMidiName(const std::string& name) {
    return EndsWith(name, ".mid") || EndsWith(name, ".midi") || EndsWith(name, ".rmi");
}

int PlayMidi(const char* shown, const std::string& path) {
    const int music = LoadMusicMem(path.c_str());
    if (music < 0) {
        std::fprintf(stderr, "playsound: %s: cannot be read\n", shown);
        return 1;
    }
    std::printf("%s: MIDI\n", shown);
    // Returns when the piece has ended.
    if (PlayMusicHandle(music, 0) != 0) {
        std::fprintf(stderr, "playsound: %s: cannot be played (no SoundFont, or not a MIDI file)\n", shown);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--stream") != 0)) {
        std::fprintf(stderr, "usage: playsound FILE [--stream]\n");
        return 2;
    }
    // The engine's paths are code page 932 texts; the command line is UTF-8.
    std::string path;
    if (!qv::Utf8ToCp932(argv[1], std::strlen(argv[1]), path)) {
        std::fprintf(stderr, "playsound: %s: the name has characters the engine cannot name\n", argv[1]);
        return 1;
    }
    SetLogFileOutput(0);
    SetNoWindowMode(1);
    if (InitEngine() != 0) {
        std::fprintf(stderr, "playsound: the engine did not start\n");
        return 1;
    }
    if (IsMidiName(argv[1])) {
        const int result = PlayMidi(argv[1], path);
        EndEngine();
        return result;
    }
    if (argc == 3) SetCreateSoundType(3);
    const int sound = LoadSound(path.c_str(), 1);
    if (sound < 0) {
        std::fprintf(stderr, "playsound: %s: cannot be played (no sound device, or not a sound file)\n", argv[1]);
        EndEngine();
        return 1;
    }
    std::printf("%s: %lld ms\n", argv[1], GetSoundTotalTime(sound));
    PlaySound(sound, 0, 1);  // returns when the sound has ended
    EndEngine();
    return 0;
}
