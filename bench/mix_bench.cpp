// Mixing 32 voices of 44.1 kHz 16-bit stereo, each with its own volume and
// pan, into one second of output, side by side with SDL_mixer mixing the
// same 32 chunks. SDL_mixer mixes only inside its audio device's callback,
// so both mixers are also run behind SDL's disk driver writing to /dev/null
// with no delay (SDL_DISKAUDIODELAY=0): the device's thread then calls back
// as fast as the mixer fills chunks, and the time until 44100 frames have been
// mixed is the cost of one second of sound (plus SDL's own small per-chunk
// work, the same for both). The engine's kernel is also timed alone, called
// directly in 1024-frame chunks as the device calls it, and SDL's
// SDL_MixAudioFormat of the 32 chunks with volume (it has no pan) is shown
// for information.
#include <SDL.h>
#include <SDL_mixer.h>
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/test_reset.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_audio.h"
#include "sound/audio_buffer.h"

namespace {

constexpr int kVoices = 32;
constexpr int kRate = 44100;
constexpr int kChunkFrames = 1024;
constexpr int kVoiceFrames = kRate;  // one second each, looping

// Noise of a moderate level, different for every voice, so the sum rarely clamps.
const std::vector<int16_t>& VoiceSamples(int voice) {
    static std::vector<std::vector<int16_t>> voices = [] {
        std::vector<std::vector<int16_t>> all(kVoices);
        uint32_t seed = 12345;
        for (auto& samples : all) {
            samples.resize(size_t(kVoiceFrames) * 2);
            for (int16_t& s : samples) {
                seed = seed * 1664525u + 1013904223u;
                s = int16_t(int32_t(seed >> 16) % 6000 - 3000);
            }
        }
        return all;
    }();
    return voices[size_t(voice)];
}

// Volume about a half to a quarter, pan spread from left to right: the same
// settings on both sides (SDL_mixer's volume is 0-128, its pan two 0-255 gains).
int VolumeMb(int voice) { return -300 - 100 * (voice % 4); }
int PanMb(int voice) { return (voice - kVoices / 2) * 600; }
int MixerVolume(int voice) { return 64 - 8 * (voice % 4); }
int MixerPanLeft(int voice) { return voice > kVoices / 2 ? 255 - 15 * (voice - kVoices / 2) : 255; }
int MixerPanRight(int voice) { return voice < kVoices / 2 ? 255 - 15 * (kVoices / 2 - voice) : 255; }

void StartEngineVoices() {
    qv::ResetEngineForTests();
    for (int v = 0; v < kVoices; ++v) {
        const std::vector<int16_t>& samples = VoiceSamples(v);
        qv::AudioBuffer* b = qv::CreateAudioBuffer(qv::PcmFormat{2, kRate, 16}, samples.size() * 2);
        qv::AudioRegions regions{};
        qv::LockAudioBuffer(b, 0, samples.size() * 2, &regions);
        std::memcpy(regions.first, samples.data(), regions.firstBytes);
        qv::UnlockAudioBuffer(b, regions);
        qv::SetAudioBufferVolume(b, VolumeMb(v));
        qv::SetAudioBufferPan(b, PanMb(v));
        qv::PlayAudioBuffer(b, true);
    }
}

void UseDiskDriver() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
}

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Waits until the count has grown by one second of frames; the time it took.
template <typename Count>
double SecondsForOneSecondOfSound(Count count) {
    const uint64_t target = count() + kRate;
    const double start = Now();
    const timespec pause{0, 20000};
    while (count() < target) nanosleep(&pause, nullptr);
    return Now() - start;
}

void Report(benchmark::State& state) {
    // Each iteration is one second of sound: the time it takes, in per cent, is the share of one core.
    state.counters["core_%"] = benchmark::Counter(double(state.iterations()) / 100.0,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Engine_Kernel(benchmark::State& state) {
    StartEngineVoices();
    std::vector<int16_t> out(size_t(kChunkFrames) * 2);
    for (auto _ : state) {
        for (int done = 0; done < kRate; done += kChunkFrames) {
            qv::MixPlayingBuffers(out.data(), std::min(kChunkFrames, kRate - done));
            benchmark::DoNotOptimize(out.data());
        }
    }
    Report(state);
    qv::ResetEngineForTests();
}
BENCHMARK(BM_Engine_Kernel)->Unit(benchmark::kMillisecond);

void BM_Engine_SdlDiskDevice(benchmark::State& state) {
    UseDiskDriver();
    qv::InstallPlatform(&qv::SdlPlatform());
    StartEngineVoices();
    if (!qv::StartMixer()) {
        state.SkipWithError("SDL's disk audio driver did not open");
        return;
    }
    qv::AudioService& device = *qv::GetPlatform().audio;
    for (auto _ : state) state.SetIterationTime(SecondsForOneSecondOfSound([&] { return device.PlayedFrames(); }));
    Report(state);
    qv::ResetEngineForTests();
    qv::InstallPlatform(nullptr);
}
BENCHMARK(BM_Engine_SdlDiskDevice)->UseManualTime()->Unit(benchmark::kMillisecond);

std::atomic<uint64_t> g_mixerFrames{0};

void CountMixedFrames(void*, Uint8*, int bytes) { g_mixerFrames.fetch_add(uint64_t(bytes / 4)); }

void BM_SdlMixer_SdlDiskDevice(benchmark::State& state) {
    UseDiskDriver();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, kChunkFrames) != 0) {
        state.SkipWithError("SDL_mixer could not open SDL's disk audio driver");
        return;
    }
    Mix_AllocateChannels(kVoices);
    std::vector<Mix_Chunk*> chunks;
    for (int v = 0; v < kVoices; ++v) {
        const std::vector<int16_t>& samples = VoiceSamples(v);
        Mix_Chunk* chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(const_cast<int16_t*>(samples.data())),
                                             Uint32(samples.size() * 2));
        chunks.push_back(chunk);
        Mix_Volume(v, MixerVolume(v));
        Mix_SetPanning(v, Uint8(MixerPanLeft(v)), Uint8(MixerPanRight(v)));
        Mix_PlayChannel(v, chunk, -1);
    }
    Mix_SetPostMix(CountMixedFrames, nullptr);
    for (auto _ : state)
        state.SetIterationTime(SecondsForOneSecondOfSound([] { return g_mixerFrames.load(); }));
    Report(state);
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HaltChannel(-1);
    for (Mix_Chunk* chunk : chunks) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
BENCHMARK(BM_SdlMixer_SdlDiskDevice)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SdlMixAudioFormat_VolumeOnly(benchmark::State& state) {
    std::vector<int16_t> out(size_t(kChunkFrames) * 2);
    for (auto _ : state) {
        for (int done = 0; done < kRate; done += kChunkFrames) {
            const int frames = std::min(kChunkFrames, kRate - done);
            std::memset(out.data(), 0, size_t(frames) * 4);
            const size_t at = size_t(done % (kVoiceFrames - kChunkFrames)) * 2;
            for (int v = 0; v < kVoices; ++v)
                SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()),
                                   reinterpret_cast<const Uint8*>(VoiceSamples(v).data() + at), AUDIO_S16SYS,
                                   Uint32(frames * 4), MixerVolume(v));
            benchmark::DoNotOptimize(out.data());
        }
    }
    Report(state);
}
BENCHMARK(BM_SdlMixAudioFormat_VolumeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
