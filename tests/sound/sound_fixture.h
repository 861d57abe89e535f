// The engine started without a window on the headless platform, whose audio
// device keeps what it mixed, and sounds made in the test from marker PCM.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "QvLib.h"
#include "decoder_fixtures.h"
#include "engine_fixture.h"
#include "platform/headless/headless.h"
#include "sound/sound_record.h"

namespace sndtest {

class SoundTest : public qvtest::HeadlessEngineTest {
protected:
    void SetUp() override {
        HeadlessEngineTest::SetUp();
        SetNoWindowMode(1);
        ASSERT_EQ(InitEngine(), 0);
    }
};

// Moves the clock in steps of a frame, pumping messages after each.
inline void PlayFor(int ms) {
    for (int t = 0; t < ms; t += 16) {
        qv::headless::AdvanceMilliseconds(16);
        PumpMessages();
    }
}

// frames frames of value on every channel.
inline Samples Constant(size_t frames, int channels, int16_t value) {
    return Samples(frames * size_t(channels), value);
}

inline Bytes Wave16(int channels, uint32_t rate, const Samples& samples) {
    return PcmWave(channels, rate, 16, ToBytes(samples));
}

inline int LoadWave(const Bytes& wave, int buffers = 1) {
    return LoadSoundFromMemory(wave.data(), wave.size(), buffers);
}

// The left side of what the device heard, from its first frame that is not silent.
inline std::vector<int16_t> HeardLeft() {
    const std::vector<int16_t>& mixed = qv::headless::MixedAudio();
    size_t first = 0;
    while (first < mixed.size() && mixed[first] == 0 && mixed[first + 1] == 0) first += 2;
    std::vector<int16_t> left;
    for (size_t i = first; i < mixed.size(); i += 2) left.push_back(mixed[i]);
    return left;
}

inline qv::SoundRecord* Record(int handle) { return qv::GetSound(handle); }

}  // namespace sndtest
