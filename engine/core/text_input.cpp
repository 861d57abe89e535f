// The text-input character buffer: characters typed into the window wait
// here until the program reads them.
#include "core/text_input.h"

#include "QvLib.h"
#include "platform/key_names.h"
#include "text/cp932.h"

namespace qv {

namespace {
constexpr int kBufferSize = 256;
char g_buffer[kBufferSize];
int g_start = 0;
int g_end = 0;

int Stored() { return (g_end - g_start + kBufferSize) % kBufferSize; }

void Store(char c) {
    g_buffer[g_end] = c;
    g_end = (g_end + 1) % kBufferSize;
}

// Whether length more bytes fit; one place stays free.
bool Fits(int length) { return Stored() + length < kBufferSize - 1; }

// The editing keys send no character of their own, so their key stands for
// the control character a text field expects. The cursor keys take the
// cursor codes 0x1C-0x1F, home 0x0B and insert 0x12 as on the text screens of
// the Japanese home computers, end takes 0x05: codes a character message may
// not carry, so they cannot be typed by mistake.
struct ControlKey {
    int key;
    char code;
};
const ControlKey kControlKeys[] = {
    {kKeyBackspace, 0x08}, {kKeyTab, 0x09}, {kKeyReturn, 0x0D}, {kKeyNumpadEnter, 0x0D}, {kKeyEscape, 0x1B},
    {kKeyDelete, 0x7F}, {kKeyInsert, 0x12}, {kKeyHome, 0x0B}, {kKeyEnd, 0x05},
    {kKeyRight, 0x1C}, {kKeyLeft, 0x1D}, {kKeyUp, 0x1E}, {kKeyDown, 0x1F},
};

}  // namespace

// Of the control characters only backspace, tab, the line ends, 0x10 and
// escape are kept; a line feed arrives as a carriage return.
void AddTextInputCharacter(const char* character) {
    const unsigned char c = static_cast<unsigned char>(character[0]);
    if (c == 0) return;
    if (c < 0x20 && c != 0x08 && c != 0x09 && c != 0x0A && c != 0x0D && c != 0x10 && c != 0x1B) return;
    const int length = static_cast<int>(CharLength(character));
    if (!Fits(length)) return;  // full: the character is lost
    for (int i = 0; i < length; ++i) Store(c == 0x0A ? '\r' : character[i]);
}

void AddTextInputControlKey(int keyCode) {
    for (const ControlKey& k : kControlKeys) {
        if (k.key != keyCode) continue;
        if (Fits(1)) Store(k.code);
        return;
    }
}

int TakeTextInput(char* out, int size) {
    int taken = 0;
    while (taken < size && Stored() > 0) {
        out[taken++] = g_buffer[g_start];
        g_start = (g_start + 1) % kBufferSize;
    }
    return taken;
}

void InitTextInputBuffer() {
    AddLogText("文字コードバッファの初期化を行います... ");
    g_start = g_end = 0;
    g_buffer[0] = 0;
    AddLogText("完了しました\n");
}

}  // namespace qv
