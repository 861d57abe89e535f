// Ogg Theora movies made in memory by libtheoraenc (with a Vorbis sound
// track from libvorbisenc when asked), and a reference decode of them by
// libtheoradec alone, for the movie tests and the decoding benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace movietest {

using Bytes = std::vector<uint8_t>;

struct MovieShape {
    int frames = 24;
    int width = 64;   // the picture; the coded frame is rounded up to 16
    int height = 48;
    int picX = 0, picY = 0;
    int rateNumerator = 24, rateDenominator = 1;
    int keyframeInterval = 8;
    bool sound = false;   // a 44100 Hz mono Vorbis track as long as the movie
    bool noise = false;   // pictures of noise, whose keyframes are large
    bool pagePerPacket = false;  // each video packet flushed onto pages of its own
};

struct Movie {
    Bytes data;
    std::vector<int> keyframes;  // frame numbers, as the encoder marked them
};

// Every frame shows its number as 12 bits: 4 × 3 blocks of 16 × 16 pixels of
// the picture, bit 0 at the top left, white for 1 and black for 0.
Movie MakeMovie(const MovieShape& shape);
int ReadFrameNumber(const uint32_t* argb, int pitchPixels);

// Every frame of the movie decoded in order by libtheoradec, converted to
// 0x00RRGGBB with the engine's conversion: the frames a straight decode gives.
std::vector<std::vector<uint32_t>> StraightDecode(const Bytes& movie);

// Writes the bytes to a file of that name in the current folder.
void WriteFile(const std::string& name, const Bytes& data);

// The Theora identification header's fields by their byte offset in the header packet.
constexpr int kIdFrameWidthInBlocks = 10;  // 16 bits, big-endian
constexpr int kIdFrameRateNumerator = 22;  // 32 bits, big-endian
// The movie with four bytes of its identification header replaced (and the page's checksum made right).
Bytes PatchIdHeader(const Bytes& movie, int offset, const uint8_t bytes[4], int length);

}  // namespace movietest
