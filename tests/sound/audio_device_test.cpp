// The audio devices under the mixer: the headless one mixing along the
// virtual clock, and SDL's dummy device with its own thread.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio_fixture.h"
#include "platform/headless/headless.h"
#include "platform/sdl/sdl_audio.h"
#include "sound/audio_buffer.h"

namespace {

using qvtest::MakeBuffer16;

class HeadlessAudio : public qvtest::AudioTest {};

// A buffer whose sample n is n (mono, 44100 Hz).
qv::AudioBuffer* Ramp(int samples) {
    // Mono 16-bit at 44100 Hz: a frame is two bytes, and each sample value shows exactly which
    // frame the device heard.
    std::vector<int16_t> ramp;
    for (int i = 0; i < samples; ++i) ramp.push_back(int16_t(i));
    return MakeBuffer16(1, 44100, ramp);
}

TEST_F(HeadlessAudio, TheDeviceHearsExactlyWhatWasMixedAlongTheVirtualClock) {
    ASSERT_TRUE(qv::StartMixer());
    EXPECT_TRUE(qv::MixerRunning());
    qv::AudioBuffer* b = Ramp(10000);
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(b, false);
    // 100 ms at 44100 frames a second is 4410 frames.
    qv::headless::AdvanceMilliseconds(100);
    qv::GetPlatform().audio->CatchUp();
    const std::vector<int16_t>& heard = qv::headless::MixedAudio();
    ASSERT_EQ(heard.size(), 4410u * 2);
    for (int i = 0; i < 4410; ++i) {
        // A mono sample is heard the same on both sides of each stereo frame.
        ASSERT_EQ(heard[2 * i], i) << i;
        ASSERT_EQ(heard[2 * i + 1], i) << i;
    }
    // 4410 mono 16-bit frames are 8820 bytes.
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 4410u * 2);
    EXPECT_EQ(qv::GetPlatform().audio->PlayedFrames(), 4410u);
}

TEST_F(HeadlessAudio, FramesFollowTheClockWithTheFractionCarried) {
    ASSERT_TRUE(qv::StartMixer());
    qv::AudioService& device = *qv::GetPlatform().audio;
    // 3 ms is 132.3 frames: the tenths add up instead of getting lost.
    const uint64_t expected[] = {132, 264, 396, 529, 661, 793, 926, 1058, 1190, 1323};
    for (uint64_t frames : expected) {
        qv::headless::AdvanceMilliseconds(3);
        EXPECT_EQ(device.PlayedFrames(), frames);
    }
    EXPECT_EQ(qv::headless::MixedAudio().size(), 1323u * 2);
}

TEST_F(HeadlessAudio, StateChangesTakeEffectAtTheMomentTheyAreMade) {
    ASSERT_TRUE(qv::StartMixer());
    qv::AudioBuffer* b = MakeBuffer16(1, 44100, std::vector<int16_t>(44100, 300));
    ASSERT_NE(b, nullptr);
    qv::headless::AdvanceMilliseconds(10);  // 441 frames of silence, heard before the play
    qv::PlayAudioBuffer(b, false);
    qv::headless::AdvanceMilliseconds(10);
    // The position query mixes up to the clock first.
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 441u * 2);
    qv::StopAudioBuffer(b);
    qv::headless::AdvanceMilliseconds(10);
    qv::GetPlatform().audio->CatchUp();
    const std::vector<int16_t>& heard = qv::headless::MixedAudio();
    // Three 10 ms steps make 1323 frames. Frames 0 to 440 are silence, 441 to 881 carry the
    // buffer's 300, and from 882 on it is silence again after the stop.
    ASSERT_EQ(heard.size(), 1323u * 2);
    EXPECT_EQ(heard[2 * 440], 0);
    EXPECT_EQ(heard[2 * 441], 300);
    EXPECT_EQ(heard[2 * 881 + 1], 300);
    EXPECT_EQ(heard[2 * 882], 0);
}

TEST_F(HeadlessAudio, AOneShotBufferEndsByItselfAsTheClockPasses) {
    ASSERT_TRUE(qv::StartMixer());
    qv::AudioBuffer* b = MakeBuffer16(1, 44100, std::vector<int16_t>(441, 9));  // 10 ms
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(b, false);
    // 9 ms is 396.9 frames, short of the 441-frame buffer; by 10 ms the whole buffer has been
    // heard.
    qv::headless::AdvanceMilliseconds(9);
    EXPECT_TRUE(qv::IsAudioBufferPlaying(b));
    qv::headless::AdvanceMilliseconds(1);
    EXPECT_FALSE(qv::IsAudioBufferPlaying(b));
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 0u);
}

TEST_F(HeadlessAudio, WithoutADeviceTheMixerDoesNotStartAndNothingMoves) {
    // Set before StartMixer, so the mixer finds no device to open.
    qv::headless::SetAudioAvailable(false);
    EXPECT_FALSE(qv::StartMixer());
    EXPECT_FALSE(qv::MixerRunning());
    qv::AudioBuffer* b = Ramp(100);
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(b, false);
    qv::headless::AdvanceMilliseconds(1000);
    // The play is recorded, but with no mixer running nothing moves the position.
    EXPECT_TRUE(qv::IsAudioBufferPlaying(b));
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 0u);
    EXPECT_TRUE(qv::headless::MixedAudio().empty());
}

TEST_F(HeadlessAudio, InCaptureModeTheDeviceHearsSilenceAndOnlyTheCaptureMovesBuffers) {
    ASSERT_TRUE(qv::StartMixer());
    // With capture on, the device is given silence and buffers stand still until Mix captures
    // them.
    qv::SetMixerCapture(true);
    EXPECT_TRUE(qv::MixerCapture());
    qv::AudioBuffer* b = Ramp(1000);
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(b, false);
    qv::headless::AdvanceMilliseconds(10);
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 0u);
    const std::vector<int16_t>& heard = qv::headless::MixedAudio();
    ASSERT_EQ(heard.size(), 441u * 2);
    for (int16_t v : heard) ASSERT_EQ(v, 0);
    // Three captured frames take samples 0, 1 and 2, which moves the position 6 bytes.
    std::vector<int16_t> captured = qvtest::Mix(3);
    EXPECT_EQ(captured, qvtest::BothSides({0, 1, 2}));
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 6u);
    qv::SetMixerCapture(false);
    qv::headless::AdvanceMilliseconds(1);
    qv::GetPlatform().audio->CatchUp();
    // Once capture ends, the device carries on from where the capture left off, so frame 441 holds
    // sample 3.
    EXPECT_EQ(heard[2 * 441], 3);
}

TEST_F(HeadlessAudio, ResetClosesTheDeviceAndForgetsWhatItHeard) {
    ASSERT_TRUE(qv::StartMixer());
    qv::headless::AdvanceMilliseconds(5);
    qv::GetPlatform().audio->CatchUp();
    EXPECT_FALSE(qv::headless::MixedAudio().empty());
    EXPECT_FALSE(qv::GetPlatform().audio->Open([](int16_t*, int, void*) {}, nullptr));  // one user at a time
    // Reset clears what was heard. EndMixer then gives up the device, so a new StartMixer can open
    // it.
    qv::headless::Reset();
    EXPECT_TRUE(qv::headless::MixedAudio().empty());
    qv::EndMixer();
    EXPECT_TRUE(qv::StartMixer());
}

TEST_F(HeadlessAudio, AClockSetBackOrFarAheadMixesNoHoursOfSound) {
    ASSERT_TRUE(qv::StartMixer());
    qv::AudioService& device = *qv::GetPlatform().audio;
    // Moving the clock backwards counts no played frames.
    qv::headless::SetMilliseconds(5000);  // back
    EXPECT_EQ(device.PlayedFrames(), 0u);
    // An hour ahead counts only 60 s worth, 60 × 44100 = 2,646,000 frames, rather than the hour's
    // 158,760,000.
    qv::headless::AdvanceMilliseconds(3600 * 1000);
    EXPECT_EQ(device.PlayedFrames(), 60u * 44100);
}

// A device pulled by hand, telling whatever played-frame count the test sets:
// positions between the device's calls.
class ManualDevice final : public qv::AudioService {
public:
    // Keeps the mixer's callback for Pull. It always succeeds, so StartMixer takes this device.
    bool Open(qv::AudioMixFunction mix, void* context) override {
        mix_ = mix;
        context_ = context;
        return true;
    }
    void Close() override { mix_ = nullptr; }
    // Lock and Unlock do nothing, since Pull runs on the test's own thread.
    void Lock() override {}
    void Unlock() override {}
    // The test sets played to say how much of the mixed chunks the listener has heard.
    uint64_t PlayedFrames() override { return played; }
    void CatchUp() override {}
    const char* DeviceName() override { return "manual"; }
    // Mixes one chunk of frames into a throwaway stereo buffer, as a device callback would.
    void Pull(int frames) {
        std::vector<int16_t> out(size_t(frames) * 2);
        mix_(out.data(), frames, context_);
    }
    uint64_t played = 0;

private:
    qv::AudioMixFunction mix_ = nullptr;
    void* context_ = nullptr;
};

class ChunkedDevice : public qvtest::AudioTest {
protected:
    void SetUp() override {
        qvtest::AudioTest::SetUp();
        // A copy of the headless platform with this device put in its place. It is installed
        // before StartMixer so that the mixer opens device_.
        platform_ = qv::HeadlessPlatform();
        platform_.audio = &device_;
        qv::InstallPlatform(&platform_);
        ASSERT_TRUE(qv::StartMixer());
    }
    ManualDevice device_;
    qv::Platform platform_{};
};

TEST_F(ChunkedDevice, APositionMovesWithWhatIsHeardOfTheChunkNotWithTheChunks) {
    qv::AudioBuffer* b = MakeBuffer16(1, 44100, std::vector<int16_t>(10000, 1));
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(b, false);
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 0u);
    device_.Pull(1024);  // mixed a chunk ahead of the listener
    // Within a chunk, the position follows played frames at two bytes per mono frame. It stops at
    // the chunk's 1024 frames however many more are said to be played.
    struct Case {
        uint64_t played;
        size_t bytes;
    } firstChunk[] = {{0, 0}, {100, 200}, {1023, 2046}, {1024, 2048}, {5000, 2048}};
    for (const Case& c : firstChunk) {
        device_.played = c.played;
        EXPECT_EQ(qv::GetAudioBufferPosition(b), c.bytes) << c.played;
    }
    device_.Pull(1024);
    // Halfway into the second chunk: 1536 frames, 3072 bytes.
    device_.played = 1024 + 512;
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 1536u * 2);
    // A position set, or a rate changed, is where the buffer is until the next chunk.
    ASSERT_TRUE(qv::SetAudioBufferPosition(b, 6000));
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 6000u);
    device_.Pull(1024);
    device_.played = 2048 + 10;
    // 10 frames into the third chunk puts the position 20 bytes past 6000.
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 6020u);
    // A rate change moves the position to where the whole chunk left it: 1024 frames at the old
    // rate, 2048 bytes past 6000.
    qv::SetAudioBufferRate(b, 22050);
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 6000u + 2048);
    device_.Pull(1024);
    device_.played = 3072 + 100;
    // At half the buffer's own rate, 100 heard frames move it 50 frames, which is 100 bytes.
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 6000u + 2048 + 100);
    // Stopped, it is where the mixing left it.
    qv::StopAudioBuffer(b);
    // The whole fourth chunk was mixed at half rate: 512 frames, 1024 bytes.
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 6000u + 2048 + 1024);
}

TEST_F(ChunkedDevice, ALoopingPositionWrapsInsideTheChunk) {
    qv::AudioBuffer* b = MakeBuffer16(1, 44100, std::vector<int16_t>(1000, 1));
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(b, true);
    device_.Pull(1024);
    // Frame 999 is the buffer's last. At 1000 the 1000-sample loop is back at 0, and 1010 is 10
    // frames, 20 bytes, into the next pass.
    const uint64_t played[] = {999, 1000, 1010};
    const size_t bytes[] = {1998, 0, 20};
    for (int i = 0; i < 3; ++i) {
        device_.played = played[i];
        EXPECT_EQ(qv::GetAudioBufferPosition(b), bytes[i]) << played[i];
    }
}

// The SDL device, on SDL's dummy driver where it has one.

TEST(SdlAudio, PlayedFramesMoveInsideAChunkAndStopAtItsEnd) {
    struct Case {
        uint64_t nowNs;
        uint64_t frames;
    } cases[] = {
        {1000000000, 5000},          // the moment the chunk was taken
        {999000000, 5000},           // a clock read before it
        {1000000000 + 10000000, 5441},  // 10 ms into it
        {1000000000 + 23000000, 6014},  // 23 ms: 1014.3 frames
        {1000000000 + 24000000, 6024},  // past its end: the chunk's end
        {1000000000 + 900000000, 6024},
    };
    // Worked: 10 ms gives 441 frames, so the rate is 44100. 23 ms is 1014.3 frames, giving 5000 +
    // 1014. 24 ms would be 1058.4, more than the 1024-frame chunk, so the count stops at 6024.
    for (const Case& c : cases) EXPECT_EQ(qv::ExtrapolatePlayedFrames(5000, 1024, 1000000000, c.nowNs), c.frames);
    // A chunk of zero frames never moves the count.
    EXPECT_EQ(qv::ExtrapolatePlayedFrames(0, 0, 1000000000, 2000000000), 0u);
}

// Atomic because CountingMix runs on SDL's audio thread while the test reads the count.
std::atomic<int> g_chunks{0};

void CountingMix(int16_t* out, int frames, void*) {
    // Writes silence to all 2 × frames values of the stereo buffer.
    for (int i = 0; i < frames * 2; ++i) out[i] = 0;
    g_chunks.fetch_add(1);
}

TEST(SdlAudio, TheDummyDeviceCallsTheMixAndCountsPlayedFramesSmoothly) {
    // Set before the device opens so that SDL picks its dummy driver; the test skips where that
    // driver is missing.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    qv::AudioService& device = qv::SdlAudio();
    if (!device.Open(CountingMix, nullptr)) GTEST_SKIP() << "no dummy audio driver: " << SDL_GetError();
    EXPECT_STREQ(device.DeviceName(), "dummy");
    // Waits up to 5 s for four callbacks, so the device is running steadily before its count is
    // sampled.
    const Uint64 deadline = SDL_GetTicks64() + 5000;
    while (g_chunks.load() < 4 && SDL_GetTicks64() < deadline) SDL_Delay(1);
    ASSERT_GE(g_chunks.load(), 4) << "the dummy device never called back";
    uint64_t last = 0;
    bool insideAChunk = false;
    for (int i = 0; i < 100; ++i) {
        device.Lock();  // the mix cannot run meanwhile, and the count can still be read
        const uint64_t played = device.PlayedFrames();
        device.Unlock();
        EXPECT_GE(played, last);
        // A count that is not a multiple of 1024 shows the device moving within a chunk, not only
        // a whole chunk at a time.
        if (played % 1024 != 0) insideAChunk = true;
        last = played;
        SDL_Delay(1);
    }
    EXPECT_TRUE(insideAChunk);
    device.Close();
    const int chunks = g_chunks.load();
    // 60 ms leaves room for any callback that might still arrive after Close.
    SDL_Delay(60);
    EXPECT_EQ(g_chunks.load(), chunks);  // closed: no more calls
    unsetenv("SDL_AUDIODRIVER");
}

TEST(SdlAudio, AMixerOnTheSdlPlatformPlaysABuffer) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    qv::InstallPlatform(&qv::SdlPlatform());
    // Resets after installing, so the engine starts from nothing on the SDL platform.
    qv::ResetEngineForTests();
    if (!qv::StartMixer()) GTEST_SKIP() << "no dummy audio driver";
    qv::AudioBuffer* b = MakeBuffer16(2, 44100, std::vector<int16_t>(2 * 44100, 1));
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(b, true);
    // Waits up to 5 s for the device's thread to move the position, which must then be a whole
    // 4-byte stereo frame.
    const Uint64 deadline = SDL_GetTicks64() + 5000;
    while (qv::GetAudioBufferPosition(b) == 0 && SDL_GetTicks64() < deadline) SDL_Delay(2);
    EXPECT_GT(qv::GetAudioBufferPosition(b), 0u);
    EXPECT_EQ(qv::GetAudioBufferPosition(b) % 4, 0u);
    qv::ResetEngineForTests();
    EXPECT_FALSE(qv::MixerRunning());
    qv::InstallPlatform(nullptr);
    unsetenv("SDL_AUDIODRIVER");
}

// The engine's thread changes buffers while the device's thread mixes them
// (run under ThreadSanitizer, this shows any state touched outside the lock).
TEST(SdlAudio, BuffersChangeWhileTheDevicesThreadMixes) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    qv::InstallPlatform(&qv::SdlPlatform());
    qv::ResetEngineForTests();
    if (!qv::StartMixer()) GTEST_SKIP() << "no dummy audio driver";
    // A looping 22050 Hz stereo buffer keeps the device mixing through every round.
    qv::AudioBuffer* kept = MakeBuffer16(2, 22050, std::vector<int16_t>(4410, 3));
    ASSERT_NE(kept, nullptr);
    qv::PlayAudioBuffer(kept, true);
    const Uint64 end = SDL_GetTicks64() + 150;
    int rounds = 0;
    while (SDL_GetTicks64() < end) {
        // Each round makes, duplicates, plays, changes and releases buffers while the device's
        // thread may be mixing them.
        qv::AudioBuffer* b = MakeBuffer16(1, 44100, std::vector<int16_t>(300, 5));
        ASSERT_NE(b, nullptr);
        qv::AudioBuffer* copy = qv::DuplicateAudioBuffer(b);
        qv::PlayAudioBuffer(b, rounds % 2 == 0);
        qv::PlayAudioBuffer(copy, false);
        EXPECT_EQ(qv::GetAudioBufferPosition(kept) % 4, 0u);
        // Capture is on only in every seventh round.
        qv::SetMixerCapture(rounds % 7 == 0);
        // Changes last before the pause, so the device mixes right after them.
        qv::SetAudioBufferVolume(kept, -(rounds % 1000));
        qv::SetAudioBufferPan(kept, rounds % 2000 - 1000);
        qv::SetAudioBufferRate(kept, 11025 + rounds % 1000);
        SDL_Delay(2);
        qv::StopAudioBuffer(b);
        qv::ReleaseAudioBuffer(b);
        qv::ReleaseAudioBuffer(copy);
        ++rounds;
    }
    // The loop runs for 150 ms with at least a 2 ms pause per round, so more than 10 rounds shows
    // it kept going.
    EXPECT_GT(rounds, 10);
    qv::ResetEngineForTests();
    qv::InstallPlatform(nullptr);
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
