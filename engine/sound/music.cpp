// Music: MIDI pieces kept as copies behind handles and played one at a time
// through the platform's synthesizer, which the mixer renders into the sound
// output. Device mode 0 behaves as a sequencer device that reports the end of
// play (a looping piece is started again then); mode 1 as a performance that
// repeats a looping piece by itself and whose state the pump polls. The
// current music plays a file by name and turns to a stream sound when the
// file is not MIDI.
#include "sound/music.h"

#include <algorithm>
#include <cstring>

#include "QvLib.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/pump.h"
#include "core/resources.h"
#include "core/test_reset.h"
#include "graphics/handle_tables.h"
#include "platform/platform.h"
#include "sound/audio_buffer.h"
#include "sound/midi_file.h"
#include "sound/sound.h"
#include "sound/sound_record.h"

namespace qv {

namespace {

constexpr char kModule[] = "QvSound";
// The performance's master volume when sound starts.
constexpr int kInitialMasterVolume = 0;

struct MusicRecord {
    HandleHeader header;
    int playing;
    int started;    // mode 1: the synthesizer has been seen playing it
    uint8_t* data;  // the file as it was given
    size_t size;
};

HandleTable<MusicRecord, kMusicKind> g_music;
MidiSynthService* g_synth = nullptr;  // once started
bool g_deviceOpen = false;            // mode 0
int g_lastPlayed = -1;
bool g_loop = false;
int g_masterVolume = kInitialMasterVolume;
int g_current = -1;  // the current music: a music handle or a sound handle
bool g_currentIsSound = false;

bool RenderMusic(int16_t* out, int frames) { return g_synth->Render(out, frames); }

// The synthesizer starts when the first piece needs it (its SoundFont takes a
// moment to load) and renders from then on.
bool SynthReady() {
    if (g_synth) return true;
    MidiSynthService* synth = GetPlatform().midi;
    if (!synth || !synth->Start()) return false;
    g_synth = synth;
    {
        MixerLock lock;
        g_synth->SetGain(GainFromMb(g_masterVolume) / 256.0f);
    }
    SetMixSource(RenderMusic);
    return true;
}

MusicRecord* GetMusic(int handle) { return SoundStarted() ? g_music.Get(handle) : nullptr; }

bool Midi(const MusicRecord* music, const uint8_t** midi, size_t* size) {
    return FindMidiData(music->data, music->size, midi, size);
}

// What opening the device and playing a piece come to: data that are no MIDI
// file, or a synthesizer without a SoundFont, do not open (-1); a piece the
// synthesizer refuses does not play (-2).
int StartPiece(const MusicRecord* music, bool loop) {
    const uint8_t* midi;
    size_t size;
    if (!Midi(music, &midi, &size) || !SynthReady()) return -1;
    MixerLock lock;
    return g_synth->Play(midi, size, loop) ? 0 : -2;
}

// Whether the piece played last is still sounding, as the synthesizer tells.
bool PieceSounding() {
    if (!g_synth) return false;
    MixerLock lock;
    return g_synth->Playing();
}

void DropPiece(bool silence) {
    if (!g_synth) return;
    MixerLock lock;
    g_synth->Stop(silence);
}

void WaitWhileMusicPlays(int handle) {
    // While capturing, the music moves only as the capture mixes frames.
    if (MixerCapture()) return;
    while (IsMusicHandlePlaying(handle) == 1) {
        if (PumpMessages() != 0) break;
        GetPlatform().clock->Sleep(1);
    }
}

void PollMusic() {
    if (!g_synth || g_lastPlayed < 0) return;
    if (SoundDeviceMode() == 1) {
        UpdateMusicState();
    } else if (g_deviceOpen && !PieceSounding()) {
        OnMusicNotify();
    }
}

void DeleteCurrentMusic() {
    if (g_current < 0) return;
    if (g_currentIsSound) DeleteSound(g_current);
    else DeleteMusic(g_current);
    g_current = -1;
    g_currentIsSound = false;
}

void ForgetState() {
    g_deviceOpen = false;
    g_lastPlayed = -1;
    g_loop = false;
    g_masterVolume = kInitialMasterVolume;
    g_current = -1;
    g_currentIsSound = false;
}

void EndSynth() {
    if (!g_synth) return;
    SetMixSource(nullptr);
    g_synth->End();
    g_synth = nullptr;
}

void ResetMusicForTests() {
    g_music.Reset();
    EndSynth();
    ForgetState();
}
const TestReset kTestReset{ResetMusicForTests};

}  // namespace

void StartMusic() {
    g_music.Reset();
    ForgetState();
    AddPumpHook(PollMusic, false);
}

void EndMusic() {
    DeleteAllMusic();
    RemovePumpHook(PollMusic);
    EndSynth();
    ForgetState();
}

void OnMusicNotify() {
    MusicRecord* music = g_music.Get(g_lastPlayed);
    if (g_loop && music && StartPiece(music, false) == 0) return;
    if (g_deviceOpen) {
        DropPiece(false);
        g_deviceOpen = false;
    }
}

void UpdateMusicState() {
    for (int slot = 0; slot < g_music.Watermark(); ++slot) {
        const int handle = g_music.HandleAt(slot);
        MusicRecord* music = g_music.Get(handle);
        if (!music || !music->playing) continue;
        bool sounding = false;
        if (handle == g_lastPlayed && g_synth) {
            MixerLock lock;
            sounding = g_synth->Playing();
            // A piece shorter than a pump pass has played without being seen.
            if (g_synth->FramesPlayed() > 0) music->started = 1;
        }
        if (sounding) music->started = 1;
        if (!music->started) continue;
        music->playing = sounding ? 1 : 0;
        if (!sounding && handle == g_lastPlayed) DropPiece(false);
    }
}

void LogMusicPorts() { AddLogFormatLine("%s  Device%d:%s ", "出力ポート", 0, "FluidSynth"); }

int MusicMasterVolume(int volume) {
    volume = std::clamp(volume, 0, 255);
    if (volume == 255) return kInitialMasterVolume;
    return int((kInitialMasterVolume + 10000.0) * volume / 256.0 - 10000.0);
}

}  // namespace qv

using qv::MusicRecord;

int LoadMusicFromMemory(const void* data, size_t size) {
    if (!qv::SoundStarted() || !data || size == 0) return -1;
    MusicRecord* music = nullptr;
    const int handle = qv::g_music.Alloc(&music);
    if (handle < 0) return -1;
    music->data = static_cast<uint8_t*>(AllocateMemory(size, qv::kModule, __LINE__));
    if (!music->data) {
        AddLogText("ミュージックデータを一時的に保存しておくメモリ領域の確保に失敗しました\n");
        qv::g_music.Free(handle);
        return -1;
    }
    std::memcpy(music->data, data, size);
    music->size = size;
    // The performance reads the piece and gets its instruments when it is loaded.
    const uint8_t* midi;
    size_t midiSize;
    if (qv::SoundDeviceMode() == 1 && (!qv::Midi(music, &midi, &midiSize) || !qv::SynthReady())) {
        AddLogText("ミュージックデータから DirectMusicSegment8 を取得する処理が失敗しました\n");
        DeleteMusic(handle);
        return -1;
    }
    return handle;
}

int LoadMusicMem(const char* path) {
    if (!qv::SoundStarted() || !path) return -1;
    const long long size = GetDataFileSize(path);
    if (size <= 0) {
        AddLogFormat("ミュージックファイル %s の読み込みに失敗しました in LoadMusicMem", path);
        return -1;
    }
    void* data = AllocateMemory(static_cast<size_t>(size), qv::kModule, __LINE__);
    if (!data) {
        AddLogFormat("ミュージックファイル %s を読み込むメモリ領域の確保に失敗しました in LoadMusicMem", path);
        return -1;
    }
    if (LoadWholeDataFile(path, data, size) != size) {
        FreeMemory(data);
        AddLogFormat("ミュージックファイル %s の読み込みに失敗しました in LoadMusicMem", path);
        return -1;
    }
    const int handle = LoadMusicFromMemory(data, static_cast<size_t>(size));
    FreeMemory(data);
    return handle;
}

int LoadMusicFromResource(const char* name, const char* type) {
    if (!qv::SoundStarted()) return -1;
    const qv::SoundResource* resource = qv::FindSoundResource(name, type);
    if (!resource || resource->size <= 0) return -1;
    return LoadMusicFromMemory(resource->data, static_cast<size_t>(resource->size));
}

int PlayMusicHandle(int handle, int playType) {
    MusicRecord* music = qv::GetMusic(handle);
    if (!music) return -1;
    if (qv::g_lastPlayed >= 0) StopMusicHandle(qv::g_lastPlayed);
    const bool loop = playType == 3;
    // Mode 0 starts the piece again at each end of play; mode 1 repeats it in the synthesizer.
    const int started = qv::StartPiece(music, loop && qv::SoundDeviceMode() == 1);
    if (started != 0) {
        if (started == -2) AddLogText("ＭＩＤＩ演奏に失敗しました\n");
        return -1;
    }
    qv::g_deviceOpen = true;
    qv::g_lastPlayed = handle;
    qv::g_loop = loop;
    music->playing = 1;
    music->started = 0;
    if (playType == 0) qv::WaitWhileMusicPlays(handle);
    return 0;
}

int StopMusicHandle(int handle) {
    MusicRecord* music = qv::GetMusic(handle);
    if (!music) return -1;
    qv::g_loop = false;
    if (handle == qv::g_lastPlayed) {
        qv::DropPiece(true);
        qv::g_deviceOpen = false;
    }
    music->playing = 0;
    music->started = 0;
    return 0;
}

int IsMusicHandlePlaying(int handle) {
    MusicRecord* music = qv::GetMusic(handle);
    if (!music) return 0;
    if (qv::SoundDeviceMode() == 1) return music->playing ? 1 : 0;
    return qv::g_deviceOpen ? 1 : 0;
}

long long GetMusicHandlePosition(int handle) {
    if (!qv::GetMusic(handle)) return -1;
    if (handle != qv::g_lastPlayed || !qv::g_synth) return 0;
    qv::MixerLock lock;
    return static_cast<long long>(qv::g_synth->FramesPlayed() * 1000 / qv::AudioService::kRate);
}

int DeleteMusic(int handle) {
    MusicRecord* music = qv::GetMusic(handle);
    if (!music) return -1;
    if (handle == qv::g_lastPlayed) {
        if (IsMusicHandlePlaying(handle)) StopMusicHandle(handle);
        qv::g_lastPlayed = -1;
    }
    FreeMemory(music->data);
    qv::g_music.Free(handle);
    return 0;
}

int DeleteAllMusic() {
    for (int slot = 0; slot < qv::g_music.Watermark(); ++slot) {
        const int handle = qv::g_music.HandleAt(slot);
        if (handle >= 0) DeleteMusic(handle);
    }
    return 0;
}

int PlayMusic(const char* path, int playType) {
    if (!qv::SoundStarted() || !path) return -1;
    qv::DeleteCurrentMusic();
    const int music = LoadMusicMem(path);
    if (music >= 0) {
        qv::g_current = music;
        if (PlayMusicHandle(music, playType) == 0) return 0;
        qv::DeleteCurrentMusic();
    }
    const int sound = qv::LoadStreamSoundFile(path, 2);
    if (sound < 0) return -1;
    qv::g_current = sound;
    qv::g_currentIsSound = true;
    return PlaySound(sound, playType, 1);
}

int PlayMusicFromMemory(const void* data, size_t size, int playType) {
    if (!qv::SoundStarted()) return -1;
    qv::DeleteCurrentMusic();
    const int music = LoadMusicFromMemory(data, size);
    if (music >= 0) {
        qv::g_current = music;
        if (PlayMusicHandle(music, playType) == 0) return 0;
        qv::DeleteCurrentMusic();
    }
    const int sound = LoadSoundFromMemory(data, size, 1);
    if (sound < 0) return -1;
    qv::g_current = sound;
    qv::g_currentIsSound = true;
    return PlaySound(sound, playType, 1);
}

int PlayMusicFromResource(const char* name, const char* type, int playType) {
    if (!qv::SoundStarted()) return -1;
    const qv::SoundResource* resource = qv::FindSoundResource(name, type);
    if (!resource || resource->size <= 0) return -1;
    return PlayMusicFromMemory(resource->data, static_cast<size_t>(resource->size), playType);
}

int StopMusic() {
    if (qv::g_current < 0) return 0;
    if (qv::g_currentIsSound) StopSound(qv::g_current);
    else StopMusicHandle(qv::g_current);
    return 0;
}

int IsMusicPlaying() {
    if (qv::g_current < 0) return 0;
    if (qv::g_currentIsSound) return IsSoundPlaying(qv::g_current) == 1 ? 1 : 0;
    return IsMusicHandlePlaying(qv::g_current);
}

int SetMusicVolume(int volume) {
    if (qv::g_current >= 0 && qv::g_currentIsSound) SetSoundVolume(volume, qv::g_current);
    if (qv::SoundDeviceMode() != 1) return 0;
    qv::g_masterVolume = qv::MusicMasterVolume(volume);
    if (qv::g_synth) {
        qv::MixerLock lock;
        qv::g_synth->SetGain(qv::GainFromMb(qv::g_masterVolume) / 256.0f);
    }
    return 0;
}

long long GetMusicPlayTime() {
    if (qv::g_current < 0) return -1;
    if (qv::g_currentIsSound) return GetSoundTime(qv::g_current);
    return GetMusicHandlePosition(qv::g_current);
}

namespace qv {

void StopEngineMusic() {
    if (g_current < 0) return;
    StopMusic();
    DeleteCurrentMusic();
}

}  // namespace qv
