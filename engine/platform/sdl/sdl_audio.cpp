// The SDL sound output. The device's thread calls back for each chunk of
// 1024 frames (23 ms); the callback only runs the engine's mix function under
// the service's lock and notes when the chunk was taken, so that the frames
// heard can be told between chunks.
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace qv {
namespace {

constexpr int kChunkFrames = 1024;

uint64_t MonotonicNanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

class Device final : public AudioService {
public:
    bool Open(AudioMixFunction mix, void* context) override {
        if (device_) return false;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        SDL_AudioSpec want{};
        want.freq = kRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = kChunkFrames;
        want.callback = Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        mix_ = mix;
        context_ = context;
        chunkStart_ = 0;
        chunkFrames_ = 0;
        chunkNanoseconds_ = MonotonicNanoseconds();
        // No changes allowed: SDL converts to whatever the hardware takes.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!device_) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void Close() override {
        if (!device_) return;
        SDL_CloseAudioDevice(device_);  // waits for a callback under way
        device_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    void Lock() override { mixLock_.lock(); }
    void Unlock() override { mixLock_.unlock(); }

    uint64_t PlayedFrames() override {
        const uint64_t now = MonotonicNanoseconds();
        std::lock_guard<std::mutex> guard(timeLock_);
        return ExtrapolatePlayedFrames(chunkStart_, chunkFrames_, chunkNanoseconds_, now);
    }

    void CatchUp() override {}

    const char* DeviceName() override {
        const char* driver = SDL_GetCurrentAudioDriver();
        return driver ? driver : "SDL";
    }

private:
    // The device's thread: nothing here logs or allocates.
    static void Callback(void* self, Uint8* stream, int length) {
        static_cast<Device*>(self)->Fill(reinterpret_cast<int16_t*>(stream), length / 4);
    }

    void Fill(int16_t* out, int frames) {
        const uint64_t now = MonotonicNanoseconds();
        {
            std::lock_guard<std::mutex> guard(mixLock_);
            mix_(out, frames, context_);
        }
        std::lock_guard<std::mutex> guard(timeLock_);
        chunkStart_ += uint64_t(chunkFrames_);
        chunkFrames_ = frames;
        chunkNanoseconds_ = now;
    }

    SDL_AudioDeviceID device_ = 0;
    AudioMixFunction mix_ = nullptr;
    void* context_ = nullptr;
    std::mutex mixLock_;
    // The chunk being heard: its first frame and when it was taken. A lock of
    // its own, so that the frames heard can be asked under the mixer's lock.
    std::mutex timeLock_;
    uint64_t chunkStart_ = 0;
    int chunkFrames_ = 0;
    uint64_t chunkNanoseconds_ = 0;
};

}  // namespace

uint64_t ExtrapolatePlayedFrames(uint64_t chunkStart, int chunkFrames, uint64_t chunkNanoseconds,
                                 uint64_t nowNanoseconds) {
    if (chunkFrames <= 0 || nowNanoseconds <= chunkNanoseconds) return chunkStart;
    const uint64_t into = (nowNanoseconds - chunkNanoseconds) * uint64_t(AudioService::kRate) / 1000000000u;
    return chunkStart + std::min<uint64_t>(into, uint64_t(chunkFrames));
}

AudioService& SdlAudio() {
    static Device device;
    return device;
}

}  // namespace qv
