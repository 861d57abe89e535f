// The Theora player: a decoder record steered by request flags, whose thread
// decodes ahead into a stock of frames, and the engine-side calls that seek,
// move the display frame and convert it into the frame image.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "QvLib.h"
#include "movie/theora_file.h"

namespace qv {

constexpr int kTheoraStockSize = 10;

enum TheoraThreadState { kStockFull = 0, kDecoding = 1, kSeeking = 2, kEnded = 3, kPaused = 4 };

struct TheoraStockEntry {
    std::atomic<int> inUse{0};
    int frame = -1;
    uint8_t* planes[3] = {};
    int widths[3] = {};
    int heights[3] = {};
};

struct TheoraPlayer {
    // Fixed at opening.
    TheoraScan scan;
    StreamOperations ops;
    void* stream = nullptr;

    // The decoding thread's own.
    TheoraReader reader;
    th_dec_ctx* decoder = nullptr;
    int lastDecoded = -1;

    // Shared: requests from the engine's thread, answers from the decoding thread.
    std::atomic<int> state{kPaused};
    std::atomic<int> pauseRequest{1};
    std::atomic<uint32_t> pauseGeneration{0};
    std::atomic<uint32_t> pauseAcknowledged{0};
    std::atomic<int> endRequest{0};
    std::atomic<int> seekRequest{0};
    std::atomic<int> seekTarget{0};
    std::atomic<int> endReached{0};
    std::atomic<int> displayFrame{-1};
    // Held while a stock entry is handed back or read for conversion.
    std::mutex stockLock;
    TheoraStockEntry stock[kTheoraStockSize];

    // The engine's thread's own.
    BaseImage frameImage{};
    bool imageConverted = false;

    std::thread thread;
};

// Opens the player on a stream that starts with "OggS": scan, decoder,
// thread, frame image, stock, and the first frame converted. Null on failure
// (logged where the failure is the player's own); the stream stays open and
// is the caller's.
TheoraPlayer* OpenTheoraPlayer(const StreamOperations* ops, void* stream);
// Ends the thread and releases everything the player holds but the stream.
void CloseTheoraPlayer(TheoraPlayer* player);

inline int TheoraFrameCount(const TheoraPlayer* p) { return p->scan.frameCount; }
inline int TheoraWidth(const TheoraPlayer* p) { return int(p->scan.info.pic_width); }
inline int TheoraHeight(const TheoraPlayer* p) { return int(p->scan.info.pic_height); }
// Frames per second as numerator / denominator, both above 0.
inline uint32_t TheoraRateNumerator(const TheoraPlayer* p) { return p->scan.info.fps_numerator; }
inline uint32_t TheoraRateDenominator(const TheoraPlayer* p) { return p->scan.info.fps_denominator; }

// Seeks: the display frame becomes the frame (clamped to the movie). Nothing
// when it is the display frame already; -1 when the thread does not pause.
int SeekTheoraPlayer(TheoraPlayer* player, int frame);
// Moves the display frame forward by n frames, wrapping at the end.
void AdvanceTheoraDisplay(TheoraPlayer* player, int n);
// Brings the frame image up to the display frame, waiting for the thread to
// decode it. false when the frame will not come (the data ended, the thread is gone).
bool ConvertTheoraFrame(TheoraPlayer* player);

}  // namespace qv
