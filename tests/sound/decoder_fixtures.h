// Sound files made in the test for the decoder suites: WAVE files chunk by
// chunk, IMA and MS ADPCM encoders (Ogg Vorbis and MP3 in sound_encoders.h),
// and a decoder opened over a memory block.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "QvLib.h"
#include "file/stream.h"
#include "sound/sound_decoder.h"
#include "sound_encoders.h"

namespace sndtest {

void Put16(Bytes& out, uint32_t v);
void Put32(Bytes& out, uint32_t v);
Bytes ToBytes(const Samples& samples);
Samples ToSamples(const Bytes& bytes);

struct Chunk {
    std::string id;  // four characters
    Bytes data;
};
// "RIFF", size, "WAVE" and the chunks, each with its pad byte when odd.
Bytes Riff(const std::vector<Chunk>& chunks);
// The 16 bytes of a format record's fixed part.
Bytes FormatRecord(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t bytesPerSecond, uint16_t align,
                   uint16_t bits);
// The fixed part, then the extra size and the extra bytes.
Bytes FormatRecordEx(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t bytesPerSecond, uint16_t align,
                     uint16_t bits, const Bytes& extra);
Bytes PcmWave(int channels, uint32_t rate, int bits, const Bytes& pcm);

// IMA ADPCM blocks of align bytes (the last one possibly shorter), and
// what a decoder must give back for them.
struct Encoded {
    Bytes data;
    Samples decoded;
    size_t samplesPerBlock;
};
Encoded EncodeImaAdpcm(const Samples& input, int channels, size_t align);
Bytes ImaAdpcmWave(const Encoded& e, int channels, uint32_t rate, size_t align);
// MS ADPCM with the seven standard coefficient pairs, each block using
// another pair.
Encoded EncodeMsAdpcm(const Samples& input, int channels, size_t align);
Bytes MsAdpcmWave(const Encoded& e, int channels, uint32_t rate, size_t align);
extern const int kMsCoefficients[7][2];

// A decoder open over a copy of the bytes, closed with its stream at the end.
class MemoryDecoder {
public:
    explicit MemoryDecoder(Bytes bytes);
    ~MemoryDecoder();
    MemoryDecoder(const MemoryDecoder&) = delete;
    MemoryDecoder& operator=(const MemoryDecoder&) = delete;
    int result() const { return result_; }
    qv::SoundDecoder* get() { return &decoder_; }
    // Reads until the decoder stops, in pieces of at most piece bytes.
    Bytes ReadAll(size_t piece = 10000);
    Bytes Read(size_t bytes);

private:
    Bytes bytes_;
    void* stream_ = nullptr;
    qv::SoundDecoder decoder_{};
    int result_ = -1;
};

// Checks that every test hands back what it allocated through the engine.
class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override { allocations_ = GetAllocationCount(); }
    void TearDown() override { EXPECT_EQ(GetAllocationCount(), allocations_); }
    int allocations_ = 0;
};

}  // namespace sndtest
