// Conversion between code page 932 and UTF-8, used only at the edges:
// window titles, names on disk, glyph lookup, text input, console output.
#pragma once

#include <cstddef>
#include <string>

namespace qv {

// False when the text holds a byte sequence the other side cannot express;
// out then holds what converted up to that point.
bool Cp932ToUtf8(const char* text, size_t length, std::string& out);
bool Utf8ToCp932(const char* text, size_t length, std::string& out);

}  // namespace qv
