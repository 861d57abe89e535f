// Sound buffers and the mixer: the engine's own stand-in for the sound
// device's secondary buffers. A buffer holds PCM data of one format (shared,
// reference-counted, by its duplicates) and plays it with its own cursor,
// volume, pan and rate; the mixer adds every playing buffer into the
// device's 44100 Hz 16-bit stereo output through one mix kernel, which sound
// capture uses as well, so a recording holds what a listener hears.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

struct PcmFormat {
    int channels;       // 1 or 2
    int rate;           // samples per second, 100-100000
    int bitsPerSample;  // 8 (unsigned) or 16 (signed)
    int BlockAlign() const { return channels * bitsPerSample / 8; }
};

constexpr int kMinVolumeMb = -10000;  // volume in hundredths of a decibel: -10000 silent, 0 full
constexpr int kMaxPanMb = 10000;      // pan: -10000 left only, 10000 right only

struct AudioBuffer;
class AudioService;

// Held while a buffer's playing state changes, and around queries so that a
// device without a thread of its own mixes up to the clock first. Nothing
// when the mixer does not run. Not recursive.
class MixerLock {
public:
    MixerLock();
    ~MixerLock();
    MixerLock(const MixerLock&) = delete;
    MixerLock& operator=(const MixerLock&) = delete;

private:
    AudioService* locked_;
};

// Starts and ends the mixer on the platform's audio device: false when no
// device opens (the sound module then stays off and makes no buffers).
// Cursors move only as frames are mixed: by the device while the mixer runs,
// or by MixPlayingBuffers calls in capture mode. Without a device nothing
// moves, and a playing buffer stays playing.
bool StartMixer();
void EndMixer();
bool MixerRunning();

// A buffer of bytes bytes of the format, silent; null for a bad format, a
// size below one sample or above 0x0FFFFFFF, or when memory runs out (nothing
// logged). A partial sample at the end is never played.
AudioBuffer* CreateAudioBuffer(const PcmFormat& format, size_t bytes);
// A buffer sharing the data of another, stopped at position 0, with the
// other's volume, pan and rate.
AudioBuffer* DuplicateAudioBuffer(const AudioBuffer* buffer);
// Stops it and drops its reference to the data.
void ReleaseAudioBuffer(AudioBuffer* buffer);

const PcmFormat& AudioBufferFormat(const AudioBuffer* buffer);
size_t AudioBufferBytes(const AudioBuffer* buffer);

// Writable access to bytes bytes from offset, wrapping at the end: two
// regions (the second empty when the range does not wrap). Writing while the
// buffer plays is allowed ahead of its cursor (stream refills). Unlock after.
struct AudioRegions {
    uint8_t* first;
    size_t firstBytes;
    uint8_t* second;
    size_t secondBytes;
};
bool LockAudioBuffer(AudioBuffer* buffer, size_t offset, size_t bytes, AudioRegions* out);
void UnlockAudioBuffer(AudioBuffer* buffer, const AudioRegions& regions);

void PlayAudioBuffer(AudioBuffer* buffer, bool loop);
// Stops it where it is (the position stays).
void StopAudioBuffer(AudioBuffer* buffer);
// A one-shot buffer that reached its end is stopped with its position at 0.
bool IsAudioBufferPlaying(const AudioBuffer* buffer);
bool IsAudioBufferLooping(const AudioBuffer* buffer);
// Byte positions, always whole samples (a position inside a sample is moved
// back to its start); beyond the end is refused (false), the end itself is
// taken (a one-shot buffer played from there stops at once). While the device
// plays a buffer, its position is where the listener is: the device mixes a
// chunk ahead, and the position moves smoothly through that chunk.
size_t GetAudioBufferPosition(const AudioBuffer* buffer);
bool SetAudioBufferPosition(AudioBuffer* buffer, size_t bytes);

// Volume in hundredths of a decibel (-10000 … 0), pan (-10000 … 10000),
// rate in samples per second (0: the data's own). Values are clamped; the
// getters give them back as stored (the rate 0 stays 0).
void SetAudioBufferVolume(AudioBuffer* buffer, int volumeMb);
int GetAudioBufferVolume(const AudioBuffer* buffer);
void SetAudioBufferPan(AudioBuffer* buffer, int panMb);
int GetAudioBufferPan(const AudioBuffer* buffer);
void SetAudioBufferRate(AudioBuffer* buffer, int rate);
int GetAudioBufferRate(const AudioBuffer* buffer);

// The mix kernel: adds frames of 44100 Hz stereo output of every playing
// buffer, and of the mix source, into out (interleaved, clamped to 16 bits)
// and moves their cursors.
// The device's mix function calls it under the device's lock; capture calls
// it on the engine's thread with its own output, while the device hears
// silence and leaves the buffers alone.
void MixPlayingBuffers(int16_t* out, int frames);

// A source of frames the kernel adds into every output besides the buffers
// (the music synthesizer): it writes frames of 44100 Hz stereo into out, or
// returns false and leaves out alone when it has nothing to add. It runs
// where the kernel runs, so it neither logs nor allocates. Null: none.
using MixSource = bool (*)(int16_t* out, int frames);
void SetMixSource(MixSource source);

// The linear gain of a volume in hundredths of a decibel, 256 for 0 mB:
// 256 × 10^(mB / 1000), truncated, the rule every buffer's volume follows.
int GainFromMb(int mb);

// Sound capture: while on, nothing reaches the device; the caller mixes
// frames itself with MixPlayingBuffers and the buffers move only then.
void SetMixerCapture(bool capture);
bool MixerCapture();

void ResetAudioBuffersForTests();

}  // namespace qv
