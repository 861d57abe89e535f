// The text-input character buffer fed by the window's character messages.
#pragma once

namespace qv {

void InitTextInputBuffer();
// One typed character (one or two bytes of code page 932, NUL-terminated).
void AddTextInputCharacter(const char* character);

}  // namespace qv
