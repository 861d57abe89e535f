// Name entry: the player "writes" the hero's name on the on-screen keyboard
// picture. No letters are recorded; every click reveals more of the name
// strip, and the sixth starts a fade to black.
#include "QvLib.h"
#include "scenes.h"
#include "state.h"

namespace vorlindo {

namespace {

constexpr int kClickCooldown = 20;   // frames between two counted clicks
constexpr int kClicksBeforeFade = 5;
constexpr int kCellWidth = 38;
constexpr int kCellHeight = 39;

struct NameEntry {
    int clicks = 0;
    int cooldown = 0;
    int brightness = 255;
};

void CountClick(NameEntry& entry) {
    if (entry.cooldown == 0 && (GetMouseButtons() & 1)) {
        entry.cooldown += kClickCooldown;
        entry.clicks += 1;
    }
}

}  // namespace

void RunNameEntryScene() {
    NameEntry entry;
    const int keyboard = LoadGraphFromFile("data\\name.png", 0);
    const int strip = LoadGraphFromFile("data\\name2.png", 0);
    const uint32_t green = MakeColor(0, 255, 0);
    while (PumpMessages() == 0 && ClearScreen() == 0) {
        int x = 0, y = 0;
        GetMouseCursor(&x, &y);
        DrawGraphAt(0, 0, keyboard, 1);
        if (14 < x && x < 397 && 255 < y && y < 450) {
            const int cellX = (x - 14) / kCellWidth * kCellWidth;
            const int cellY = (y - 255) / kCellHeight * kCellHeight;
            DrawRectangle(cellX + 14, cellY + 255, cellX + 52, cellY + 294, green, 0);
            CountClick(entry);
        }
        if (429 < x && x < 596 && 255 < y && y < 450) {
            const int rowY = (y - 255) / kCellHeight * kCellHeight;
            DrawRectangle(429, rowY + 255, 596, rowY + 294, green, 0);
            CountClick(entry);
        }
        DrawGraphPart(185, 116, 0, 0, entry.clicks * 40, 43, strip, 1, 0);
        if (entry.cooldown > 0) entry.cooldown -= 1;
        if (entry.clicks > kClicksBeforeFade) {
            SetDrawColorScale(entry.brightness, entry.brightness, entry.brightness);
            entry.brightness -= 3;
        }
        if (entry.brightness == 0) return;
        PresentScreen();
    }
}

}  // namespace vorlindo
