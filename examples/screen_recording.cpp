// screen_recording: records a moving scene and its sound into an AVI file.
// A tone is built as a WAVE file in memory and loaded in sound capture mode
// (SetSoundCaptureMode), so that what it plays goes into the recording
// instead of the speakers; its pitch follows the bouncing ball.
// StartScreenCapture begins a recording, CaptureScreenFrame once per frame
// adds the picture and the sound of that frame, and EndScreenCapture joins
// them into "recording/recording.avi" in the folder the program runs in. The
// first 90 frames are recorded; R records them again. Escape or closing the
// window ends it.
#include <QvLib.h>

#include <cmath>
#include <cstdint>
#include <vector>

// A mono 16-bit PCM WAVE file of one second of a 440 Hz sine.
std::vector<unsigned char> MakeToneWave() {
    const int rate = 44100;
    std::vector<unsigned char> wave;
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wave.push_back((v >> (8 * i)) & 0xFF); };
    auto put16 = [&](uint32_t v) { for (int i = 0; i < 2; ++i) wave.push_back((v >> (8 * i)) & 0xFF); };
    auto putText = [&](const char* text) { for (int i = 0; i < 4; ++i) wave.push_back(text[i]); };
    putText("RIFF");
    put32(36 + rate * 2);
    putText("WAVE");
    putText("fmt ");
    put32(16);
    put16(1);         // PCM
    put16(1);         // mono
    put32(rate);
    put32(rate * 2);  // bytes per second
    put16(2);         // bytes per sample
    put16(16);        // bits
    putText("data");
    put32(rate * 2);
    for (int i = 0; i < rate; ++i) {
        put16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * i / rate))));
    }
    return wave;
}

int main() {
    ChangeWindowMode(1);
    SetWindowTitle("Screen recording");
    if (InitEngine() != 0) return -1;
    SetTargetScreen(-2);

    SetSoundCaptureMode(1);  // before loading: switching deletes every sound
    const std::vector<unsigned char> wave = MakeToneWave();
    const int tone = LoadSoundFromMemory(wave.data(), wave.size(), 1);
    PlaySound(tone, 3, 1);  // loops in the background

    char folder[260] = "";
    GetCurrentDataDirectory(folder);
    const int recordFrames = 90;
    // Half size, every second frame: 320 x 240 at 30 frames a second.
    int recorded = StartScreenCapture("recording", 0.5, 2, 60) == 0 ? 0 : -1;
    bool saved = false;

    const uint32_t white = MakeColor(255, 255, 255);
    const uint32_t red = MakeColor(230, 40, 40);
    int x = 100, y = 120, dx = 5, dy = 3;
    char keys[256] = {};
    char lastKeys[256] = {};

    for (int frame = 0; PumpMessages() == 0 && ClearScreen() == 0; ++frame) {
        ReadKeyboardState(keys);
        if (keys[0x01]) break;  // Escape
        if (keys[0x13] && !lastKeys[0x13] && recorded < 0) {  // R
            recorded = StartScreenCapture("recording", 0.5, 2, 60) == 0 ? 0 : -1;
        }
        for (int i = 0; i < 256; ++i) lastKeys[i] = keys[i];

        // The scene: a sky of bands, a turning square and a bouncing ball.
        for (int band = 0; band < 12; ++band) {
            DrawRectangle(0, band * 40, 640, band * 40 + 40, MakeColor(20, 30 + band * 8, 80 + band * 12), 1);
        }
        const double turn = frame * 0.04;
        int corners[8];
        for (int c = 0; c < 4; ++c) {
            corners[c * 2] = 480 + static_cast<int>(std::cos(turn + c * 1.5707963) * 70);
            corners[c * 2 + 1] = 300 + static_cast<int>(std::sin(turn + c * 1.5707963) * 70);
        }
        DrawQuadrangle(corners[0], corners[1], corners[2], corners[3], corners[4], corners[5], corners[6],
                       corners[7], MakeColor(250, 200, 60), 1);
        x += dx;
        y += dy;
        if (x < 30 || x > 610) dx = -dx;
        if (y < 30 || y > 450) dy = -dy;
        DrawCircle(x, y, 30, MakeColor(90, 220, 140), 1);
        // Higher on the screen, higher in pitch.
        SetSoundFrequency(44100 + (240 - y) * 60, tone);

        if (recorded >= 0) {
            DrawCircle(24, 24, 8, red, 1);
            DrawFormattedText(40, 16, white, "REC %d / %d", recorded, recordFrames);
        } else if (saved) {
            DrawFormattedText(16, 16, white, "Saved %s/recording/recording.avi", folder);
            DrawText(16, 40, "R records again.", white, 0, 0);
        } else {
            DrawText(16, 16, "The recording failed: see Log.txt.", white, 0, 0);
        }

        // The picture is taken of the frame as drawn, before it is shown.
        if (recorded >= 0) {
            CaptureScreenFrame();
            if (++recorded == recordFrames) {
                saved = EndScreenCapture() == 0;
                recorded = -1;
            }
        }
        PresentScreen();
    }

    if (recorded >= 0) EndScreenCapture();  // a recording cut short still makes its file
    DeleteSound(tone);
    EndEngine();
    return 0;
}
