// The message box's pages, the prompt highlight and the two waiting loops.
#include "messages.h"

#include <utility>

#include "QvLib.h"
#include "field.h"
#include "state.h"

namespace vorlindo {

namespace {

constexpr int kPageLines = MessageHistory::kPageLines;
// Index of the first line of the visible page: 30 lines minus 5 gives 25.
constexpr int kFirstVisible = MessageHistory::kLines - kPageLines;
constexpr uint32_t kHighlightColor = 0x7E0;  // pure green on the 16-bit screen
constexpr int kPromptLine = 3;

// The events' two options frame the words of "　はい　いいえ" and "　出る　やだな".
void DrawEventPromptHighlight(int option) { DrawPromptHighlight(kPromptLine, option, 55, 50, 105, 80, 0, 0); }

}  // namespace

// The lines come by value: a caller may pass a line of the history itself.
void PushMessagePage(std::string line1, std::string line2, std::string line3, std::string line4,
                     std::string line5) {
    std::string* lines = g_game.history.lines;
    for (int i = 0; i < kFirstVisible; ++i) lines[i] = std::move(lines[i + kPageLines]);
    lines[kFirstVisible + 0] = std::move(line1);
    lines[kFirstVisible + 1] = std::move(line2);
    lines[kFirstVisible + 2] = std::move(line3);
    lines[kFirstVisible + 3] = std::move(line4);
    lines[kFirstVisible + 4] = std::move(line5);
}

void ClearMessagePage() {
    for (int i = kFirstVisible; i < MessageHistory::kLines; ++i) g_game.history.lines[i].clear();
}

bool VisiblePageIsEmpty() {
    for (int i = kFirstVisible; i < MessageHistory::kLines; ++i) {
        if (!g_game.history.lines[i].empty()) return false;
    }
    return true;
}

int SelectPromptOption(int option) {
    if (KeyHeld(kKeyLeft)) option = 0;
    if (KeyHeld(kKeyRight)) option = 1;
    return option;
}

void DrawPromptHighlight(int line, int option, int x0, int width0, int x1, int width1, int x2, int width2) {
    int left = x0;
    int width = width0;
    // Option 1 picks the second box, 2 the third; any other value, 0 included, keeps the first.
    if (option == 1) {
        left = x1;
        width = width1;
    } else if (option == 2) {
        left = x2;
        width = width2;
    }
    DrawRectangle(left, 20 * line + 333, left + width, 20 * line + 357, kHighlightColor, 0);
}

int HandleEventPrompt(int option) {
    option = SelectPromptOption(option);
    DrawEventPromptHighlight(option);
    return option;
}

PageAnswer RunEventPage(const EventPage& page) {
    int option = 0;
    // Either call returning nonzero ends the loop, and the page reports no acknowledgement.
    while (PumpMessages() == 0 && ReadKeyboardState(g_game.keyState) == 0) {
        // Taken here, Z ends the loop with the last presented frame left on screen.
        if (page.zBeforeDrawing && KeyHeld(kKeyZ)) return {true, option};
        ClearScreen();
        DrawFieldScreen();
        if (page.picture != 0) DrawGraphAt(page.pictureX, page.pictureY, page.picture, page.pictureTransparent);
        // Pushed every frame, the page soon fills the whole history: after six frames all six
        // pages hold its lines.
        PushMessagePage(page.lines[0], page.lines[1], page.lines[2], page.lines[3], page.lines[4]);
        if (page.prompt) {
            option = SelectPromptOption(option);
            if (page.stairsMark && option == 0) DrawRectangle(5, 6, 7, 8, kHighlightColor, 0);
            DrawEventPromptHighlight(option);
        }
        if (!page.zBeforeDrawing && KeyHeld(kKeyZ)) return {true, option};
        PresentScreen();
    }
    return {false, option};
}

bool WaitForAcknowledgement() {
    while (PumpMessages() == 0 && ReadKeyboardState(g_game.keyState) == 0) {
        // The counter falls by one each frame, so a caller that sets it to 100 with threshold 80
        // has Z ignored for the first 20 frames.
        if (g_game.messageWait <= g_game.messageWaitThreshold && KeyHeld(kKeyZ)) return true;
        ClearScreen();
        g_game.messageWait -= 1;
        DrawFieldScreen();
        PresentScreen();
    }
    return false;
}

}  // namespace vorlindo
