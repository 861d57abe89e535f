// japanese_text: Japanese text in the four font types and in several faces,
// a vertical line, and a caret placed by measuring a text's width.
//
// Texts are code page 932 byte strings. This file, like every source of the
// build, is compiled with -fexec-charset=CP932, so the literals below reach
// the engine as code page 932 bytes: a Japanese character takes two bytes,
// an ASCII one a single byte.
// The left and right keys move the caret a character at a time. Escape or
// closing the window ends the program.
#include <QvLib.h>

// The first byte of a two-byte character in code page 932.
static bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

int main() {
    ChangeWindowMode(1);
    SetWindowTitle("japanese_text");
    SetWindowBackgroundColor(20, 30, 60);
    if (InitEngine() != 0) return -1;

    const uint32_t white = MakeColor(255, 255, 255);
    const uint32_t yellow = MakeColor(255, 230, 120);
    const uint32_t edge = MakeColor(160, 30, 30);

    // A font is a face, a size (the line's height in pixels), a thickness
    // (bold above 5) and a type: bit 0 an edge, bit 1 anti-aliasing.
    const int types[4] = {FontTypeNormal, FontTypeEdge, FontTypeAntialiasing, FontTypeAntialiasingEdge};
    const char* typeNames[4] = {"FontTypeNormal", "FontTypeEdge", "FontTypeAntialiasing",
                                "FontTypeAntialiasingEdge"};
    int typeFonts[4];
    for (int i = 0; i < 4; ++i) typeFonts[i] = CreateFontToHandle("ＭＳ ゴシック", 24, 3, types[i], -1, -1, -1, -1, -1);

    const char* faces[3] = {"ＭＳ 明朝", "ＭＳ Ｐ明朝", "ＭＳ Ｐゴシック"};
    int faceFonts[3];
    for (int i = 0; i < 3; ++i) faceFonts[i] = CreateFontToHandle(faces[i], 22, 3, FontTypeAntialiasing, -1, -1, -1, -1, -1);

    const int titleFont = CreateFontToHandle("ＭＳ Ｐ明朝", 32, 7, FontTypeAntialiasingEdge, -1, 2, -1, -1, -1);
    const int verticalFont = CreateFontToHandle("ＭＳ 明朝", 26, 3, FontTypeAntialiasing, -1, -1, -1, -1, -1);
    const int labelFont = CreateFontToHandle(nullptr, 14, 3, FontTypeNormal, -1, -1, -1, -1, -1);
    bool fontsMade = titleFont != -1 && verticalFont != -1 && labelFont != -1;
    for (int font : typeFonts) fontsMade = fontsMade && font != -1;
    for (int font : faceFonts) fontsMade = fontsMade && font != -1;
    if (!fontsMade) {
        EndEngine();
        return 1;
    }

    // The caret's line mixes two-byte and one-byte characters.
    const char* line = "幅を測る: ABC と全角の文字";
    int characters = 0;
    for (int at = 0; line[at] != 0; ++characters) {
        at += IsLeadByte(line[at]) ? 2 : 1;
    }
    int caret = 0;
    bool leftWasDown = false, rightWasDown = false;

    while (PumpMessages() == 0) {
        if (IsKeyDown(0x01)) break;  // Escape
        // A key moves the caret once per press, not once per frame.
        const bool leftDown = IsKeyDown(0xCB) == 1, rightDown = IsKeyDown(0xCD) == 1;
        if (leftDown && !leftWasDown && caret > 0) --caret;
        if (rightDown && !rightWasDown && caret < characters) ++caret;
        leftWasDown = leftDown;
        rightWasDown = rightDown;

        ClearScreen();
        DrawTextToHandle(20, 12, "日本語の文字を描く", white, titleFont, edge, 0);

        for (int i = 0; i < 4; ++i) {
            DrawTextToHandle(20, 60 + i * 44, typeNames[i], yellow, labelFont, 0, 0);
            DrawTextToHandle(20, 74 + i * 44, "いろはにほへと 色は匂へど", white, typeFonts[i], edge, 0);
        }
        for (int i = 0; i < 3; ++i) {
            DrawTextToHandle(20, 244 + i * 30, faces[i], yellow, labelFont, 0, 0);
            DrawTextToHandle(130, 240 + i * 30, "散りぬるを 我が世誰ぞ", white, faceFonts[i], 0, 0);
        }

        // Vertical text runs downwards from its top-left corner.
        DrawVTextToHandle(560, 20, "縦書きの一行です。", white, verticalFont, 0);
        DrawTextToHandle(598, 20, "縦書き", yellow, labelFont, 0, 1);

        // The width of the first bytes of the line puts the caret after the
        // chosen character; the whole line's width sizes the box under it.
        int bytes = 0;
        for (int i = 0; i < caret; ++i) bytes += IsLeadByte(line[bytes]) ? 2 : 1;
        const int caretX = 20 + GetDrawTextWidthToHandle(line, bytes, faceFonts[2], 0);
        const int lineWidth = GetDrawTextWidthToHandle(line, -1, faceFonts[2], 0);
        DrawRectangle(20, 372, 20 + lineWidth, 400, MakeColor(50, 70, 120), 1);
        DrawTextToHandle(20, 375, line, white, faceFonts[2], 0, 0);
        DrawLine(caretX, 368, caretX, 404, yellow);
        DrawFormattedTextToHandle(20, 412, white, labelFont, "caret after %d of %d characters = %d bytes, %d of %d pixels",
                                  caret, characters, bytes, caretX - 20, lineWidth);
        DrawTextToHandle(20, 440, "Left / Right move the caret, Escape ends", yellow, labelFont, 0, 0);
        PresentScreen();
    }

    for (int i = 0; i < 4; ++i) DeleteFontToHandle(typeFonts[i]);
    for (int i = 0; i < 3; ++i) DeleteFontToHandle(faceFonts[i]);
    DeleteFontToHandle(titleFont);
    DeleteFontToHandle(verticalFont);
    DeleteFontToHandle(labelFont);
    EndEngine();
    return 0;
}
