// Sound start and end: the audio device through the mixer, the log lines of
// the steps, the device mode kept across starts, and the stream refills that
// ride on the message pump.
#include "sound/sound.h"

#include "QvLib.h"
#include "core/log.h"
#include "core/pump.h"
#include "core/test_reset.h"
#include "platform/platform.h"
#include "sound/audio_buffer.h"
#include "sound/music.h"
#include "sound/sound_record.h"

namespace qv {

namespace {

int g_deviceMode = 0;  // 0 the device alone, 1 the device through the music system
bool g_started = false;

// The buffers accept 8 and 16 bits, mono and stereo, at 100 to 100000 Hz and
// live in ordinary memory, so the device reports every format usable and no
// sound memory of its own.
constexpr int kMaxBufferRate = 100000;
constexpr int kMinBufferRate = 100;

void LogDevice() {
    Platform& p = GetPlatform();
    IncreaseLogIndent();
    AddLogText("DirectSound デバイスを列挙します\n");
    IncreaseLogIndent();
    AddLogFormatLine("モジュール名:%15s  ドライバ記述:%s ", p.name, p.audio->DeviceName());
    AddLogFormat("最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ", kMaxBufferRate / 1000.0,
                 kMinBufferRate / 1000.0);
    AddLogFormat("総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n", 0.0, 0.0);
    AddLogText("利用可能サンプリング精度\n");
    AddLogFormat(" プライマリ １６bit = %s  ８bit = %s ", "OK", "OK");
    AddLogFormat(" セカンダリ １６bit = %s  ８bit = %s \n", "OK", "OK");
    AddLogText("利用可能チャンネル\n");
    AddLogFormat(" プライマリ MONO = %s  STEREO = %s ", "OK", "OK");
    AddLogFormat(" セカンダリ MONO = %s  STEREO = %s \n", "OK", "OK");
    DecreaseLogIndent();
    DecreaseLogIndent();
}

// Opening the device is the interface's initialisation; the interface
// itself is the platform's audio service.
int StartDevice() {
    AddLogText("DirectSound の初期化を行います\n");
    AddLogText("DirectSound インターフェースの取得を行います....  ");
    if (!GetPlatform().audio) {
        AddLogText("DirectSoundインターフェースの作成に失敗しました\n");
        return -1;
    }
    AddLogText("成功\n");
    AddLogText("引き続きインターフェースの初期化処理...  ");
    if (!StartMixer()) {
        AddLogText("初期化に失敗しました\n");
        return -1;
    }
    AddLogText("成功\n");
    return 0;
}

// Mode 1 reaches the same device through the music system's performance;
// its ports and synthesizer belong to the music module.
int StartDeviceThroughMusic() {
    AddLogText("DirectSound8 の初期化を行います\n");
    LogMusicPorts();
    if (!GetPlatform().audio || !StartMixer()) {
        AddLogText("DirectMusicPerformanceオブジェクトの初期化に失敗しました\n");
        AddLogText("DirectSound の終了処理は正常に終了しました\n");
        return -1;
    }
    return 0;
}

void RefillStreams() { UpdateStreamSounds(); }

}  // namespace

bool SoundStarted() { return g_started; }

int InitSound() {
    if (g_started) return 0;
    const int result = g_deviceMode == 1 ? StartDeviceThroughMusic() : StartDevice();
    if (result != 0) return -1;
    ResetSoundSettings();
    LogDevice();
    AddLogText("DirectSound の初期化は正常に終了しました\n");
    g_started = true;
    DeleteAllSounds();
    ResetSoundTable();
    AddPumpHook(RefillStreams, true);
    StartMusic();
    return 0;
}

int EndSound() {
    if (!g_started) return 0;
    EndSoundCapture();
    DeleteAllSounds();
    EndMusic();
    RemovePumpHook(RefillStreams);
    EndMixer();
    g_started = false;
    AddLogText("DirectSound の終了処理は正常に終了しました\n");
    return 0;
}

int SoundDeviceMode() { return g_deviceMode; }

namespace {
void ResetSoundForTests() {
    g_deviceMode = 0;
    g_started = false;
}
const TestReset kTestReset{ResetSoundForTests};
}  // namespace

}  // namespace qv

int SetSoundDeviceMode(int mode) {
    if (mode != 0 && mode != 1) return -1;
    if (mode == qv::g_deviceMode) return 0;
    const bool restart = qv::g_started;
    if (restart) qv::EndSound();
    qv::g_deviceMode = mode;
    if (restart) qv::InitSound();
    return 0;
}
