// The headless sound output: a device without a thread of its own. Whenever
// the engine touches it (catching up, locking, asking what was played) it
// mixes up to the virtual clock, 44100 frames per virtual second with the
// fraction carried, and keeps what it mixed so that tests hear exactly what a
// listener would.
#include <algorithm>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/headless/headless_audio.h"

namespace qv::headless {
namespace {

// What the device keeps: the newest minute, trimmed once two have piled up,
// so a long headless run does not grow without bound.
constexpr size_t kKeptSamples = size_t(AudioService::kRate) * 2 * 60;
// A clock that jumps further than this between two calls (a test setting it
// far ahead) is heard as this much, not as hours of mixing.
constexpr uint32_t kMaxStepMilliseconds = 60000;
constexpr int kChunkFrames = 1024;

class Device final : public AudioService {
public:
    bool Open(AudioMixFunction mix, void* context) override {
        if (!available_ || open_) return false;
        open_ = true;
        mix_ = mix;
        context_ = context;
        lastMilliseconds_ = HeadlessPlatform().clock->Milliseconds();
        elapsedMilliseconds_ = 0;
        framesMixed_ = 0;
        mixed_.clear();
        return true;
    }
    void Close() override {
        open_ = false;
        mix_ = nullptr;
    }
    void Lock() override {
        CatchUp();
        ++lockDepth_;
    }
    void Unlock() override {
        if (lockDepth_ > 0) --lockDepth_;
    }
    uint64_t PlayedFrames() override {
        CatchUp();
        return framesMixed_;
    }
    // Not while locked: the mixer's state is being changed then.
    void CatchUp() override {
        if (!open_ || lockDepth_ > 0) return;
        const uint32_t now = HeadlessPlatform().clock->Milliseconds();
        const uint32_t step = now - lastMilliseconds_;
        lastMilliseconds_ = now;
        if (step >= 0x80000000u) return;  // the clock was set back
        elapsedMilliseconds_ += std::min(step, kMaxStepMilliseconds);
        const uint64_t due = elapsedMilliseconds_ * uint64_t(kRate) / 1000;
        while (framesMixed_ < due) {
            const int frames = int(std::min<uint64_t>(due - framesMixed_, kChunkFrames));
            const size_t at = mixed_.size();
            mixed_.resize(at + size_t(frames) * 2);
            ++lockDepth_;
            mix_(mixed_.data() + at, frames, context_);
            --lockDepth_;
            framesMixed_ += uint64_t(frames);
        }
        if (mixed_.size() > 2 * kKeptSamples) mixed_.erase(mixed_.begin(), mixed_.end() - kKeptSamples);
    }
    const char* DeviceName() override { return "Headless audio"; }

    bool available_ = true;
    bool open_ = false;
    AudioMixFunction mix_ = nullptr;
    void* context_ = nullptr;
    int lockDepth_ = 0;
    uint32_t lastMilliseconds_ = 0;
    uint64_t elapsedMilliseconds_ = 0;
    uint64_t framesMixed_ = 0;
    std::vector<int16_t> mixed_;
};

Device& D() {
    static Device device;
    return device;
}

}  // namespace

AudioService& Audio() { return D(); }

void ResetAudio() {
    D().Close();
    D().available_ = true;
    D().lockDepth_ = 0;
    D().framesMixed_ = 0;
    D().elapsedMilliseconds_ = 0;
    D().mixed_.clear();
}

void SetAudioAvailable(bool available) { D().available_ = available; }
const std::vector<int16_t>& MixedAudio() { return D().mixed_; }
void ClearMixedAudio() { D().mixed_.clear(); }

}  // namespace qv::headless
