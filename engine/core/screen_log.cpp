// The on-screen log: lines the program prints, kept in a fixed buffer and
// drawn over every presented frame with a font of the log's own. It starts
// on first use, once the window and the screen exist, and its font comes
// back by itself after the fonts were deleted under it.
#include "core/screen_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "QvLib.h"
#include "core/test_reset.h"
#include "core/window.h"
#include "graphics/draw_calls.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "text/cp932.h"

namespace qv {

namespace {

constexpr int kMaxLines = 80;
constexpr int kLineBytes = 255;  // 254 bytes and the terminating NUL
constexpr int kFontSize = 16;    // also the line pitch
constexpr int kFontThickness = 4;
constexpr int kTabWidth = 4;
constexpr int kFormatBytes = 1024;

struct ScreenLog {
    bool active = false;
    bool visible = false;
    int font = -1;
    int fontNeeded = 1;  // the font table sets it when the font is deleted
    int line = 0;
    int column = 0;      // bytes in the current line
    int x = 0;           // pixels across the current line
    char lines[kMaxLines][kLineBytes] = {};
};

// Static: a log that only the program's own debugging uses should cost no
// allocation that shows in the dump.
ScreenLog g_log;

void ResetScreenLogForTests() {
    g_log.active = false;
    g_log.visible = false;
    g_log.font = -1;
    g_log.fontNeeded = 1;
}
const TestReset kTestReset{ResetScreenLogForTests};

void EnsureFont() {
    if (!g_log.fontNeeded) return;
    g_log.font = CreateFontToHandle(nullptr, kFontSize, kFontThickness, FontTypeEdge, -1, -1, -1, -1, -1);
    // Without a font the text is still kept; the next use tries again.
    if (g_log.font != -1) SetFontDeleteFlagPointer(g_log.font, &g_log.fontNeeded);
}

bool StartIfPossible() {
    if (g_log.active) return true;
    if (!ScreenExists() || !Win().exists) return false;
    std::memset(g_log.lines, 0, sizeof g_log.lines);
    g_log.line = g_log.column = g_log.x = 0;
    g_log.font = -1;
    g_log.fontNeeded = 1;
    g_log.active = true;
    EnsureFont();
    return true;
}

int VisibleLines() { return std::clamp(ScreenHeight() / kFontSize, 1, kMaxLines); }

void NewLine() {
    const int count = VisibleLines();
    if (g_log.line + 1 < count) {
        ++g_log.line;
    } else {
        std::memmove(g_log.lines[0], g_log.lines[1], size_t(count - 1) * kLineBytes);
        g_log.line = count - 1;
    }
    std::memset(g_log.lines[g_log.line], 0, kLineBytes);
    g_log.column = 0;
    g_log.x = 0;
}

int CharWidth(const char* ch, int length) {
    char one[3] = {};
    std::memcpy(one, ch, size_t(length));
    return std::max(GetDrawTextWidthToHandle(one, length, g_log.font, 0), 0);
}

void AppendChar(const char* ch, int length) {
    const int width = CharWidth(ch, length);
    if (g_log.column + length >= kLineBytes || g_log.x + width >= ScreenWidth()) NewLine();
    char* line = g_log.lines[g_log.line];
    std::memcpy(line + g_log.column, ch, size_t(length));
    g_log.column += length;
    line[g_log.column] = 0;
    g_log.x += width;
}

bool IsDropped(unsigned char c) {
    return c == 0x07 || c == 0x08 || c == 0x0B || c == 0x0C || c == 0x0D || c == '?';
}

void AddText(const char* text) {
    for (const char* p = text; *p != 0;) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\t') {
            for (int i = 0; i < kTabWidth; ++i) AppendChar(" ", 1);
            ++p;
        } else if (c == '\n') {
            NewLine();
            ++p;
        } else if (IsDropped(c)) {
            ++p;
        } else if (IsLeadByte(c) && p[1] == 0) {
            // Half a character, cut off by the format buffer: kept, it would
            // pair with whatever is printed next.
            break;
        } else {
            const int length = int(CharLength(p));
            AppendChar(p, length);
            p += length;
        }
    }
}

}  // namespace

// Nothing to do yet: the log starts on its first use, which may come long
// after engine start or never.
void StartScreenLog() {}

void EndScreenLog() {
    if (!g_log.active) return;
    if (!g_log.fontNeeded) DeleteFontToHandle(g_log.font);
    g_log.font = -1;
    g_log.fontNeeded = 1;
    g_log.active = false;
}

void DrawScreenLog() {
    if (!g_log.visible || !StartIfPossible()) return;
    EnsureFont();
    if (g_log.fontNeeded) return;
    DrawState& s = Draw();
    const PixelRect area = s.area;
    const int blendMode = s.blendMode, blendParam = s.blendParam;
    const uint32_t colorScale = s.colorScale;
    // The log is the engine's own, over the frame: the program's mask is not for it.
    const int masking = GetUseMaskScreenFlag();
    SetUseMaskScreenFlag(0);
    SetClipArea(0, 0, ScreenWidth(), ScreenHeight());
    s.blendMode = kBlendNone;
    s.blendParam = 255;
    s.colorScale = 0xFFFFFF;
    const uint32_t white = MakeColor(255, 255, 255), black = MakeColor(0, 0, 0);
    const int count = VisibleLines();
    for (int i = 0; i < count; ++i) {
        if (g_log.lines[i][0] != 0) DrawTextToHandle(0, kFontSize * i, g_log.lines[i], white, g_log.font, black, 0);
    }
    SetDrawArea(area);
    s.blendMode = blendMode;
    s.blendParam = blendParam;
    s.colorScale = colorScale;
    SetUseMaskScreenFlag(masking);
}

const char* ScreenLogLine(int index) {
    return index >= 0 && index < kMaxLines && g_log.active ? g_log.lines[index] : "";
}

}  // namespace qv

int PrintScreenLog(const char* format, ...) {
    if (!format || !qv::StartIfPossible()) return -1;
    char text[qv::kFormatBytes];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (written < 0) return -1;
    qv::EnsureFont();
    qv::g_log.visible = true;
    qv::AddText(text);
    return 0;
}

int ClearScreenLog() {
    std::memset(qv::g_log.lines, 0, sizeof qv::g_log.lines);
    qv::g_log.line = qv::g_log.column = qv::g_log.x = 0;
    qv::g_log.visible = false;
    return 0;
}

int SetScreenLogVisible(int flag) {
    qv::g_log.visible = flag != 0;
    return 0;
}

int GetScreenLogVisible() { return qv::g_log.visible ? 1 : 0; }
