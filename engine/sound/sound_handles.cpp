// Sound handles and playback: loading a sound whole into up to ten buffers
// that share its data, playing them in turn so a sound can overlap itself,
// and the volume, pan, frequency and position of every buffer of a sound.
// Stream sounds share the handles and pass on to stream_sound.cpp.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "QvLib.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/resources.h"
#include "core/test_reset.h"
#include "file/stream.h"
#include "graphics/handle_tables.h"
#include "platform/platform.h"
#include "sound/sound_decoder.h"
#include "sound/sound_record.h"

namespace qv {

namespace {

constexpr char kModule[] = "QvSound";

// Holds the records of both normal and stream sounds, told apart by their kind field. Every public
// call finds its record here through GetSound.
HandleTable<SoundRecord, kSoundKind> g_sounds;
// Set only by SetCreateSoundType, so it is always 0 to 3. At 0, loads decode the whole sound into
// buffers. Any other value sends LoadSound and memory loads to the stream loader.
int g_createType = 0;
// -1 when there is none. DeleteSound and DeleteAllSounds set it back to -1 so that a freed handle
// is never reused here.
int g_fileSound = -1;  // the sound PlaySoundFile played last

// 0 or 11 buffers fail the load before any decoding happens.
bool IsBufferCount(int count) { return count >= 1 && count <= kMaxSoundBuffers; }

// Keeps only channels, rate and bits per sample from the decoder's format.
PcmFormat ToPcmFormat(const SoundFormat& format) {
    return PcmFormat{format.channels, static_cast<int>(format.samplesPerSec), format.bitsPerSample};
}

// Setting the count to 0 makes a second call release nothing. The stale pointers stay in the array
// but are never read past bufferCount.
void ReleaseBuffers(SoundRecord* sound) {
    for (int i = 0; i < sound->bufferCount; ++i) ReleaseAudioBuffer(sound->buffers[i]);
    sound->bufferCount = 0;
}

// The first buffer holds the data, which its duplicates share.
int CreateBuffers(SoundRecord* sound, const uint8_t* pcm, size_t bytes, int count) {
    // Only a failure to create the first buffer fails the sound. A failed duplicate just stops the
    // loop: asking for 4 when the third duplicate fails leaves 2 buffers.
    AudioBuffer* first = CreateAudioBuffer(sound->format, bytes);
    if (!first) {
        AddLogText("DirectSoundBuffer の作成に失敗しました\n");
        return -1;
    }
    sound->buffers[0] = first;
    sound->bufferCount = 1;
    while (sound->bufferCount < count) {
        AudioBuffer* copy = DuplicateAudioBuffer(first);
        if (!copy) break;
        sound->buffers[sound->bufferCount++] = copy;
    }
    AudioRegions regions;
    // Copying once into the first buffer fills every duplicate, since they share its data. The
    // lock may return the range as two regions, and the second region continues where the first
    // one stopped in pcm.
    if (!LockAudioBuffer(first, 0, bytes, &regions)) {
        AddLogText("サウンドデータの転送に失敗しました_1");
        return 0;
    }
    std::memcpy(regions.first, pcm, regions.firstBytes);
    if (regions.secondBytes) std::memcpy(regions.second, pcm + regions.firstBytes, regions.secondBytes);
    UnlockAudioBuffer(first, regions);
    return 0;
}

// Decodes the file image whole into a new normal sound: the handle, or -1
// with the failing step logged.
int MakeNormalSound(const void* data, size_t size, int count) {
    // Every failing path below frees this slot again, so a failed load leaves no handle behind.
    const int handle = AddSoundData(-1);
    if (handle < 0) return -1;
    SoundRecord* sound = g_sounds.Get(handle);
    void* stream = OpenMemoryStream(data, size);
    SoundDecoder decoder{};
    if (!stream || OpenSoundDecoder(GetMemoryStreamOps(), stream, &decoder) != 0) {
        AddLogText("音声ファイルのＰＣＭへの変換に失敗しました");
        if (stream) GetMemoryStreamOps()->close(stream);
        FreeSoundSlot(handle);
        return -1;
    }
    uint8_t* pcm = nullptr;
    size_t bytes = 0;
    // The format comes from the decoder, so it is read before the decoder is closed.
    const int decoded = DecodeWholeSound(&decoder, &pcm, &bytes);
    const SoundFormat format = GetSoundDecoderFormat(&decoder);
    CloseSoundDecoder(&decoder);
    GetMemoryStreamOps()->close(stream);
    if (decoded != 0) {
        AddLogText("音声ファイルを格納するメモリ領域の確保に失敗しました");
        FreeSoundSlot(handle);
        return -1;
    }
    sound->kind = kSoundNormal;
    sound->format = ToPcmFormat(format);
    // Trims to whole blocks: 10 bytes with blockAlign 4 keep 8. A blockAlign of 0 keeps nothing.
    sound->pcmBytes = format.blockAlign ? bytes - bytes % format.blockAlign : 0;
    const int created = CreateBuffers(sound, pcm, sound->pcmBytes, count);
    // The data now live in the buffer, so the decoded block goes whether or not buffers were made.
    FreeMemory(pcm);
    if (created != 0) {
        ReleaseBuffers(sound);
        FreeSoundSlot(handle);
        return -1;
    }
    return handle;
}

int MakeSoundFromMemory(const void* data, size_t size, int count) {
    // Other create types go to the stream loader, and count is not used there: a stream sound
    // plays one ring, not buffers.
    if (g_createType == 0) return MakeNormalSound(data, size, count);
    // A block in memory is read while it plays by keeping it: type 3 is type 2 here.
    return LoadStreamSoundMemory(data, size, g_createType == 3 ? 2 : g_createType);
}

// Overlapping plays can leave earlier buffers running after currentBuffer has moved on, so every
// buffer is checked.
bool IsBufferPlaying(const SoundRecord* sound) {
    for (int i = 0; i < sound->bufferCount; ++i)
        if (IsAudioBufferPlaying(sound->buffers[i])) return true;
    return false;
}

void ApplySettings(int handle, SoundRecord* sound) {
    if (sound->kind == kSoundStream) {
        ApplyStreamSoundSettings(handle, sound);
        return;
    }
    // Each buffer gets the same volume, pan and rate, so every overlapped play sounds alike.
    for (int i = 0; i < sound->bufferCount; ++i) {
        SetAudioBufferVolume(sound->buffers[i], sound->volumeMb);
        SetAudioBufferPan(sound->buffers[i], sound->panMb);
        SetAudioBufferRate(sound->buffers[i], sound->rate);
    }
}

// Always returns 0. A stream sound may keep its slot, marked pending, while other sounds still use
// its ring.
int DeleteSoundRecord(int handle, SoundRecord* sound) {
    if (sound->kind == kSoundStream) {
        DeleteStreamSound(handle, sound);
        return 0;
    }
    ReleaseBuffers(sound);
    FreeSoundSlot(handle);
    return 0;
}

void DeleteIfLive(int handle) {
    // GetSound skips records pending deletion, so those are left to the stream code.
    if (SoundRecord* sound = GetSound(handle)) DeleteSoundRecord(handle, sound);
}

// Bytes of a time: whole samples, so a position never falls inside one.
int64_t TimeToBytes(const SoundRecord* sound, int64_t ms) {
    // Dividing by 1000 before multiplying by the block size keeps whole samples: 1500 ms at 44100
    // Hz with 4-byte blocks is 66150 samples, which is 264600 bytes.
    return ms * sound->format.rate / 1000 * sound->format.BlockAlign();
}

int64_t SamplesToTime(const SoundRecord* sound, int64_t samples) {
    // A rate of 0 gives 0 rather than dividing by zero. 66150 samples at 44100 Hz give 1500 ms,
    // truncated.
    return sound->format.rate > 0 ? samples * 1000 / sound->format.rate : 0;
}

int64_t TotalSamples(const SoundRecord* sound) {
    return static_cast<int64_t>(sound->pcmBytes / sound->format.BlockAlign());
}

}  // namespace

// --- the table ---------------------------------------------------------------

SoundRecord* GetSoundRecord(int handle) { return g_sounds.Get(handle); }

SoundRecord* GetSound(int handle) {
    // Returns null before sound start, for unknown handles, and for records marked
    // deletionPending. Public calls then return -1, while GetSoundRecord still sees such records.
    if (!SoundStarted()) return nullptr;
    SoundRecord* sound = g_sounds.Get(handle);
    return sound && !sound->deletionPending ? sound : nullptr;
}

int AddSoundData(int handle) {
    // -1 takes the next free slot.
    if (handle == -1) return g_sounds.Alloc();
    if (HandleKindOf(handle) != kSoundKind.kind) return -1;
    // The record of a handle handed out before is built anew in its slot,
    // so the program's handle stays valid.
    if (g_sounds.Get(handle)) g_sounds.Free(handle);
    return g_sounds.AllocAt(HandleSlotOf(handle), HandleCheckOf(handle));
}

void FreeSoundSlot(int handle) { g_sounds.Free(handle); }

void ForEachSoundHandle(void (*visit)(int handle)) {
    // Visits each slot up to the watermark; HandleAt is negative for empty slots. The visitor may
    // delete the handle it is given, as DeleteIfLive does.
    for (int slot = 0; slot < g_sounds.Watermark(); ++slot) {
        const int handle = g_sounds.HandleAt(slot);
        if (handle >= 0) visit(handle);
    }
}

void ResetSoundSettings() {
    // Leaves the table untouched. Clearing g_fileSound keeps a later PlaySoundFile from deleting a
    // handle made before.
    g_createType = 0;
    g_fileSound = -1;
}

void ResetSoundTable() { g_sounds.Reset(); }

void WaitWhilePlaying(int handle) {
    // While capturing, buffers move only as the capture mixes frames, which
    // waiting here would never let happen.
    if (MixerCapture()) return;
    // Stops when the sound ends, when the handle fails (-1), or when PumpMessages returns nonzero.
    // For stream sounds, IsSoundPlaying also refills the ring on each pass.
    while (IsSoundPlaying(handle) == 1) {
        if (PumpMessages() != 0) break;
        GetPlatform().clock->Sleep(1);
    }
}

namespace {

void ResetSoundHandlesForTests() {
    g_sounds.Reset();
    ResetSoundSettings();
}
// Registers the reset, which clears the table and the settings together.
const TestReset kTestReset{ResetSoundHandlesForTests};

}  // namespace

}  // namespace qv

using qv::SoundRecord;

int SetCreateSoundType(int type) {
    // An out-of-range type leaves the previous type in place.
    if (type < 0 || type > 3) return -1;
    qv::g_createType = type;
    return 0;
}

int GetCreateSoundType() { return qv::g_createType; }

int LoadSound(const char* path, int bufferCount) {
    if (!qv::SoundStarted() || !path) return -1;
    // Stream sounds read the file themselves, and bufferCount is not used.
    if (qv::g_createType != 0) return qv::LoadStreamSoundFile(path, qv::g_createType);
    // The first call, given no buffer, returns the size; the second must read exactly that many
    // bytes. An empty file fails here.
    const long long size = LoadWholeDataFile(path, nullptr, 0);
    void* data = size > 0 ? AllocateMemory(static_cast<size_t>(size), qv::kModule, __LINE__) : nullptr;
    if (!data || LoadWholeDataFile(path, data, size) != size) {
        FreeMemory(data);
        AddLogFormat("右記の音声ファイルのロードに失敗しました_1：%s", path);
        return -1;
    }
    // bufferCount is checked only after the file is read, and a bad count is logged as the second
    // error.
    const int handle = qv::IsBufferCount(bufferCount) ? qv::MakeNormalSound(data, static_cast<size_t>(size), bufferCount) : -1;
    FreeMemory(data);
    if (handle < 0) AddLogFormat("右記の音声ファイルのロードに失敗しました_2：%s", path);
    return handle;
}

int LoadSoundFromMemory(const void* data, size_t size, int bufferCount) {
    // Fails without a log line. bufferCount is checked even for stream types, which do not use it.
    if (!qv::SoundStarted() || !data || size == 0 || !qv::IsBufferCount(bufferCount)) return -1;
    return qv::MakeSoundFromMemory(data, size, bufferCount);
}

int LoadSoundFromResource(const char* name, const char* type, int bufferCount) {
    if (!qv::SoundStarted()) return -1;
    const qv::SoundResource* resource = qv::FindSoundResource(name, type);
    if (!resource) {
        AddLogFormat("右記の音声ファイルのロードに失敗しました_1：%s", name ? name : "");
        return -1;
    }
    return LoadSoundFromMemory(resource->data, static_cast<size_t>(resource->size), bufferCount);
}

int PlaySound(int handle, int playType, int fromTop) {
    SoundRecord* sound = qv::GetSound(handle);
    if (!sound) return -1;
    if (sound->kind == qv::kSoundStream) return qv::PlayStreamSound(handle, sound, playType, fromTop);
    // The position is read from the buffer that played last before moving on, so a play with
    // fromTop 0 continues from where that play got to.
    const size_t position = qv::GetAudioBufferPosition(sound->buffers[sound->currentBuffer]);
    // Round robin: with 3 buffers, buffer 2 is followed by 0. With one buffer it is the same
    // buffer each time.
    sound->currentBuffer = (sound->currentBuffer + 1) % sound->bufferCount;
    qv::AudioBuffer* buffer = sound->buffers[sound->currentBuffer];
    // A buffer still sounding from an earlier turn keeps playing when fromTop is 0; otherwise it
    // restarts.
    if (qv::IsAudioBufferPlaying(buffer)) {
        if (!fromTop) return 0;
        qv::StopAudioBuffer(buffer);
    }
    qv::SetAudioBufferPosition(buffer, fromTop ? 0 : position);
    qv::PlayAudioBuffer(buffer, (playType & qv::kPlayLoopBit) != 0);
    sound->playType = playType;
    sound->playStartTime = qv::GetPlatform().clock->Milliseconds();
    if (playType == 0) qv::WaitWhilePlaying(handle);
    return 0;
}

int StopSound(int handle) {
    SoundRecord* sound = qv::GetSound(handle);
    if (!sound) return -1;
    if (sound->kind == qv::kSoundStream) return qv::StopStreamSound(handle, sound);
    // Stops every buffer, the overlapped plays included.
    for (int i = 0; i < sound->bufferCount; ++i) qv::StopAudioBuffer(sound->buffers[i]);
    return 0;
}

int IsSoundPlaying(int handle) {
    SoundRecord* sound = qv::GetSound(handle);
    if (!sound) return -1;
    if (sound->kind == qv::kSoundStream) return qv::IsStreamSoundPlaying(handle, sound) ? 1 : 0;
    return qv::IsBufferPlaying(sound) ? 1 : 0;
}

int DeleteSound(int handle) {
    SoundRecord* sound = qv::GetSound(handle);
    if (!sound) return -1;
    if (handle == qv::g_fileSound) qv::g_fileSound = -1;
    return qv::DeleteSoundRecord(handle, sound);
}

int DeleteAllSounds() {
    qv::ForEachSoundHandle(qv::DeleteIfLive);
    qv::g_fileSound = -1;
    return 0;
}

int SetSoundVolume(int volume, int handle) {
    SoundRecord* sound = qv::GetSound(handle);
    if (!sound) return -1;
    // Maps 0 to 255 onto millibels as 1000·log10(v/255): 255 gives 0, and 128 gives -299. Values
    // of 0 or below get kMinVolumeMb, and values above 255 get 0.
    int mb = qv::kMinVolumeMb;
    if (volume > 255) mb = 0;
    else if (volume > 0) mb = std::max(qv::kMinVolumeMb, static_cast<int>(1000.0 * std::log10(volume / 255.0)));
    sound->volumeMb = mb;
    qv::ApplySettings(handle, sound);
    return 0;
}

int SetSoundVolumeRaw(int volume, int handle) {
    SoundRecord* sound = qv::GetSound(handle);
    if (!sound) return -1;
    // Raw 10000 is full volume (0 mB) and 7000 is -3000. Values outside the range are clamped, so
    // GetSoundVolumeRaw may read back a different number.
    sound->volumeMb = std::clamp(volume - 10000, qv::kMinVolumeMb, 0);
    qv::ApplySettings(handle, sound);
    return 0;
}

int GetSoundVolumeRaw(int handle) {
    SoundRecord* sound = qv::GetSound(handle);
    return sound ? sound->volumeMb + 10000 : -1;
}

int SetSoundPan(int pan, int handle) {
    SoundRecord* sound = qv::GetSound(handle);
    if (!sound) return -1;
    sound->panMb = std::clamp(pan, -qv::kMaxPanMb, qv::kMaxPanMb);
    qv::ApplySettings(handle, sound);
    return 0;
}

int SetSoundFrequency(int samplesPerSecond, int handle) {
    SoundRecord* sound = qv::GetSound(handle);
    // -1 restores the data's own rate, stored as 0. Any other value of 0 or below fails.
    if (!sound || (samplesPerSecond <= 0 && samplesPerSecond != -1)) return -1;
    sound->rate = samplesPerSecond == -1 ? 0 : samplesPerSecond;
    qv::ApplySettings(handle, sound);
    return 0;
}

int GetSoundFrequency(int handle) {
    SoundRecord* sound = qv::GetSound(handle);
    // The data's sample rate from the format; a rate set by SetSoundFrequency does not change it.
    return sound ? sound->format.rate : -1;
}

int SetSoundPosition(long long position, int handle) {
    SoundRecord* sound = qv::GetSound(handle);
    if (!sound || position < 0) return -1;
    // Stream sounds take the position as a sample, normal sounds as bytes.
    if (sound->kind == qv::kSoundStream) return qv::SetStreamSoundPosition(handle, sound, position);
    // A position equal to pcmBytes, the very end, is accepted.
    if (position > static_cast<long long>(sound->pcmBytes)) return -1;
    // Only the first buffer that is not playing is moved. If every buffer plays, none moves and
    // the call still returns 0.
    for (int i = 0; i < sound->bufferCount; ++i) {
        if (qv::IsAudioBufferPlaying(sound->buffers[i])) continue;
        qv::SetAudioBufferPosition(sound->buffers[i], static_cast<size_t>(position));
        break;
    }
    return 0;
}

long long GetSoundPosition(int handle) {
    SoundRecord* sound = qv::GetSound(handle);
    if (!sound) return -1;
    if (sound->kind == qv::kSoundStream) return qv::GetStreamSoundPosition(handle, sound);
    return static_cast<long long>(qv::GetAudioBufferPosition(sound->buffers[sound->currentBuffer]));
}

int SetSoundTime(long long milliseconds, int handle) {
    SoundRecord* sound = qv::GetSound(handle);
    if (!sound || milliseconds < 0 || milliseconds > INT32_MAX) return -1;
    // For example, 2000 ms at 22050 Hz is 44100 samples for a stream. Normal sounds convert the
    // time to bytes instead and pass through SetSoundPosition's range check.
    const int64_t samples = milliseconds * sound->format.rate / 1000;
    if (sound->kind == qv::kSoundStream) return qv::SetStreamSoundPosition(handle, sound, samples);
    return SetSoundPosition(qv::TimeToBytes(sound, milliseconds), handle);
}

long long GetSoundTime(int handle) {
    SoundRecord* sound = qv::GetSound(handle);
    if (!sound) return -1;
    if (sound->kind == qv::kSoundStream) {
        const int64_t samples = qv::GetStreamSoundPosition(handle, sound);
        return samples < 0 ? -1 : qv::SamplesToTime(sound, samples);
    }
    const size_t bytes = qv::GetAudioBufferPosition(sound->buffers[sound->currentBuffer]);
    // Bytes become whole samples first, then milliseconds.
    return qv::SamplesToTime(sound, static_cast<int64_t>(bytes / sound->format.BlockAlign()));
}

long long GetSoundTotalSamples(int handle) {
    SoundRecord* sound = qv::GetSound(handle);
    if (!sound) return -1;
    if (sound->kind == qv::kSoundStream) return qv::GetStreamSoundTotalSamples(sound);
    return qv::TotalSamples(sound);
}

long long GetSoundTotalTime(int handle) {
    const long long samples = GetSoundTotalSamples(handle);
    // A count of 0 or more means the handle was valid, so GetSound here returns the record for its
    // rate.
    return samples < 0 ? -1 : qv::SamplesToTime(qv::GetSound(handle), samples);
}

int PlaySoundFile(const char* path, int playType) {
    if (!qv::SoundStarted()) return -1;
    // DeleteSound on -1 just fails. The new sound gets one buffer, or becomes a stream sound when
    // the create type is nonzero.
    DeleteSound(qv::g_fileSound);
    qv::g_fileSound = LoadSound(path, 1);
    if (qv::g_fileSound < 0) return -1;
    return PlaySound(qv::g_fileSound, playType, 0);
}

// Returns 0, not -1, when there is no live file sound, as do the two functions below.
int IsSoundFilePlaying() { return qv::GetSound(qv::g_fileSound) ? IsSoundPlaying(qv::g_fileSound) : 0; }

int StopSoundFile() { return qv::GetSound(qv::g_fileSound) ? StopSound(qv::g_fileSound) : 0; }

int SetSoundFileVolumeRaw(int volume) {
    return qv::GetSound(qv::g_fileSound) ? SetSoundVolumeRaw(volume, qv::g_fileSound) : 0;
}
