// Sound buffers: sample data shared by reference between a buffer and its
// duplicates, each with its own cursor, volume, pan and rate. The gains the
// mix kernel multiplies by are worked out here, when a setting changes, as
// 256 × 10^(mB / 1000) per side, the same rule sound capture stores.
#include <algorithm>
#include <cmath>
#include <new>

#include "core/memory.h"
#include "core/test_reset.h"
#include "sound/audio_buffer.h"
#include "sound/audio_buffer_record.h"

namespace qv {
namespace {

constexpr char kModule[] = "QvSound";

// The largest buffer a sound may ask for (a quarter of a gigabyte, as the
// sound devices of old allowed); larger requests come only from bad files.
constexpr size_t kMaxBufferBytes = 0x0FFFFFFF;

AudioBuffer* g_firstBuffer = nullptr;

bool ValidFormat(const PcmFormat& f) {
    return (f.channels == 1 || f.channels == 2) && f.rate >= 100 && f.rate <= 100000 &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16);
}

}  // namespace

// 256 × 10^(mB / 1000), truncated: 0 mB is 256, -299 mB is 128.
int GainFromMb(int mb) {
    if (mb <= kMinVolumeMb) return 0;
    if (mb >= 0) return 256;
    return int(256.0 * std::pow(10.0, mb / 1000.0));
}

namespace {

// Pan lowers the other side only: to the left lowers the right.
void UpdateGains(AudioBuffer& b) {
    const int volume = GainFromMb(b.volumeMb);
    const int other = GainFromMb(-std::abs(b.panMb));
    b.gainLeft = b.panMb > 0 ? volume * other / 256 : volume;
    b.gainRight = b.panMb < 0 ? volume * other / 256 : volume;
}

void UpdateStep(AudioBuffer& b) {
    const int rate = b.rate ? b.rate : b.data->format.rate;
    b.step = uint32_t((uint64_t(rate) << 16) / AudioService::kRate);
    b.chunkSerial = 0;
}

// Where the listener is: the cursor as the device took its chunk, moved on by
// what has been heard of that chunk. The mixed cursor runs up to a chunk ahead.
uint64_t HeardCursor(const AudioBuffer& b) {
    uint64_t heard = 0;
    if (!b.playing || !FramesHeardOfChunk(b, &heard)) return b.cursor;
    const uint64_t end = uint64_t(b.data->samples) << 16;
    const uint64_t cursor = b.chunkCursor + heard * b.step;
    if (cursor < end) return cursor;
    return b.looping ? cursor % end : b.cursor;
}

AudioBuffer* NewBuffer(AudioData* data) {
    void* memory = QV_ALLOC_ZEROED(sizeof(AudioBuffer));
    if (!memory) return nullptr;
    AudioBuffer* b = new (memory) AudioBuffer{};
    b->data = data;
    ++data->references;
    b->nextAll = g_firstBuffer;
    if (g_firstBuffer) g_firstBuffer->prevAll = b;
    g_firstBuffer = b;
    return b;
}

void ReleaseData(AudioData* data) {
    if (--data->references > 0) return;
    FreeMemory(data->pcm);
    FreeMemory(data);
}

void StopLocked(AudioBuffer* b) {
    if (!b->playing) return;
    b->playing = false;
    RemovePlayingBuffer(b);
}

const TestReset kTestReset{ResetAudioBuffersForTests};

}  // namespace

AudioBuffer* CreateAudioBuffer(const PcmFormat& format, size_t bytes) {
    if (!ValidFormat(format) || bytes < size_t(format.BlockAlign()) || bytes > kMaxBufferBytes) return nullptr;
    auto* data = static_cast<AudioData*>(QV_ALLOC_ZEROED(sizeof(AudioData)));
    if (!data) return nullptr;
    data->pcm = static_cast<uint8_t*>(QV_ALLOC_ZEROED(bytes));
    if (!data->pcm) {
        FreeMemory(data);
        return nullptr;
    }
    data->format = format;
    data->bytes = bytes;
    data->samples = bytes / size_t(format.BlockAlign());
    // Silence for 8-bit data is the middle value, not zero.
    if (format.bitsPerSample == 8) std::fill(data->pcm, data->pcm + bytes, uint8_t(0x80));
    AudioBuffer* b = NewBuffer(data);
    if (!b) {
        ReleaseData(data);
        return nullptr;
    }
    UpdateGains(*b);
    UpdateStep(*b);
    return b;
}

AudioBuffer* DuplicateAudioBuffer(const AudioBuffer* buffer) {
    if (!buffer) return nullptr;
    AudioBuffer* b = NewBuffer(buffer->data);
    if (!b) return nullptr;
    b->volumeMb = buffer->volumeMb;
    b->panMb = buffer->panMb;
    b->rate = buffer->rate;
    UpdateGains(*b);
    UpdateStep(*b);
    return b;
}

void ReleaseAudioBuffer(AudioBuffer* buffer) {
    if (!buffer) return;
    {
        MixerLock lock;
        StopLocked(buffer);
    }
    if (buffer->prevAll) buffer->prevAll->nextAll = buffer->nextAll;
    else g_firstBuffer = buffer->nextAll;
    if (buffer->nextAll) buffer->nextAll->prevAll = buffer->prevAll;
    ReleaseData(buffer->data);
    FreeMemory(buffer);
}

const PcmFormat& AudioBufferFormat(const AudioBuffer* buffer) { return buffer->data->format; }
size_t AudioBufferBytes(const AudioBuffer* buffer) { return buffer->data->bytes; }

bool LockAudioBuffer(AudioBuffer* buffer, size_t offset, size_t bytes, AudioRegions* out) {
    const size_t size = buffer->data->bytes;
    if (offset >= size || bytes > size) return false;
    out->first = buffer->data->pcm + offset;
    out->firstBytes = std::min(bytes, size - offset);
    out->second = buffer->data->pcm;
    out->secondBytes = bytes - out->firstBytes;
    return true;
}

// The regions point into the data itself: the bytes are in place already.
void UnlockAudioBuffer(AudioBuffer*, const AudioRegions&) {}

void PlayAudioBuffer(AudioBuffer* buffer, bool loop) {
    MixerLock lock;
    buffer->looping = loop;
    if (buffer->playing) return;
    buffer->playing = true;
    buffer->chunkSerial = 0;
    AddPlayingBuffer(buffer);
}

void StopAudioBuffer(AudioBuffer* buffer) {
    MixerLock lock;
    StopLocked(buffer);
}

bool IsAudioBufferPlaying(const AudioBuffer* buffer) {
    MixerLock lock;
    return buffer->playing;
}

bool IsAudioBufferLooping(const AudioBuffer* buffer) { return buffer->looping; }

size_t GetAudioBufferPosition(const AudioBuffer* buffer) {
    MixerLock lock;
    return size_t(HeardCursor(*buffer) >> 16) * size_t(buffer->data->format.BlockAlign());
}

bool SetAudioBufferPosition(AudioBuffer* buffer, size_t bytes) {
    if (bytes > buffer->data->bytes) return false;
    MixerLock lock;
    buffer->cursor = uint64_t(bytes / size_t(buffer->data->format.BlockAlign())) << 16;
    buffer->chunkSerial = 0;
    return true;
}

void SetAudioBufferVolume(AudioBuffer* buffer, int volumeMb) {
    MixerLock lock;
    buffer->volumeMb = std::clamp(volumeMb, kMinVolumeMb, 0);
    UpdateGains(*buffer);
}

int GetAudioBufferVolume(const AudioBuffer* buffer) { return buffer->volumeMb; }

void SetAudioBufferPan(AudioBuffer* buffer, int panMb) {
    MixerLock lock;
    buffer->panMb = std::clamp(panMb, -kMaxPanMb, kMaxPanMb);
    UpdateGains(*buffer);
}

int GetAudioBufferPan(const AudioBuffer* buffer) { return buffer->panMb; }

void SetAudioBufferRate(AudioBuffer* buffer, int rate) {
    MixerLock lock;
    buffer->rate = rate <= 0 ? 0 : std::clamp(rate, 100, 100000);
    UpdateStep(*buffer);
}

int GetAudioBufferRate(const AudioBuffer* buffer) { return buffer->rate; }

void ResetAudioBuffersForTests() {
    while (g_firstBuffer) ReleaseAudioBuffer(g_firstBuffer);
}

}  // namespace qv
