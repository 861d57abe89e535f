// The sound record shared by the sound modules: normal sounds (decoded PCM in
// up to ten buffers that play in turn) and stream sounds (one ring buffer
// refilled while it plays, stream_sound.cpp), kept in one handle table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/handles.h"
#include "sound/audio_buffer.h"

namespace qv {

constexpr int kMaxSoundBuffers = 10;
constexpr int kSoundNormal = 0;
constexpr int kSoundStream = 1;
constexpr int kPlayLoopBit = 2;  // play type 3 loops

struct StreamPart;

struct SoundRecord {
    HandleHeader header;
    AudioBuffer* buffers[kMaxSoundBuffers];
    int bufferCount;
    int currentBuffer;  // the buffer played last
    int kind;           // kSoundNormal or kSoundStream
    PcmFormat format;
    // Normal sounds: the decoded data live once, in the data the buffers share.
    size_t pcmBytes;
    int playType;       // of the last play
    uint32_t playStartTime;
    // Settings applied to every buffer, and to a shared ring while the sound plays on it.
    int volumeMb;
    int panMb;
    int rate;           // 0: the data's own
    StreamPart* stream; // stream sounds
    int deletionPending; // deleted while other sounds still play on its ring
};

// Whether InitSound succeeded: every handle operation fails before.
bool SoundStarted();
// At sound start: the create type back to 0, an empty table.
void ResetSoundSettings();
void ResetSoundTable();

// The record of a live sound handle; null for an invalid handle, a sound
// waiting for its sharers to go, or when sound is not started.
SoundRecord* GetSound(int handle);
// The record whatever its state (pending deletions included).
SoundRecord* GetSoundRecord(int handle);

// Takes a slot (-1) or rebuilds the record of a given handle in its slot
// under the same check number. Returns the handle or -1 (logged).
int AddSoundData(int handle);
// Frees the record and the slot; what the record holds must be released.
void FreeSoundSlot(int handle);
// Visits every sound handle in the table.
void ForEachSoundHandle(void (*visit)(int handle));

// The play types: 0 returns when the sound has ended, 1 background, 3 loop.
// Type 0 pumps messages and sleeps until the sound stops or the program must end.
void WaitWhilePlaying(int handle);

// Stream sounds (stream_sound.cpp), called by the handle functions for a
// record of kind kSoundStream.
int PlayStreamSound(int handle, SoundRecord* sound, int playType, int fromTop);
int StopStreamSound(int handle, SoundRecord* sound);
bool IsStreamSoundPlaying(int handle, SoundRecord* sound);
// Releases everything; the slot goes too unless sharers still use the ring.
void DeleteStreamSound(int handle, SoundRecord* sound);
int64_t GetStreamSoundPosition(int handle, SoundRecord* sound);  // samples
int64_t GetStreamSoundTotalSamples(const SoundRecord* sound);
int SetStreamSoundPosition(int handle, SoundRecord* sound, int64_t sample);
void ApplyStreamSoundSettings(int handle, SoundRecord* sound);
// A stream sound of one entry of the type from a file or memory (LoadSound
// with a create type other than 0): the handle, or -1.
int LoadStreamSoundFile(const char* path, int entryType);
int LoadStreamSoundMemory(const void* data, size_t size, int entryType);

}  // namespace qv
