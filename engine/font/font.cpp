// Font handles and string drawing: added by the font work. Until then a font
// cannot be created (-1) and drawing with an invalid handle draws nothing.
#include "QvLib.h"

int CreateFontToHandle(const char*, int, int, int, int, int, int, int, int) { return -1; }

int DrawTextToHandle(int, int, const char* text, uint32_t, int, uint32_t, int) {
    if (!text) return -1;
    WaitWhileInactive();
    return -1;
}
