// Engine paths to names on the host's disk and back. Every file the engine
// touches goes through here: engine texts are code page 932 with either
// separator, the disk holds UTF-8 names with '/'.
#pragma once

#include <string>

namespace qv {

// Maps an engine path to the host path that names it. Backslash and slash
// both separate (a trail byte 0x5C of a two-byte character never does); a
// leading drive "X:" stands for the root. When the exact name does not exist,
// each component is looked up ignoring ASCII case; the components from the
// first one that cannot be found on are kept as written, so a path to a file
// about to be created maps too. False when the text is not valid code page 932.
bool ToHostPath(const char* path, std::string& hostPath);

// A host path (UTF-8) as engine text (code page 932). False when a name has
// characters code page 932 cannot express.
bool FromHostPath(const char* hostPath, std::string& path);

// True for a separator byte; callers step over two-byte characters themselves.
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace qv
