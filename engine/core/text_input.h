// The text-input character buffer fed by the window's character messages.
#pragma once

namespace qv {

void InitTextInputBuffer();

}  // namespace qv
