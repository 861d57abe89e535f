// Sound capture: while a movie of the screen is recorded, what the program
// plays goes into a WAVE file instead of the device, frame by frame, mixed by
// the same kernel the device uses, so the recording holds what is heard.
#include <cstdint>
#include <cstdio>
#include <string>

#include "QvLib.h"
#include "core/test_reset.h"
#include "file/host_path.h"
#include "sound/audio_buffer.h"
#include "sound/sound_decoder.h"

namespace qv {

namespace {

constexpr int kChunkFrames = 1024;

bool g_captureMode = false;
FILE* g_file = nullptr;
std::string g_path;      // the file's name on disk
std::string g_partPath;  // where it is written until the capture ends
uint64_t g_dataBytes = 0;

// Capture records 44100 Hz 16-bit stereo PCM.
constexpr SoundFormat kCaptureFormat{1, 2, 44100, 44100 * 4, 4, 16, 0};

void ResetCaptureForTests() {
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
    g_captureMode = false;
    g_dataBytes = 0;
}
const TestReset kTestReset{ResetCaptureForTests};

}  // namespace

}  // namespace qv

int SetSoundCaptureMode(int flag) {
    const bool on = flag != 0;
    if (on == qv::g_captureMode) return 0;
    // Buffers belong to one side or the other: a switch starts with none.
    DeleteAllSounds();
    qv::g_captureMode = on;
    qv::SetMixerCapture(on);
    return 0;
}

int StartSoundCapture(const char* path) {
    EndSoundCapture();
    std::string host;
    if (!path || !qv::ToHostPath(path, host)) {
        AddLogText("サウンドキャプチャ保存用のファイルが開けませんでした。");
        return -1;
    }
    qv::g_path = host;
    qv::g_partPath = host + ".part";
    qv::g_file = std::fopen(qv::g_partPath.c_str(), "wb");
    const uint8_t zeros[qv::kWaveHeaderBytes] = {};
    if (!qv::g_file || std::fwrite(zeros, 1, sizeof zeros, qv::g_file) != sizeof zeros) {
        if (qv::g_file) std::fclose(qv::g_file);
        qv::g_file = nullptr;
        std::remove(qv::g_partPath.c_str());
        AddLogText("サウンドキャプチャ保存用のファイルが開けませんでした。");
        return -1;
    }
    qv::g_dataBytes = 0;
    return 0;
}

int MixSoundCaptureFrame(int samples) {
    if (!qv::g_file) return -1;
    int16_t out[qv::kChunkFrames * 2];
    while (samples > 0) {
        const int frames = samples < qv::kChunkFrames ? samples : qv::kChunkFrames;
        for (int i = 0; i < frames * 2; ++i) out[i] = 0;
        qv::MixPlayingBuffers(out, frames);
        const size_t bytes = static_cast<size_t>(frames) * 4;
        if (std::fwrite(out, 1, bytes, qv::g_file) != bytes) return -1;
        qv::g_dataBytes += bytes;
        samples -= frames;
    }
    return 0;
}

int EndSoundCapture() {
    if (!qv::g_file) return 0;
    uint8_t header[qv::kWaveHeaderBytes];
    qv::WriteWaveHeader(header, qv::kCaptureFormat, qv::g_dataBytes);
    const bool written = std::fseek(qv::g_file, 0, SEEK_SET) == 0 &&
                         std::fwrite(header, 1, sizeof header, qv::g_file) == sizeof header;
    const bool closed = std::fclose(qv::g_file) == 0;
    qv::g_file = nullptr;
    if (!written || !closed || std::rename(qv::g_partPath.c_str(), qv::g_path.c_str()) != 0) {
        std::remove(qv::g_partPath.c_str());
        return -1;
    }
    return 0;
}
