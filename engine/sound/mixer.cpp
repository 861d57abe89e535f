// The mixer: the platform's audio device pulling frames through the mix
// kernel, the list of playing buffers the kernel walks, and capture mode, in
// which the device hears silence and the buffers move only when the capture
// mixes.
#include <algorithm>
#include <cstring>

#include "core/test_reset.h"
#include "platform/platform.h"
#include "sound/audio_buffer.h"
#include "sound/audio_buffer_record.h"

namespace qv {
namespace {

AudioService* g_device = nullptr;  // while the mixer runs
bool g_capture = false;
AudioBuffer* g_firstPlaying = nullptr;
MixSource g_source = nullptr;
// The chunk the device took last: its number, first frame and size.
uint64_t g_chunkSerial = 0;
uint64_t g_chunkStart = 0;
int g_chunkFrames = 0;

// Runs on the device's thread under its lock: no log, no allocation.
void MixForDevice(int16_t* out, int frames, void*) {
    ++g_chunkSerial;
    g_chunkStart += uint64_t(g_chunkFrames);
    g_chunkFrames = frames;
    if (g_capture) {
        std::memset(out, 0, size_t(frames) * 2 * sizeof(int16_t));
        return;
    }
    for (AudioBuffer* b = g_firstPlaying; b; b = b->nextPlaying) {
        b->chunkCursor = b->cursor;
        b->chunkSerial = g_chunkSerial;
    }
    MixPlayingBuffers(out, frames);
}

void ResetMixerForTests() {
    EndMixer();
    g_capture = false;
    g_source = nullptr;
}

const TestReset kTestReset{ResetMixerForTests};

}  // namespace

bool StartMixer() {
    if (g_device) return true;
    AudioService* device = GetPlatform().audio;
    ++g_chunkSerial;
    g_chunkStart = 0;
    g_chunkFrames = 0;
    if (!device || !device->Open(MixForDevice, nullptr)) return false;
    g_device = device;
    return true;
}

void EndMixer() {
    if (!g_device) return;
    // After Close the device's thread no longer runs, so the list is ours.
    g_device->Close();
    g_device = nullptr;
}

bool MixerRunning() { return g_device != nullptr; }

void SetMixerCapture(bool capture) {
    MixerLock lock;
    g_capture = capture;
}

bool MixerCapture() { return g_capture; }

void SetMixSource(MixSource source) {
    MixerLock lock;
    g_source = source;
}

MixSource CurrentMixSource() { return g_source; }

MixerLock::MixerLock() : locked_(g_device) {
    if (locked_) locked_->Lock();
}

MixerLock::~MixerLock() {
    if (locked_) locked_->Unlock();
}

bool FramesHeardOfChunk(const AudioBuffer& buffer, uint64_t* frames) {
    if (!g_device || g_capture || buffer.chunkSerial != g_chunkSerial) return false;
    const uint64_t played = g_device->PlayedFrames();
    *frames = played < g_chunkStart ? 0 : std::min(played - g_chunkStart, uint64_t(g_chunkFrames));
    return true;
}

AudioBuffer* FirstPlayingBuffer() { return g_firstPlaying; }

void AddPlayingBuffer(AudioBuffer* buffer) {
    buffer->prevPlaying = nullptr;
    buffer->nextPlaying = g_firstPlaying;
    if (g_firstPlaying) g_firstPlaying->prevPlaying = buffer;
    g_firstPlaying = buffer;
}

void RemovePlayingBuffer(AudioBuffer* buffer) {
    if (buffer->prevPlaying) buffer->prevPlaying->nextPlaying = buffer->nextPlaying;
    else if (g_firstPlaying == buffer) g_firstPlaying = buffer->nextPlaying;
    if (buffer->nextPlaying) buffer->nextPlaying->prevPlaying = buffer->prevPlaying;
    buffer->prevPlaying = buffer->nextPlaying = nullptr;
}

}  // namespace qv
