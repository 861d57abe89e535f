// Screen recording: every skip-th call of CaptureScreenFrame saves the draw
// target, scaled to the capture size, as a numbered BMP file; the sound
// module records what plays meanwhile; the end joins both into an AVI file.
// The frame files and the sound file stay beside the AVI.
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "core/test_reset.h"
#include "file/file_access.h"
#include "file/host_path.h"
#include "graphics/base_image.h"
#include "graphics/capture_avi.h"
#include "graphics/draw_calls.h"
#include "graphics/image_saving.h"
#include "render/display.h"

namespace qv {

namespace {

constexpr int kSamplesPerSecond = 44100;

struct CaptureState {
    bool capturing = false;
    int64_t counter = 0;  // CaptureScreenFrame calls so far
    int rate = 0;         // calls per second
    int skip = 1;
    int width = 0, height = 0;
    std::string basePath;
};

CaptureState g_capture;

void ResetCaptureForTests() { g_capture = CaptureState{}; }
const TestReset kTestReset{ResetCaptureForTests};

// The sound is cut into equal whole numbers of samples per call only at
// rates that divide 44100: the nearest such rate, lower first on a tie.
int NearestRate(int fps) {
    if (fps >= kSamplesPerSecond) return kSamplesPerSecond;
    // 1 divides everything, so the search ends before reaching 0.
    for (int d = 0;; ++d) {
        if (kSamplesPerSecond % (fps - d) == 0) return fps - d;
        if (kSamplesPerSecond % (fps + d) == 0) return fps + d;
    }
}

// The folder as an absolute host path, and the recording's base path (the
// folder, then the folder's own name) as engine text. False for a name that
// is no folder.
bool MakeCapturePaths(const char* folder, std::string& hostFolder, std::string& basePath) {
    if (!folder || !*folder || !ToHostPath(folder, hostFolder)) return false;
    while (hostFolder.size() > 1 && hostFolder.back() == '/') hostFolder.pop_back();
    if (hostFolder[0] != '/') {
        char cwd[PATH_MAX];
        if (!GetCurrentFolder(cwd, sizeof cwd)) return false;
        hostFolder = std::string(cwd) + "/" + hostFolder;
    }
    const std::string name = hostFolder.substr(hostFolder.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") return false;
    return FromHostPath((hostFolder + "/" + name).c_str(), basePath);
}

// Nearest neighbour: pixel (x, y) of the result is pixel (x × w / width,
// y × h / height) of the source of w × h.
bool ScaleBaseImage(const BaseImage& source, int width, int height, BaseImage& out) {
    out = BaseImage{};
    out.color = source.color;
    if (!AllocateBaseImage(out, width, height)) {
        AddLogText("画像セーブ用一時バッファの確保に失敗しました\n");
        return false;
    }
    const int bytes = source.color.bytesPerPixel;
    for (int y = 0; y < height; ++y) {
        const int sy = int(int64_t(y) * source.height / height);
        unsigned char* to = PixelAt(out, 0, y);
        for (int x = 0; x < width; ++x, to += bytes) {
            const unsigned char* from = PixelAt(source, int(int64_t(x) * source.width / width), sy);
            for (int k = 0; k < bytes; ++k) to[k] = from[k];
        }
    }
    return true;
}

// The whole draw target, at the capture size, as frame file `index`.
int SaveCaptureFrame(int64_t index) {
    if (!Engine().graphicsStarted) return -1;
    WaitWhileInactive();
    MemImg target;
    if (!MakeTargetView(&target)) return -1;
    BaseImage frame{};
    bool made = CopyRectToBaseImage(target, PixelRect{0, 0, target.width, target.height}, frame);
    ReleaseMemImg(&target);
    if (made && (frame.width != g_capture.width || frame.height != g_capture.height)) {
        BaseImage scaled{};
        made = ScaleBaseImage(frame, g_capture.width, g_capture.height, scaled);
        ReleaseBaseImage(frame);
        frame = scaled;
    }
    char name[40];
    std::snprintf(name, sizeof name, "_image%06lld.bmp", static_cast<long long>(index));
    const int result = made ? SaveImageFile((g_capture.basePath + name).c_str(), &frame, kSaveBmp, 0, 0) : -1;
    ReleaseBaseImage(frame);
    return result;
}

}  // namespace

}  // namespace qv

using qv::g_capture;

int StartScreenCapture(const char* folder, double scale, int skip, int fps) {
    if (g_capture.capturing) return -1;
    if (fps <= 0 || skip <= 0) return AddLogText("画面キャプチャのフレームレートかフレームスキップの値が不正です\n");
    const int limit = qv::GetImageLimits().maxSide;
    double width = qv::ScreenWidth(), height = qv::ScreenHeight();
    if (scale != 1) {
        width = std::trunc(width * scale);
        height = std::trunc(height * scale);
    }
    if (!(width >= 1 && height >= 1 && width <= limit && height <= limit)) {
        return AddLogText("画面キャプチャの拡大率が不正です\n");
    }
    std::string hostFolder, basePath;
    if (!qv::MakeCapturePaths(folder, hostFolder, basePath)) {
        return AddLogText("画面キャプチャ用のフォルダ名が不正です\n");
    }
    if (mkdir(hostFolder.c_str(), 0777) != 0 && errno != EEXIST) {
        return AddLogFormat("画面キャプチャ用のフォルダ %s の作成に失敗しました\n", folder);
    }
    // Without the sound file there can be no AVI file at the end: refused now
    // rather than after the whole recording.
    if (StartSoundCapture((basePath + "_sound.wav").c_str()) != 0) return -1;
    g_capture.capturing = true;
    g_capture.counter = 0;
    g_capture.rate = qv::NearestRate(fps);
    g_capture.skip = skip;
    g_capture.width = int(width);
    g_capture.height = int(height);
    g_capture.basePath = basePath;
    return 0;
}

int CaptureScreenFrame() {
    if (!g_capture.capturing) return -1;
    int result = 0;
    if (g_capture.counter % g_capture.skip == 0) result = qv::SaveCaptureFrame(g_capture.counter / g_capture.skip);
    MixSoundCaptureFrame(qv::kSamplesPerSecond / g_capture.rate);
    ++g_capture.counter;
    return result;
}

int EndScreenCapture() {
    if (!g_capture.capturing) return -1;
    EndSoundCapture();
    qv::CaptureRecording recording;
    recording.basePath = g_capture.basePath;
    recording.width = g_capture.width;
    recording.height = g_capture.height;
    // Only frames whose whole sound was recorded: a last frame whose skip
    // calls did not all come is left out.
    recording.frames = int(std::min<int64_t>(g_capture.counter / g_capture.skip, INT_MAX));
    recording.rate = g_capture.rate;
    recording.skip = g_capture.skip;
    g_capture = qv::CaptureState{};
    return qv::WriteCaptureAvi(recording);
}
