// sound_stream: a short sound played on a key, and a tune looping as a
// stream sound, with the volume and pan changed by keys.
//
// Both are WAVE files built in memory and loaded with LoadSoundFromMemory.
// A normal sound is decoded whole and can overlap itself; a stream sound
// (SetCreateSoundType before loading) is decoded a little at a time into a
// ring that every PumpMessages refills. Space plays the sound, up and down
// change the volume, left and right the pan. Escape or closing the window
// ends the program.
#include <QvLib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

// A mono 16-bit WAVE file: the 44-byte header, then the samples.
static std::vector<unsigned char> MakeWave(const std::vector<int16_t>& samples, int rate) {
    std::vector<unsigned char> file;
    auto put = [&file](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    file.insert(file.end(), {'R', 'I', 'F', 'F'});
    put(36 + dataBytes, 4);
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);        // the format chunk's size
    put(1, 2);         // PCM
    put(1, 2);         // one channel
    put(rate, 4);
    put(rate * 2, 4);  // bytes per second
    put(2, 2);         // bytes per sample frame
    put(16, 2);        // bits per sample
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    put(dataBytes, 4);
    for (int16_t sample : samples) put(static_cast<uint16_t>(sample), 2);
    return file;
}

int main() {
    ChangeWindowMode(1);
    SetWindowTitle("sound_stream");
    if (InitEngine() != 0) return -1;

    const int rate = 22050;
    const double pi = 3.14159265358979;

    // The sound: a 0.2 second chirp that fades out.
    std::vector<int16_t> chirp(rate / 5);
    for (size_t i = 0; i < chirp.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double fade = 1.0 - static_cast<double>(i) / chirp.size();
        chirp[i] = static_cast<int16_t>(12000 * fade * std::sin(2 * pi * (600 + 1500 * t) * t * 2));
    }
    const std::vector<unsigned char> chirpFile = MakeWave(chirp, rate);
    const int sound = LoadSoundFromMemory(chirpFile.data(), chirpFile.size(), 3);

    // The tune: eight quarter-second notes going up and down, as a stream.
    const double notes[8] = {261.6, 329.6, 392.0, 523.3, 392.0, 329.6, 293.7, 246.9};
    const int noteLength = rate / 4;
    std::vector<int16_t> tune(8 * noteLength);
    for (size_t i = 0; i < tune.size(); ++i) {
        const double decay = 1.0 - static_cast<double>(i % noteLength) / noteLength;
        tune[i] = static_cast<int16_t>(8000 * decay * std::sin(2 * pi * notes[i / noteLength] * i / rate));
    }
    const std::vector<unsigned char> tuneFile = MakeWave(tune, rate);
    SetCreateSoundType(2);  // a stream, kept encoded in memory
    const int stream = LoadSoundFromMemory(tuneFile.data(), tuneFile.size(), 1);
    SetCreateSoundType(0);
    // Without a sound device nothing loads.
    if (sound == -1 || stream == -1 || PlaySound(stream, 3, 1) != 0) {  // the tune loops in the background
        std::fputs("sound_stream: the sounds did not load (no sound device? Log.txt tells)\n", stderr);
        EndEngine();
        return 1;
    }

    int volume = 255;  // 0-255
    int pan = 0;       // -10000 left ... 10000 right
    bool spaceWasDown = false;
    const uint32_t white = MakeColor(255, 255, 255);

    while (PumpMessages() == 0) {
        if (IsKeyDown(0x01)) break;  // Escape
        if (IsKeyDown(0xC8) && volume < 255) volume += 3;
        if (IsKeyDown(0xD0) && volume > 0) volume -= 3;
        if (IsKeyDown(0xCD) && pan < 10000) pan += 250;
        if (IsKeyDown(0xCB) && pan > -10000) pan -= 250;
        SetSoundVolume(volume, stream);
        SetSoundPan(pan, stream);
        SetSoundPan(pan, sound);
        const bool spaceDown = IsKeyDown(0x39) == 1;
        if (spaceDown && !spaceWasDown) PlaySound(sound, 1, 1);
        spaceWasDown = spaceDown;

        ClearScreen();
        DrawText(20, 20, "The tune loops as a stream sound; Space plays the chirp.", white, 0, 0);
        DrawText(20, 44, "Up / Down: volume   Left / Right: pan   Escape: end", white, 0, 0);

        // Volume: 0-255, and the engine's own value in hundredths of a decibel.
        DrawFormattedText(20, 100, white, "volume %d (%d)", volume, GetSoundVolumeRaw(stream) - 10000);
        DrawRectangle(20, 124, 20 + 2 * 255, 144, MakeColor(60, 60, 60), 1);
        DrawRectangle(20, 124, 20 + 2 * volume, 144, MakeColor(80, 200, 80), 1);

        // Pan: the marker sits where the sound is heard.
        DrawFormattedText(20, 170, white, "pan %d", pan);
        DrawRectangle(20, 194, 530, 214, MakeColor(60, 60, 60), 1);
        DrawLine(275, 190, 275, 218, MakeColor(150, 150, 150));
        const int panX = 275 + pan * 250 / 10000;
        DrawRectangle(panX - 5, 190, panX + 5, 218, MakeColor(240, 180, 60), 1);

        // The stream's place in the tune: its position counts samples.
        const long long position = GetSoundPosition(stream);
        const long long total = GetSoundTotalSamples(stream);
        DrawFormattedText(20, 240, white, "stream at sample %lld of %lld (%lld ms)", position, total,
                          GetSoundTime(stream));
        DrawRectangle(20, 264, 530, 284, MakeColor(60, 60, 60), 1);
        const int done = total > 0 ? static_cast<int>(510 * position / total) : 0;
        DrawRectangle(20, 264, 20 + done, 284, MakeColor(80, 140, 240), 1);
        // The notes as bars, the one playing filled.
        const int playing = total > 0 ? static_cast<int>(position * 8 / total) : -1;
        for (int n = 0; n < 8; ++n) {
            const int left = 20 + n * 510 / 8;
            const int height = static_cast<int>(notes[n] / 4);
            DrawRectangle(left + 4, 420 - height, left + 56, 420, MakeColor(80, 140, 240), n == playing);
        }

        DrawText(20, 440, IsSoundPlaying(sound) == 1 ? "chirp: playing" : "chirp: quiet", white, 0, 0);
        PresentScreen();
    }

    DeleteSound(sound);
    DeleteSound(stream);
    EndEngine();
    return 0;
}
