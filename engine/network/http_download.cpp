// Where downloaded bodies go, and the blocking download that shows its
// progress. A file is written under a temporary name in the current folder
// and takes its own name only once it is complete, so an interrupted
// download never leaves a partial file under the name the program waits
// for. A body in memory lives in a tracked block handed to the program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "QvLib.h"
#include "core/call_lock.h"
#include "core/lifecycle.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/window.h"
#include "file/host_path.h"
#include "network/http.h"

namespace qv {

namespace {

constexpr char kModule[] = "QvNetWork";

// The largest body kept in memory; a larger answer fails the request.
size_t g_memoryBodyLimit = size_t{512} << 20;
unsigned g_tempCounter = 0;

bool GrowBody(HttpBodySink& sink, size_t needed) {
    if (needed > g_memoryBodyLimit) return false;
    size_t capacity = sink.capacity < 65536 ? 65536 : sink.capacity;
    while (capacity < needed) capacity = capacity > g_memoryBodyLimit / 2 ? g_memoryBodyLimit : capacity * 2;
    void* block = QV_REALLOC(*sink.memoryTarget, capacity);
    if (!block) return false;
    *sink.memoryTarget = block;
    sink.capacity = capacity;
    return true;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

void SetHttpMemoryBodyLimit(size_t bytes) { g_memoryBodyLimit = bytes; }

bool OpenDownloadFile(HttpBodySink& sink, const std::string& fileName) {
    std::string hostName;
    if (fileName.size() >= sizeof sink.finalName || !ToHostPath(fileName.c_str(), hostName)) {
        AddLogFormat("ダウンロードしたファイルを保存するファイル %s を開けませんでした\n", fileName.c_str());
        return false;
    }
    std::snprintf(sink.finalName, sizeof sink.finalName, "%s", fileName.c_str());
    // A name of our own making, created exclusively: an existing file or a
    // link planted under it is never opened.
    for (int attempt = 0; attempt < 100 && sink.fd < 0; ++attempt) {
        std::snprintf(sink.tempName, sizeof sink.tempName, ".qvdl-%d-%u.part", static_cast<int>(getpid()),
                      g_tempCounter++);
        sink.fd = open(sink.tempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (sink.fd < 0 && errno != EEXIST) break;
    }
    if (sink.fd < 0) {
        sink.tempName[0] = '\0';
        AddLogFormat("ダウンロードしたファイルを保存するファイル %s を開けませんでした\n", fileName.c_str());
        return false;
    }
    return true;
}

bool ReserveDownloadBody(HttpBodySink& sink, long long length) {
    if (!sink.toMemory || !sink.memoryTarget || length < 0) return true;
    if (static_cast<unsigned long long>(length) > g_memoryBodyLimit) return false;
    FreeMemory(*sink.memoryTarget);
    *sink.memoryTarget = QV_ALLOC(length > 0 ? static_cast<size_t>(length) : 1);
    sink.capacity = *sink.memoryTarget ? static_cast<size_t>(length) : 0;
    return *sink.memoryTarget != nullptr;
}

bool StoreDownloadBytes(HttpBodySink& sink, long long received, const char* data, size_t size) {
    if (!sink.toMemory) return sink.fd >= 0 && WriteAll(sink.fd, data, size);
    if (!sink.memoryTarget) return true;  // a POST whose answer nobody keeps
    const size_t end = static_cast<size_t>(received) + size;
    if (end < size) return false;
    if (end > sink.capacity && !GrowBody(sink, end)) return false;
    std::memcpy(static_cast<char*>(*sink.memoryTarget) + received, data, size);
    return true;
}

bool FinishDownload(HttpBodySink& sink, bool success) {
    if (sink.toMemory) {
        if (!sink.memoryTarget) return success;
        if (success && !*sink.memoryTarget) *sink.memoryTarget = QV_ALLOC(1);
        if (success && *sink.memoryTarget) return true;
        FreeMemory(*sink.memoryTarget);
        *sink.memoryTarget = nullptr;
        sink.capacity = 0;
        return false;
    }
    if (sink.fd < 0) return false;
    bool ok = close(sink.fd) == 0 && success;
    sink.fd = -1;
    std::string hostName;
    // rename replaces a link under the final name; it never writes through it.
    ok = ok && ToHostPath(sink.finalName, hostName) && rename(sink.tempName, hostName.c_str()) == 0;
    if (!ok) unlink(sink.tempName);
    sink.tempName[0] = '\0';
    return ok;
}

void FormatByteAmount(double bytes, char* number, size_t size, char* unit) {
    double value = bytes / 1024.0;
    *unit = 'k';
    if (bytes > 0.8 * 1073741824.0) {
        value = bytes / 1073741824.0;
        *unit = 'G';
    } else if (bytes > 0.8 * 1048576.0) {
        value = bytes / 1048576.0;
        *unit = 'M';
    }
    std::snprintf(number, size, "%.1f", value);
    if (std::strcmp(number, "-0.0") == 0) std::snprintf(number, size, "0.0");
}

std::string FormatRemainingTime(long long seconds) {
    if (seconds < 0) seconds = 0;
    const long long days = seconds / 86400;
    const long long hours = seconds % 86400 / 3600;
    const long long minutes = seconds % 3600 / 60;
    char text[96];
    size_t used = 0;
    // Units from the largest one that is not zero; the small ones drop out
    // once the large ones say enough.
    if (days > 0) used += std::snprintf(text + used, sizeof text - used, "%d日 ", static_cast<int>(days));
    if (days > 0 || hours > 0)
        used += std::snprintf(text + used, sizeof text - used, "%d時間 ", static_cast<int>(hours));
    if (days == 0 && (hours > 0 || minutes > 0))
        used += std::snprintf(text + used, sizeof text - used, "%d分 ", static_cast<int>(minutes));
    if (hours == 0 && days == 0) std::snprintf(text + used, sizeof text - used, "%d秒", static_cast<int>(seconds % 60));
    return text;
}

namespace {

std::string AmountText(double bytes) {
    char number[32];
    char unit = 'k';
    FormatByteAmount(bytes, number, sizeof number, &unit);
    return std::string(number) + " " + unit;
}

void DrawCentred(int y, const char* text, uint32_t color) {
    const int width = GetDrawTextWidth(text, -1, 0);
    DrawText((Win().screenWidth - (width > 0 ? width : 0)) / 2, y, text, color, 0, 0);
}

void DrawConnecting() {
    if (!Engine().graphicsStarted) return;
    ClearScreen();
    DrawCentred(16, "接続中です", MakeColor(255, 255, 255));
    PresentScreen();
}

void DrawProgress(const char* fileName, long long received, long long length, double bytesPerSecond) {
    if (!Engine().graphicsStarted) return;
    const uint32_t white = MakeColor(255, 255, 255);
    char line[512];
    ClearScreen();
    std::snprintf(line, sizeof line, "%s をダウンロード中です", fileName);
    DrawCentred(16, line, white);
    const std::string got = AmountText(static_cast<double>(received));
    // The amounts read "12.5 Mbyte/100.0 Mbyte": number, unit letter, "byte".
    if (length >= 0) std::snprintf(line, sizeof line, "%sbyte/%sbyte", got.c_str(), AmountText(static_cast<double>(length)).c_str());
    else std::snprintf(line, sizeof line, "%sbyte/---", got.c_str());
    DrawCentred(48, line, white);
    if (length > 0) std::snprintf(line, sizeof line, "%.1f%%", 100.0 * static_cast<double>(received) / length);
    else std::snprintf(line, sizeof line, "--.-%%");
    DrawCentred(72, line, white);
    std::snprintf(line, sizeof line, "%sbyte/sec", AmountText(bytesPerSecond).c_str());
    DrawCentred(96, line, white);
    if (length >= 0 && bytesPerSecond > 0) {
        const long long seconds = static_cast<long long>((length - received) / bytesPerSecond);
        std::snprintf(line, sizeof line, "あと %s", FormatRemainingTime(seconds).c_str());
    } else {
        std::snprintf(line, sizeof line, "あと --");
    }
    DrawCentred(120, line, white);
    PresentScreen();
}

}  // namespace

}  // namespace qv

int DownloadWithProgress(const char* url, void** body) {
    qv::EngineCallGuard lock;
    qv::HttpUrl parsed;
    const char* fileName = qv::ParseHttpUrl(url, parsed) ? parsed.fileName.c_str() : (url ? url : "");
    qv::DrawConnecting();
    const int request = HttpGet(url, body ? 0 : 1, body, nullptr);
    if (request < 0) {
        qv::AddLogFormatLine("ファイル %s のダウンロードに失敗しました", fileName);
        return -1;
    }
    const long long start = qv::HttpNowMs();
    long long nextDraw = start;
    int status = -1;
    bool programEnding = false;
    while ((status = GetHttpStatus(request)) == -1) {
        if (PumpMessages() != 0) {
            programEnding = true;
            break;
        }
        const long long now = qv::HttpNowMs();
        if (now >= nextDraw) {
            const double seconds = static_cast<double>(now - start) / 1000.0;
            const long long received = GetHttpReceived(request);
            qv::DrawProgress(fileName, received, GetHttpContentLength(request),
                             seconds > 0 ? static_cast<double>(received) / seconds : 0.0);
            nextDraw = now + 1000;
        }
        qv::WaitForHttpActivity(10);
    }
    if (programEnding) status = 1;  // the program ends before the download does
    ReleaseHttpRequest(request);
    if (status == 1) qv::AddLogFormatLine("ファイル %s のダウンロードは中止されました", fileName);
    if (status == 2) qv::AddLogFormatLine("ファイル %s のダウンロードでエラーが発生しました", fileName);
    return status == 0 ? 0 : -1;
}
