// The text-input character buffer fed by the window's character messages.
#pragma once

namespace qv {

void InitTextInputBuffer();
// One typed character (one or two bytes of code page 932, NUL-terminated).
void AddTextInputCharacter(const char* character);
// A key pressed: an editing key (backspace, return, the cursor keys, ...)
// puts its control character into the buffer.
void AddTextInputControlKey(int keyCode);
// Moves up to size stored bytes, oldest first, to out; the number moved.
int TakeTextInput(char* out, int size);

}  // namespace qv
