// The text-input character buffer: characters typed into the window wait
// here until the program reads them.
#include "core/text_input.h"

#include "QvLib.h"

namespace qv {

namespace {
constexpr int kBufferSize = 256;
char g_buffer[kBufferSize];
int g_start = 0;
int g_end = 0;
}  // namespace

void InitTextInputBuffer() {
    AddLogText("文字コードバッファの初期化を行います... ");
    g_start = g_end = 0;
    g_buffer[0] = 0;
    AddLogText("完了しました\n");
}

}  // namespace qv
