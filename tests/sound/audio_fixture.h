// Buffers filled from samples made in the test, and mixing them by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/test_reset.h"
#include "platform/headless/headless.h"
#include "sound/audio_buffer.h"

namespace qvtest {

// A fresh engine on the headless platform, the mixer not running.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::InstallPlatform(&qv::HeadlessPlatform());
        qv::headless::Reset();
        qv::ResetEngineForTests();
    }
    void TearDown() override {
        qv::ResetEngineForTests();
        qv::InstallPlatform(nullptr);
    }
};

inline qv::AudioBuffer* MakeBuffer(const qv::PcmFormat& format, const void* bytes, size_t size) {
    qv::AudioBuffer* buffer = qv::CreateAudioBuffer(format, size);
    if (!buffer) return nullptr;
    qv::AudioRegions regions{};
    if (!qv::LockAudioBuffer(buffer, 0, size, &regions)) return nullptr;
    std::memcpy(regions.first, bytes, regions.firstBytes);
    qv::UnlockAudioBuffer(buffer, regions);
    return buffer;
}

inline qv::AudioBuffer* MakeBuffer16(int channels, int rate, const std::vector<int16_t>& samples) {
    return MakeBuffer(qv::PcmFormat{channels, rate, 16}, samples.data(), samples.size() * 2);
}

inline qv::AudioBuffer* MakeBuffer8(int channels, int rate, const std::vector<uint8_t>& samples) {
    return MakeBuffer(qv::PcmFormat{channels, rate, 8}, samples.data(), samples.size());
}

// Frames of output, interleaved left and right.
inline std::vector<int16_t> Mix(int frames) {
    std::vector<int16_t> out(size_t(frames) * 2, int16_t(12345));
    qv::MixPlayingBuffers(out.data(), frames);
    return out;
}

// The same value on both sides, frame by frame.
inline std::vector<int16_t> BothSides(const std::vector<int16_t>& mono) {
    std::vector<int16_t> out;
    for (int16_t v : mono) {
        out.push_back(v);
        out.push_back(v);
    }
    return out;
}

}  // namespace qvtest
