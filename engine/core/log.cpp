// The engine log: owns the log settings, the indent and open-line state, and
// the writing of every text to the log file and the debugger channel.
//
// Each text opens the file, appends and closes it again, so the log is whole
// on disk at every moment, even after a crash. The time stamp and the tabs
// open a line only when the previous text ended with a line feed.
#include "core/log.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "QvLib.h"
#include "text/cp932.h"
#include "platform/platform.h"
#include "core/test_reset.h"

namespace qv {

namespace {

constexpr size_t kFormatBufferSize = 1024;
// Texts up to this length are converted on the stack.
constexpr size_t kLocalTextLength = 255;
// The engine nests a handful of levels; deeper indents are written as this many tabs.
constexpr int kMaxTabs = 256;
constexpr char kDefaultFileName[] = "Log.txt";

std::recursive_mutex g_mutex;

// Settings: kept across StartLog, so a program may set them before start-up.
char g_folder[PATH_MAX];
char g_fileName[96] = "Log.txt";
bool g_fileOutputOff = false;
bool g_datedFileName = false;
bool g_timeStampOff = false;
bool g_debuggerOnly = false;

// Run-time state, reset by StartLog.
int g_indent = 0;
bool g_lineOpen = false;
uint32_t g_startTime = 0;

// Every LF without a CR before it becomes CR LF. The byte after a code page
// 932 lead byte is copied as it stands, so a trail byte is never taken for a
// line feed; the scan still ends at `length`, so a lone lead byte at the end
// cannot carry it past the text. `out` holds 2 * length + 1 bytes.
size_t ConvertLineEnds(const char* text, size_t length, char* out) {
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (IsLeadByte(static_cast<unsigned char>(c))) {
            out[n++] = c;
            if (i + 1 < length) out[n++] = text[++i];
            continue;
        }
        if (c == '\n' && (i == 0 || text[i - 1] != '\r')) out[n++] = '\r';
        out[n++] = c;
    }
    out[n] = '\0';
    return n;
}

// False when the joined path would not fit.
bool BuildLogPath(char* path, size_t size) {
    size_t folderLength = std::strlen(g_folder);
    const char* separator = (folderLength > 0 && g_folder[folderLength - 1] == '/') ? "" : "/";
    int written = std::snprintf(path, size, "%s%s%s", g_folder, separator, g_fileName);
    return written >= 0 && static_cast<size_t>(written) < size;
}

void ChooseFileName() {
    if (!g_datedFileName) {
        std::snprintf(g_fileName, sizeof g_fileName, "%s", kDefaultFileName);
        return;
    }
    DateTime now{};
    GetPlatform().clock->LocalTime(now);
    std::snprintf(g_fileName, sizeof g_fileName, "Log%d_%d_%d_%d_%d_%d.txt", now.year, now.month,
                  now.day, now.hour, now.minute, now.second);
}

// Writes an already converted text. The caller holds g_mutex.
void WriteConverted(const char* text, size_t length) {
    SystemService& system = *GetPlatform().system;
    if (g_debuggerOnly) {
        system.DebugOutput(text, length);
        return;
    }
    if (g_fileOutputOff || g_folder[0] == '\0') return;

    char path[PATH_MAX + sizeof g_fileName + 1];
    if (!BuildLogPath(path, sizeof path)) return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;

    char prefix[16 + kMaxTabs];
    size_t stampLength = 0;
    size_t prefixLength = 0;
    if (!g_lineOpen) {
        if (!g_timeStampOff) {
            // Unsigned subtraction survives the clock's wrap after 49.7 days.
            int32_t elapsed = static_cast<int32_t>(GetPlatform().clock->Milliseconds() - g_startTime);
            stampLength = static_cast<size_t>(std::snprintf(prefix, 16, "%d:", elapsed));
        }
        int tabs = g_indent < kMaxTabs ? g_indent : kMaxTabs;
        std::memset(prefix + stampLength, '\t', static_cast<size_t>(tabs));
        prefixLength = stampLength + static_cast<size_t>(tabs);
    }

    // One writev, so another process appending to the same file cannot split the line.
    iovec parts[2] = {{prefix, prefixLength}, {const_cast<char*>(text), length}};
    ssize_t ignored = writev(fd, parts, 2);
    (void)ignored;
    close(fd);

    // The stamp is for the file only; the debugger has its own timing.
    if (prefixLength > stampLength) system.DebugOutput(prefix + stampLength, prefixLength - stampLength);
    if (length > 0) system.DebugOutput(text, length);

    g_lineOpen = !(length > 0 && text[length - 1] == '\n');
}

// The one path every writer ends in.
void WriteText(const char* text, size_t length) {
    char local[2 * kLocalTextLength + 1];
    char* converted = local;
    char* heapBuffer = nullptr;
    if (length > kLocalTextLength) {
        // Taken before the log's lock: the allocator writes its trace to the
        // log while holding its own lock, so the order is always allocator, then log.
        heapBuffer = static_cast<char*>(AllocateMemory(2 * length + 1, nullptr, -1));
        if (!heapBuffer) return;
        converted = heapBuffer;
    }
    size_t convertedLength = ConvertLineEnds(text, length, converted);
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        WriteConverted(converted, convertedLength);
    }
    if (heapBuffer) FreeMemory(heapBuffer);
}

// Formats into `buffer`; returns the length written, vsnprintf's truncation
// applied, and whether the text had to be cut.
size_t FormatInto(char* buffer, size_t size, const char* format, va_list args, bool* truncated) {
    int written = std::vsnprintf(buffer, size, format, args);
    *truncated = false;
    if (written < 0) {
        buffer[0] = '\0';
        return 0;
    }
    if (static_cast<size_t>(written) >= size) {
        *truncated = true;
        return size - 1;
    }
    return static_cast<size_t>(written);
}

// Length of the longest prefix of `text` that does not end inside a
// two-byte character.
size_t WholeCharacterLength(const char* text, size_t length) {
    size_t i = 0;
    while (i < length) {
        size_t step = IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        if (i + step > length) break;
        i += step;
    }
    return i;
}

}  // namespace

int AddLogFormatV(const char* format, va_list args) {
    char buffer[kFormatBufferSize];
    bool truncated;
    size_t length = FormatInto(buffer, sizeof buffer, format, args, &truncated);
    WriteText(buffer, length);
    return -1;
}

int AddLogFormatLine(const char* format, ...) {
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    // One byte is kept for the line feed, so a truncated line still closes.
    bool truncated;
    size_t length = FormatInto(buffer, sizeof buffer - 1, format, args, &truncated);
    va_end(args);
    // A cut may split a character, and its lead byte would swallow the line feed.
    if (truncated) length = WholeCharacterLength(buffer, length);
    buffer[length] = '\n';
    buffer[length + 1] = '\0';
    WriteText(buffer, length + 1);
    return -1;
}

void SetLogFolder(const char* folder) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // A folder that does not fit would send the log somewhere else: leave it off instead.
    if (!folder || std::strlen(folder) >= sizeof g_folder) {
        g_folder[0] = '\0';
        return;
    }
    std::strcpy(g_folder, folder);
}

const char* GetLogFolder() { return g_folder; }

int StartLog() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_fileOutputOff || g_debuggerOnly) return 1;

    ChooseFileName();
    char path[PATH_MAX + sizeof g_fileName + 1];
    if (g_folder[0] != '\0' && BuildLogPath(path, sizeof path)) {
        unlink(path);
        int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }

    g_indent = 0;
    g_lineOpen = false;
    g_startTime = GetPlatform().clock->Milliseconds();
    return 1;
}

void SetLogToDebuggerOnly(bool on) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_debuggerOnly = on;
}

std::unique_lock<std::recursive_mutex> LockLog() { return std::unique_lock<std::recursive_mutex>(g_mutex); }

void ResetLogForTests() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_folder[0] = '\0';
    std::snprintf(g_fileName, sizeof g_fileName, "%s", kDefaultFileName);
    g_fileOutputOff = false;
    g_datedFileName = false;
    g_timeStampOff = false;
    g_debuggerOnly = false;
    g_indent = 0;
    g_lineOpen = false;
    g_startTime = 0;
}
const TestReset kTestReset{ResetLogForTests};

}  // namespace qv

int AddLogText(const char* text) {
    if (text) qv::WriteText(text, std::strlen(text));
    return -1;
}

int AddLogFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    qv::AddLogFormatV(format, args);
    va_end(args);
    return -1;
}

int IncreaseLogIndent() {
    std::lock_guard<std::recursive_mutex> lock(qv::g_mutex);
    ++qv::g_indent;
    return 0;
}

int DecreaseLogIndent() {
    std::lock_guard<std::recursive_mutex> lock(qv::g_mutex);
    if (qv::g_indent > 0) --qv::g_indent;
    return 0;
}

int SetLogTimeStamp(int flag) {
    std::lock_guard<std::recursive_mutex> lock(qv::g_mutex);
    qv::g_timeStampOff = flag == 0;
    return 0;
}

int SetLogFileOutput(int flag) {
    std::lock_guard<std::recursive_mutex> lock(qv::g_mutex);
    qv::g_fileOutputOff = flag == 0;
    return 0;
}

int SetLogFileNameWithDate(int flag) {
    std::lock_guard<std::recursive_mutex> lock(qv::g_mutex);
    qv::g_datedFileName = flag != 0;
    return 0;
}
