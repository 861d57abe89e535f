// Presented frames written as PNG files, as QV_FRAMES=DIR and
// QV_FRAMES_AT=10,20,300 ask: DIR/NNNNNN.png by frame number (six digits),
// every finished frame or only the listed ones. Both windows honour them, the
// headless one and the real one, so that a run in a real window can be
// checked against a headless run of the same script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

constexpr const char* kFramesVariable = "QV_FRAMES";
constexpr const char* kFramesAtVariable = "QV_FRAMES_AT";

struct FrameCapture {
    std::string folder;       // empty: nothing is captured
    std::vector<int> frames;  // empty: every frame

    bool Wants(int frame) const;
    // The highest listed frame: after it a run that captures has nothing more to show.
    bool IsLastListed(int frame) const;
    // Writes the frame (0xAARRGGBB rows) as DIR/NNNNNN.png; a failure is told on stderr.
    void Write(int frame, const std::vector<uint32_t>& argb, int width, int height) const;
};

// Reads QV_FRAMES and QV_FRAMES_AT and makes the folder; false, with the
// reason on stderr, for a list that is not frame numbers.
bool ReadFrameCapture(FrameCapture* capture);

// "10,20,300" as frame numbers; false with a reason for anything else.
bool ParseFrameList(const std::string& text, std::vector<int>& frames, std::string* error);

// Writes 0xAARRGGBB rows as an 8-bit RGB PNG file; false when it cannot.
bool WritePng(const std::string& path, const std::vector<uint32_t>& argb, int width, int height);

}  // namespace qv
