// The screen recording's AVI file: the frames' BMP files and the recorded
// sound joined into one uncompressed AVI (24-bit frames, 44100 Hz 16-bit
// stereo sound interleaved frame by frame).
#pragma once

#include <string>

namespace qv {

struct CaptureRecording {
    // Engine path of the recording's files: base + "_image%06d.bmp" per
    // frame, base + "_sound.wav", and base + ".avi" written here.
    std::string basePath;
    int width = 0, height = 0;  // of every frame
    int frames = 0;             // frame files 0 ... frames - 1
    int rate = 0;               // capture calls per second, a divisor of 44100
    int skip = 1;               // capture calls per frame
};

// 0, or -1 with a log line and no AVI file: a frame file or the sound file
// that is missing or too short, a file too large for the format, or a write
// that fails.
int WriteCaptureAvi(const CaptureRecording& recording);

}  // namespace qv
