// Stream sounds: up to three entries (an intro and a loop, say) decoded while
// they play into one six-second ring buffer that loops. Every pump pass tops
// the ring up to three seconds ahead of the play cursor; when the last entry
// ends the ring gets silence until the cursor passes the end, and the sound
// stops. Sounds of one format may share one ring, one of them playing at a time.
#include <algorithm>
#include <cstring>

#include "QvLib.h"
#include "core/log.h"
#include "core/memory.h"
#include "file/stream.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "sound/sound_decoder.h"
#include "sound/sound_record.h"

namespace qv {

constexpr int kMaxStreamEntries = 3;
constexpr int kMaxRestartMarks = 64;

struct StreamEntry {
    int loopCount;  // repeats after the first play; -1 forever
    int type;       // 0 decoded PCM in memory, 2 the encoded file in memory, 3 read while playing
    uint8_t* image; // types 0 and 2: the file image the decoder reads
    const StreamOperations* sourceOps;  // the stream the decoder reads (owned)
    void* source;
    SoundDecoder decoder;
    int64_t loopStart;  // samples
    int64_t samples;    // the entry's length
};

// Where the data of a loop restart begin in the ring's byte count, and the
// sample of the sound they start with: the play position follows the cursor
// across restarts with these. A part that keeps restarting at the same
// sample after the same number of bytes is one mark with its period.
struct RestartMark {
    int64_t writtenAt;
    int64_t sample;
    int64_t period;  // bytes; 0 when the data do not repeat
};

struct StreamPart {
    StreamEntry entries[kMaxStreamEntries];
    int entryCount;
    int64_t totalSamples;
    SoundFormat format;
    AudioBuffer* ring;  // its own, or the owner's
    size_t ringBytes;
    int64_t writePos;   // kUnfilled until the first fill
    int64_t safePos;
    int currentEntry;
    int plays;          // starts of the current entry
    int64_t decodePos;  // bytes into the current entry
    bool ending;
    int64_t endWritten; // ring bytes written when the data ended
    int64_t written;    // ring bytes written since preparation
    int64_t played;     // ring bytes the cursor passed since preparation
    size_t lastCursor;
    RestartMark marks[kMaxRestartMarks];
    int markCount;
    int emptyAdvances;  // entry ends in a row that delivered nothing
    int64_t deliveredSinceAdvance;
    bool prepared;
    int owner;          // -1, or the sound whose ring this one plays on
    int sharers;        // on an owner: sounds using its ring
    int currentPlayer;  // on the ring's holder: the sound playing on it, -1 none
    int lastFiller;     // on the ring's holder: the sound whose data it holds, -1 none
};

namespace {

constexpr char kModule[] = "QvSound";
constexpr int64_t kUnfilled = -800;
constexpr int kRingSeconds = 6;
constexpr int kSafeSeconds = 4;

int BlockAlign(const StreamPart* s) { return s->format.blockAlign; }
int64_t BytesPerSecond(const StreamPart* s) { return int64_t(s->format.samplesPerSec) * s->format.blockAlign; }
int64_t Aligned(const StreamPart* s, int64_t bytes) { return bytes - bytes % BlockAlign(s); }
int64_t EighthSecond(const StreamPart* s) { return Aligned(s, BytesPerSecond(s) / 8); }

StreamPart* Host(StreamPart* s) {
    if (s->owner < 0) return s;
    SoundRecord* owner = GetSoundRecord(s->owner);
    return owner && owner->stream ? owner->stream : s;
}

// The ring is this sound's to fill and play: it plays on it, or nobody
// plays and its data are the ring's.
bool HoldsRing(int handle, StreamPart* s) {
    const StreamPart* host = Host(s);
    if (host->currentPlayer == handle) return true;
    return host->currentPlayer == -1 && (host->lastFiller == -1 || host->lastFiller == handle);
}

bool IsPlayingOnRing(int handle, StreamPart* s) {
    return Host(s)->currentPlayer == handle && IsAudioBufferPlaying(s->ring);
}

int64_t EntryStart(const StreamPart* s, int entry) {
    int64_t start = 0;
    for (int i = 0; i < entry; ++i) start += s->entries[i].samples;
    return start;
}

int64_t ResumeSample(const StreamPart* s) {
    return EntryStart(s, s->currentEntry) + s->decodePos / BlockAlign(s);
}

// The entry holding the sample becomes current, decoding from there.
void SetResumePoint(StreamPart* s, int64_t sample) {
    int64_t start = 0;
    int entry = 0;
    while (entry + 1 < s->entryCount && sample >= start + s->entries[entry].samples) {
        start += s->entries[entry].samples;
        ++entry;
    }
    s->currentEntry = entry;
    s->plays = 0;
    s->decodePos = std::clamp<int64_t>(sample - start, 0, s->entries[entry].samples) * BlockAlign(s);
}

void AddMark(StreamPart* s, int64_t sample) {
    RestartMark& last = s->marks[s->markCount - 1];
    const int64_t since = s->written - last.writtenAt;
    if (last.sample == sample && since > 0) {
        if (last.period == 0) last.period = since;
        if (since % last.period == 0) return;
    }
    const RestartMark mark{s->written, sample, 0};
    // Changes faster than the cursor passes them may outrun the marks: the newest wins.
    if (s->markCount == kMaxRestartMarks) last = mark;
    else s->marks[s->markCount++] = mark;
}

int64_t PlayPosition(const StreamPart* s) {
    const RestartMark& m = s->marks[0];
    int64_t bytes = std::max<int64_t>(0, s->played - m.writtenAt);
    if (m.period > 0) bytes %= m.period;
    return std::min(m.sample + bytes / BlockAlign(s), s->totalSamples);
}

void UpdatePlayPosition(StreamPart* s) {
    const size_t cursor = GetAudioBufferPosition(s->ring);
    s->played += int64_t((cursor + s->ringBytes - s->lastCursor) % s->ringBytes);
    s->lastCursor = cursor;
    while (s->markCount > 1 && s->marks[1].writtenAt <= s->played) {
        std::memmove(s->marks, s->marks + 1, sizeof s->marks[0] * size_t(s->markCount - 1));
        --s->markCount;
    }
}

// A full cycle of the entries delivers at most this many entry ends.
int CycleLength(const StreamPart* s) {
    int ends = 1;
    for (int i = 0; i < s->entryCount; ++i) ends += s->entries[i].loopCount < 0 ? 1 : s->entries[i].loopCount + 1;
    return ends;
}

void StartEnding(StreamPart* s) {
    s->ending = true;
    s->endWritten = s->written;
}

// The current entry's data ended: repeat it, go to the next, start over or
// end. False once the sound ends.
bool Advance(StreamPart* s, int playType) {
    // A whole cycle without a byte would spin here for ever: end instead.
    s->emptyAdvances = s->deliveredSinceAdvance == 0 ? s->emptyAdvances + 1 : 0;
    s->deliveredSinceAdvance = 0;
    if (s->emptyAdvances > CycleLength(s)) {
        StartEnding(s);
        return false;
    }
    StreamEntry& e = s->entries[s->currentEntry];
    ++s->plays;
    if (e.loopCount == -1) {
        s->decodePos = e.loopStart * BlockAlign(s);
    } else if (s->plays < e.loopCount + 1) {
        s->decodePos = 0;
    } else {
        s->plays = 0;
        s->decodePos = 0;
        if (s->currentEntry + 1 < s->entryCount) {
            ++s->currentEntry;
        } else if (playType & kPlayLoopBit) {
            s->currentEntry = 0;
        } else {
            StartEnding(s);
            return false;
        }
    }
    AddMark(s, ResumeSample(s));
    SeekSoundDecoder(&s->entries[s->currentEntry].decoder, s->decodePos / BlockAlign(s));
    return true;
}

// Decoded data into bytes bytes at out: all of them, or fewer once the sound ends.
size_t FillData(StreamPart* s, uint8_t* out, size_t bytes, int playType) {
    size_t done = 0;
    while (done < bytes && !s->ending) {
        StreamEntry& e = s->entries[s->currentEntry];
        size_t got = ReadSoundDecoder(&e.decoder, out + done, bytes - done);
        // A damaged entry may end inside a sample: the ring keeps whole ones.
        const size_t partial = got % size_t(BlockAlign(s));
        if (partial) {
            std::memset(out + done + got, 0, size_t(BlockAlign(s)) - partial);
            got += size_t(BlockAlign(s)) - partial;
        }
        done += got;
        s->written += int64_t(got);
        s->decodePos += int64_t(got);
        s->deliveredSinceAdvance += int64_t(got);
        if (done < bytes && !Advance(s, playType)) break;
    }
    return done;
}

void FillSilence(const StreamPart* s, uint8_t* out, size_t bytes) {
    std::memset(out, s->format.bitsPerSample == 8 ? 0x80 : 0, bytes);
}

// Writes bytes bytes (whole samples) at the write position: data, and once
// the data end, up to an eighth of a second of silence.
void WriteRing(StreamPart* s, int64_t bytes, int playType) {
    if (bytes <= 0) return;
    AudioRegions r;
    if (!LockAudioBuffer(s->ring, size_t(s->writePos), size_t(bytes), &r)) return;
    size_t done = 0;
    if (!s->ending) {
        done = FillData(s, r.first, r.firstBytes, playType);
        if (done == r.firstBytes && r.secondBytes) done += FillData(s, r.second, r.secondBytes, playType);
    }
    if (s->ending) {
        size_t silence = std::min<size_t>(size_t(bytes) - done, size_t(EighthSecond(s)));
        if (done < r.firstBytes) {
            const size_t part = std::min(silence, r.firstBytes - done);
            FillSilence(s, r.first + done, part);
            done += part;
            s->written += int64_t(part);
            silence -= part;
        }
        if (silence) {
            FillSilence(s, r.second + (done - r.firstBytes), silence);
            done += silence;
            s->written += int64_t(silence);
        }
    }
    UnlockAudioBuffer(s->ring, r);
    s->writePos = (s->writePos + int64_t(done)) % int64_t(s->ringBytes);
    s->safePos = (s->writePos + int64_t(s->ringBytes) - kSafeSeconds * BytesPerSecond(s)) % int64_t(s->ringBytes);
}

void ReleaseRingMark(int handle, StreamPart* s) {
    StreamPart* host = Host(s);
    if (host->currentPlayer == handle) host->currentPlayer = -1;
}

// The sound played to its end: it stops, and plays from the start next time.
void Finish(int handle, StreamPart* s) {
    StopAudioBuffer(s->ring);
    s->ending = false;
    s->prepared = false;
    s->currentEntry = 0;
    s->plays = 0;
    s->decodePos = 0;
    ReleaseRingMark(handle, s);
}

int Update(int handle, SoundRecord* sound) {
    StreamPart* s = sound->stream;
    if (!s || !s->prepared || !HoldsRing(handle, s)) return 0;
    if (s->writePos == kUnfilled) {
        if (IsAudioBufferPlaying(s->ring)) return 0;
        SetAudioBufferPosition(s->ring, 0);
        s->lastCursor = 0;
        s->writePos = 0;
        Host(s)->lastFiller = handle;
        WriteRing(s, Aligned(s, kSafeSeconds * BytesPerSecond(s)), sound->playType);
        return 0;
    }
    if (!IsAudioBufferPlaying(s->ring)) return 0;
    UpdatePlayPosition(s);
    if (s->ending && s->played >= s->endWritten) {
        Finish(handle, s);
        return 0;
    }
    const int64_t ring = int64_t(s->ringBytes);
    const int64_t cursor = int64_t(s->lastCursor);
    // Between the write position and the safe position lies only what was
    // played already: a cursor there has overtaken the data.
    if ((cursor - s->writePos + ring) % ring < (s->safePos - s->writePos + ring) % ring) return -1;
    // Silence after the end goes in steps, never over data still to be heard.
    if (s->ending) {
        WriteRing(s, EighthSecond(s), sound->playType);
        return 0;
    }
    const int64_t ahead = (s->writePos - cursor + ring) % ring;
    const int64_t bps = BytesPerSecond(s);
    const int64_t m = ahead * 128 / bps;
    const int64_t bytes = m > 383 ? EighthSecond(s) : Aligned(s, (384 - m) * bps / 128);
    WriteRing(s, bytes, sound->playType);
    return 0;
}

int Prepare(int handle, SoundRecord* sound) {
    StreamPart* s = sound->stream;
    if (s->prepared || IsPlayingOnRing(handle, s)) return 0;
    s->writePos = kUnfilled;
    s->safePos = -1;
    s->ending = false;
    s->written = s->played = 0;
    s->emptyAdvances = 0;
    s->deliveredSinceAdvance = 0;
    s->markCount = 1;
    s->marks[0] = RestartMark{0, ResumeSample(s), 0};
    SeekSoundDecoder(&s->entries[s->currentEntry].decoder, s->decodePos / BlockAlign(s));
    s->prepared = true;
    Update(handle, sound);
    return 0;
}

void CloseEntry(StreamEntry& e) {
    if (e.decoder.open) CloseSoundDecoder(&e.decoder);
    if (e.source) e.sourceOps->close(e.source);
    FreeMemory(e.image);
    e = StreamEntry{};
}

// Reads the whole stream into a block of the tracked allocator.
uint8_t* ReadWhole(const StreamOperations* ops, void* stream, size_t* size) {
    if (ops->seek(stream, 0, 2) != 0) return nullptr;
    const long long length = ops->tell(stream);
    if (length <= 0 || uint64_t(length) > kMaxWholeSoundBytes || ops->seek(stream, 0, 0) != 0) return nullptr;
    auto* data = static_cast<uint8_t*>(QV_ALLOC(size_t(length)));
    if (!data) return nullptr;
    if (ops->read(data, size_t(length), 1, stream) != 1) {
        FreeMemory(data);
        return nullptr;
    }
    *size = size_t(length);
    return data;
}

// Opens a decoder over a block of the tracked allocator that the entry keeps.
bool OpenOnImage(StreamEntry& e, uint8_t* image, size_t size) {
    e.image = image;
    e.source = OpenMemoryStream(image, size);
    e.sourceOps = GetMemoryStreamOps();
    return e.source && OpenSoundDecoder(e.sourceOps, e.source, &e.decoder) == 0;
}

// The entry's decoder over the source, as the type asks; the source is the
// entry's from now on. False with the log line.
bool OpenEntry(StreamEntry& e, const StreamOperations* ops, void* source) {
    if (e.type == 3) {
        e.sourceOps = ops;
        e.source = source;
        if (ops->seek(source, 0, 0) == 0 && OpenSoundDecoder(ops, source, &e.decoder) == 0) return true;
        AddLogText("音声データのオープンに失敗しました");
        return false;
    }
    size_t size = 0;
    uint8_t* file = ReadWhole(ops, source, &size);
    ops->close(source);
    if (!file) {
        AddLogText("音声データの読み込みに失敗しました");
        return false;
    }
    if (e.type == 2) {
        if (OpenOnImage(e, file, size)) return true;
        AddLogText("音声データのオープンに失敗しました");
        return false;
    }
    // Type 0: decoded whole now, then read back as a PCM WAVE image.
    void* stream = OpenMemoryStream(file, size);
    SoundDecoder decoder{};
    uint8_t* pcm = nullptr;
    size_t pcmBytes = 0;
    const bool opened = stream && OpenSoundDecoder(GetMemoryStreamOps(), stream, &decoder) == 0;
    const bool decoded = opened && DecodeWholeSound(&decoder, &pcm, &pcmBytes) == 0;
    const SoundFormat format = decoded ? GetSoundDecoderFormat(&decoder) : SoundFormat{};
    if (opened) CloseSoundDecoder(&decoder);
    if (stream) GetMemoryStreamOps()->close(stream);
    FreeMemory(file);
    size_t imageBytes = 0;
    uint8_t* image = decoded ? MakeWaveImage(format, pcm, pcmBytes, &imageBytes) : nullptr;
    FreeMemory(pcm);
    if (image && OpenOnImage(e, image, imageBytes)) return true;
    AddLogText("音声データの変換に失敗しました");
    return false;
}

// Adds an entry from the source, which the sound takes over (closed at once
// for types 0 and 2, with the sound for type 3). 0, or -1 with the log line.
int AddEntry(int handle, SoundRecord* sound, const StreamOperations* ops, void* source, int loopCount, int type,
             int ownerHandle) {
    StreamPart* s = sound->stream;
    const char* refusal = nullptr;
    if (sound->kind != kSoundStream && sound->bufferCount > 0)
        refusal = "ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n";
    else if (s && IsPlayingOnRing(handle, s))
        refusal = "既に再生中のストリームサウンドデータにデータを追加しようとしました\n";
    else if (s && s->entryCount == kMaxStreamEntries)
        refusal = "ストリーム風サウンドの制御データ領域がいっぱいです\n";
    if (refusal) {
        AddLogText(refusal);
        ops->close(source);
        return -1;
    }
    // There is no entry type 1: nothing could decode it.
    if (type != 0 && type != 2 && type != 3) {
        AddLogText("音声データのオープンに失敗しました");
        ops->close(source);
        return -1;
    }
    StreamEntry e{};
    e.type = type;
    e.loopCount = loopCount < 0 ? -1 : std::min(loopCount, 127);
    if (!OpenEntry(e, ops, source)) {
        CloseEntry(e);
        return -1;
    }
    const SoundFormat& format = GetSoundDecoderFormat(&e.decoder);
    if (format.blockAlign == 0 || format.samplesPerSec == 0) {
        AddLogText("音声データのオープンに失敗しました");
        CloseEntry(e);
        return -1;
    }
    e.samples = int64_t(GetSoundDecoderTotalBytes(&e.decoder) / format.blockAlign);
    if (s && s->entryCount > 0) {
        if (!(format == s->format)) {
            CloseEntry(e);
            AddLogText("フォーマットの違う音声データは同時に使うことは出来ません");
            return -1;
        }
    } else {
        if (!s) {
            s = static_cast<StreamPart*>(QV_ALLOC_ZEROED(sizeof(StreamPart)));
            if (!s) {
                CloseEntry(e);
                return -1;
            }
        }
        s->format = format;
        s->owner = -1;
        s->currentPlayer = -1;
        s->lastFiller = -1;
        const PcmFormat pcm{format.channels, int(format.samplesPerSec), format.bitsPerSample};
        SoundRecord* owner = GetSound(ownerHandle);
        if (owner && owner != sound && owner->kind == kSoundStream && owner->stream->owner < 0 &&
            owner->stream->format == format) {
            s->owner = ownerHandle;
            s->ring = owner->stream->ring;
            ++owner->stream->sharers;
        } else {
            s->ring = CreateAudioBuffer(pcm, size_t(kRingSeconds * BytesPerSecond(s)));
        }
        if (!s->ring) {
            AddLogText("ストリーム風サウンドバッファの作成に失敗しました\n");
            CloseEntry(e);
            if (!sound->stream) FreeMemory(s);
            return -1;
        }
        s->ringBytes = AudioBufferBytes(s->ring);
        s->writePos = kUnfilled;
        s->safePos = -1;
        sound->stream = s;
        sound->kind = kSoundStream;
        sound->format = pcm;
    }
    s->entries[s->entryCount++] = e;
    s->totalSamples = EntryStart(s, s->entryCount);
    s->prepared = false;
    return 0;
}

int AddFile(const char* path, int loopCount, int handle, int type, int ownerHandle) {
    SoundRecord* sound = GetSound(handle);
    if (!sound || !path) return -1;
    const uint32_t file = OpenDataFile(path, 0);
    if (file == 0) {
        AddLogFormat("右記のＷＡＶファイルのロードに失敗しました：%s \n", path);
        return -1;
    }
    if (AddEntry(handle, sound, GetFileStreamOps(), FileStream(file), loopCount, type, ownerHandle) != 0) {
        AddLogFormat("右記のＷＡＶファイルのセットアップに失敗しました：%s \n", path);
        return -1;
    }
    return 0;
}

// A block in memory is read while it plays by keeping it: type 3 is type 2 here.
int AddMemory(const void* data, size_t size, int loopCount, int handle, int type, int ownerHandle) {
    SoundRecord* sound = GetSound(handle);
    if (!sound || !data || size == 0) return -1;
    void* stream = OpenMemoryStream(data, size);
    if (!stream) {
        AddLogText("ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
        return -1;
    }
    if (AddEntry(handle, sound, GetMemoryStreamOps(), stream, loopCount, type == 3 ? 2 : type, ownerHandle) != 0) {
        AddLogText("ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
        return -1;
    }
    return 0;
}

// Frees a sound that has no stream part (yet) or whose stream part is gone.
void DropHalfBuilt(int handle) {
    SoundRecord* sound = GetSoundRecord(handle);
    if (sound && sound->stream) DeleteStreamSound(handle, sound);
    else if (sound) FreeSoundSlot(handle);
}

int FinishLoading(int handle, int result) {
    if (result != 0) {
        DropHalfBuilt(handle);
        return -1;
    }
    Prepare(handle, GetSoundRecord(handle));
    return handle;
}

void ReleaseStream(int handle, SoundRecord* sound) {
    StreamPart* s = sound->stream;
    for (int i = 0; i < s->entryCount; ++i) CloseEntry(s->entries[i]);
    if (s->owner < 0) ReleaseAudioBuffer(s->ring);
    FreeMemory(s);
    sound->stream = nullptr;
    FreeSoundSlot(handle);
}

bool EndsWithWav(const char* path) {
    const size_t n = std::strlen(path);
    if (n < 3) return false;
    const char* tail = path + n - 3;
    return (tail[0] | 0x20) == 'w' && (tail[1] | 0x20) == 'a' && (tail[2] | 0x20) == 'v';
}

// The sound that plays the ring now leaves it: its settings go with it.
void Claim(int handle, SoundRecord* sound) {
    StreamPart* host = Host(sound->stream);
    if (host->currentPlayer >= 0 && host->currentPlayer != handle) {
        if (SoundRecord* other = GetSoundRecord(host->currentPlayer)) StopStreamSound(host->currentPlayer, other);
    }
    host->currentPlayer = handle;
    if (host->lastFiller != handle) sound->stream->prepared = false;
    ApplyStreamSoundSettings(handle, sound);
}

// A normal sound's data as the one entry of a stream sound under the same
// handle. The stream sound is built first, so a failure leaves the sound as it was.
int MakeStreamOfNormalSound(int handle) {
    SoundRecord* sound = GetSound(handle);
    const PcmFormat& f = sound->format;
    const SoundFormat format{1, uint16_t(f.channels), uint32_t(f.rate), uint32_t(f.rate * f.BlockAlign()),
                             uint16_t(f.BlockAlign()), uint16_t(f.bitsPerSample), 0};
    AudioRegions r;
    if (!LockAudioBuffer(sound->buffers[0], 0, sound->pcmBytes, &r)) return -1;
    size_t imageBytes = 0;
    uint8_t* image = MakeWaveImage(format, r.first, r.firstBytes, &imageBytes);
    UnlockAudioBuffer(sound->buffers[0], r);
    if (!image) return -1;
    const int built = AddSoundData(-1);
    const int result = built < 0 ? -1 : AddMemory(image, imageBytes, 0, built, 0, -1);
    FreeMemory(image);
    if (result != 0) {
        if (built >= 0) DropHalfBuilt(built);
        return -1;
    }
    SoundRecord stream = *GetSoundRecord(built);
    stream.volumeMb = sound->volumeMb;
    stream.panMb = sound->panMb;
    stream.rate = sound->rate;
    for (int i = 0; i < sound->bufferCount; ++i) ReleaseAudioBuffer(sound->buffers[i]);
    FreeSoundSlot(built);  // the record only: its stream part moves to the handle
    if (AddSoundData(handle) < 0) {
        for (int i = 0; i < stream.stream->entryCount; ++i) CloseEntry(stream.stream->entries[i]);
        ReleaseAudioBuffer(stream.stream->ring);
        FreeMemory(stream.stream);
        return -1;
    }
    SoundRecord* rebuilt = GetSoundRecord(handle);
    stream.header = rebuilt->header;
    *rebuilt = stream;
    ApplyStreamSoundSettings(handle, rebuilt);
    return 0;
}

void UpdateIfStream(int handle) {
    SoundRecord* sound = GetSound(handle);
    if (sound && sound->kind == kSoundStream) Update(handle, sound);
}

}  // namespace

// --- called by the sound handles ------------------------------------------

int PlayStreamSound(int handle, SoundRecord* sound, int playType, int fromTop) {
    StreamPart* s = sound->stream;
    Claim(handle, sound);
    if (!fromTop && IsPlayingOnRing(handle, s)) return 0;
    StopStreamSound(handle, sound);
    Host(s)->currentPlayer = handle;
    const bool atStart = s->prepared && s->played == 0 && ResumeSample(s) == 0;
    if (fromTop && !atStart) {
        SetResumePoint(s, 0);
        s->prepared = false;
    }
    // What the ring holds ends or loops as the last play type said.
    if ((playType ^ sound->playType) & kPlayLoopBit) s->prepared = false;
    sound->playType = playType;
    Prepare(handle, sound);
    PlayAudioBuffer(s->ring, true);
    sound->playStartTime = GetPlatform().clock->Milliseconds();
    if (playType == 0) WaitWhilePlaying(handle);
    return 0;
}

int StopStreamSound(int handle, SoundRecord* sound) {
    StreamPart* s = sound->stream;
    if (s->prepared && s->writePos != kUnfilled && IsPlayingOnRing(handle, s)) {
        UpdatePlayPosition(s);
        StopAudioBuffer(s->ring);
        // The next play goes on from what was heard, not from what was decoded.
        SetResumePoint(s, PlayPosition(s));
        s->prepared = false;
        s->ending = false;
    }
    ReleaseRingMark(handle, s);
    return 0;
}

bool IsStreamSoundPlaying(int handle, SoundRecord* sound) {
    Update(handle, sound);
    return IsPlayingOnRing(handle, sound->stream);
}

void DeleteStreamSound(int handle, SoundRecord* sound) {
    StreamPart* s = sound->stream;
    StopStreamSound(handle, sound);
    if (s->owner >= 0) {
        SoundRecord* owner = GetSoundRecord(s->owner);
        if (owner && owner->stream && --owner->stream->sharers == 0 && owner->deletionPending)
            ReleaseStream(s->owner, owner);
    }
    if (s->sharers > 0) {
        // The ring stays for the sounds that play on it; the rest goes now.
        for (int i = 0; i < s->entryCount; ++i) CloseEntry(s->entries[i]);
        s->entryCount = 0;
        sound->deletionPending = 1;
        return;
    }
    ReleaseStream(handle, sound);
}

int64_t GetStreamSoundPosition(int handle, SoundRecord* sound) {
    StreamPart* s = sound->stream;
    Update(handle, sound);
    if (s->prepared && s->writePos != kUnfilled && HoldsRing(handle, s)) return PlayPosition(s);
    return ResumeSample(s);
}

int64_t GetStreamSoundTotalSamples(const SoundRecord* sound) { return sound->stream->totalSamples; }

int SetStreamSoundPosition(int handle, SoundRecord* sound, int64_t sample) {
    StreamPart* s = sound->stream;
    if (sample < 0 || sample > s->totalSamples) return -1;
    const bool playing = IsPlayingOnRing(handle, s);
    StopStreamSound(handle, sound);
    SetResumePoint(s, sample);
    s->prepared = false;
    if (playing) PlayStreamSound(handle, sound, sound->playType == 0 ? 1 : sound->playType, 0);
    return 0;
}

void ApplyStreamSoundSettings(int handle, SoundRecord* sound) {
    StreamPart* s = sound->stream;
    if (Host(s)->currentPlayer != handle && !(s->owner < 0 && s->sharers == 0)) return;
    SetAudioBufferVolume(s->ring, sound->volumeMb);
    SetAudioBufferPan(s->ring, sound->panMb);
    SetAudioBufferRate(s->ring, sound->rate);
}

int LoadStreamSoundFile(const char* path, int entryType) {
    const int handle = AddSoundData(-1);
    if (handle < 0) return -1;
    return FinishLoading(handle, AddFile(path, 0, handle, entryType, -1));
}

int LoadStreamSoundMemory(const void* data, size_t size, int entryType) {
    const int handle = AddSoundData(-1);
    if (handle < 0) return -1;
    return FinishLoading(handle, AddMemory(data, size, 0, handle, entryType, -1));
}

void UpdateStreamSounds() { ForEachSoundHandle(UpdateIfStream); }

}  // namespace qv

using qv::SoundRecord;

int LoadSoundAsStream(const char* path) {
    if (!qv::SoundStarted() || !path) return -1;
    return qv::LoadStreamSoundFile(path, qv::EndsWithWav(path) ? 3 : 2);
}

int AddStreamSoundFile(const char* path, int loopCount, int handle, int entryType, int ownerHandle) {
    return qv::AddFile(path, loopCount, handle, entryType, ownerHandle);
}

int AddStreamSoundMemory(const void* data, size_t size, int loopCount, int handle, int entryType, int ownerHandle) {
    return qv::AddMemory(data, size, loopCount, handle, entryType, ownerHandle);
}

int LoadSoundWithLoopPart(const char* introPath, const char* loopPath) {
    if (!qv::SoundStarted() || !introPath || !loopPath) return -1;
    const int handle = qv::AddSoundData(-1);
    if (handle < 0) return -1;
    const int type = GetCreateSoundType();
    int result = qv::AddFile(introPath, 0, handle, type, -1);
    if (result == 0) result = qv::AddFile(loopPath, -1, handle, type, -1);
    return qv::FinishLoading(handle, result);
}

int LoadSoundWithLoopPartFromMemory(const void* introData, size_t introSize, const void* loopData, size_t loopSize) {
    if (!qv::SoundStarted()) return -1;
    const int handle = qv::AddSoundData(-1);
    if (handle < 0) return -1;
    const int type = GetCreateSoundType();
    int result = qv::AddMemory(introData, introSize, 0, handle, type, -1);
    if (result == 0) result = qv::AddMemory(loopData, loopSize, -1, handle, type, -1);
    return qv::FinishLoading(handle, result);
}

int SetSoundLoopPosition(long long sample, int handle) {
    SoundRecord* sound = qv::GetSound(handle);
    if (!sound || sample < 0 || sample >= GetSoundTotalSamples(handle)) return -1;
    if (sound->kind == qv::kSoundNormal && qv::MakeStreamOfNormalSound(handle) != 0) {
        AddLogText("ストリームサウンドハンドルの作成に失敗しました\n");
        return -1;
    }
    sound = qv::GetSound(handle);
    qv::StreamPart* s = sound->stream;
    if (s->entryCount >= 2) {
        AddLogText("二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n");
        return -1;
    }
    s->entries[0].loopStart = sample;
    s->entries[0].loopCount = -1;
    // Data filled before end where they should now loop.
    if (!qv::IsPlayingOnRing(handle, s)) {
        s->prepared = false;
        qv::Prepare(handle, sound);
    }
    return 0;
}

int PrepareStreamSound(int handle) {
    SoundRecord* sound = qv::GetSound(handle);
    if (!sound || sound->kind != qv::kSoundStream) return -1;
    return qv::Prepare(handle, sound);
}

int UpdateStreamSound(int handle) {
    SoundRecord* sound = qv::GetSound(handle);
    if (!sound) return -1;
    return sound->kind == qv::kSoundStream ? qv::Update(handle, sound) : 0;
}
