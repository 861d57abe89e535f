// Code page 932 character boundaries, shared by every module that scans
// text, the platform drivers included: it depends on nothing.
#pragma once

#include <cstddef>

namespace qv {

// True for a byte that starts a two-byte character (0x81-0x9F, 0xE0-0xFC).
// A scan that skips the byte after a lead byte must still stop at a NUL.
inline bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Bytes in the character at p: 2 for a lead byte and its second byte, 1
// otherwise, also for a lead byte followed by the terminating NUL.
inline size_t CharLength(const char* p) {
    return IsLeadByte(static_cast<unsigned char>(p[0])) && p[1] != '\0' ? 2 : 1;
}

}  // namespace qv
