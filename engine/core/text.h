// Code page 932 helpers shared by every module that scans text.
#pragma once

#include <cstdint>

namespace qv {

// True for a byte that starts a two-byte character (0x81-0x9F, 0xE0-0xFC).
// A scan that skips the byte after a lead byte must still stop at a NUL.
inline bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace qv
