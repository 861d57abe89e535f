// The text-input character buffer: characters typed into the window wait
// here until the program reads them.
#include "core/text_input.h"

#include "QvLib.h"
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

}  // namespace

// Control characters other than backspace, tab, line ends, escape and the
// cursor codes are dropped; a line feed arrives as a carriage return.
void AddTextInputCharacter(const char* character) {
    const unsigned char c = static_cast<unsigned char>(character[0]);
    if (c == 0) return;
    if (c < 0x20 && c != 0x08 && c != 0x09 && c != 0x0A && c != 0x0D && c != 0x10 && c != 0x1B) return;
    const int length = IsLeadByte(c) && character[1] ? 2 : 1;
    if (Stored() + length >= kBufferSize - 1) return;  // full: the character is lost
    for (int i = 0; i < length; ++i) Store(c == 0x0A ? '\r' : character[i]);
}

void InitTextInputBuffer() {
    AddLogText("文字コードバッファの初期化を行います... ");
    g_start = g_end = 0;
    g_buffer[0] = 0;
    AddLogText("完了しました\n");
}

}  // namespace qv
