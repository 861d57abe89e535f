// Engine paths as the archive lookup sees them: absolute, joined by
// backslashes, and upper-cased where they are compared.
#pragma once

#include <string>

namespace qv {

// ASCII letters upper-cased; double-byte characters left alone.
std::string UpperCasePath(const std::string& text);
void UpperCasePath(const std::string& text, std::string& out);  // into a buffer kept for reuse

// The absolute form of an engine path: "\" and the components joined by
// backslashes, as written, with "." and ".." applied. The root stands for
// any drive, as the host paths have one root. False when the current folder
// cannot be read.
bool AbsoluteEnginePath(const char* path, std::string& written);

}  // namespace qv
