// The library's version, written to the log and returned by GetEngineVersion.
#pragma once

namespace qv {

constexpr const char* kLibraryVersionText = "0.1.0";
constexpr int kLibraryVersion = 0x0010;  // major << 8 | minor << 4 | patch
constexpr int kGraphicsInterfaceVersion = 0x70000;

}  // namespace qv
