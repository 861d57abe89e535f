// Code page 932 character boundaries: which bytes start a two-byte
// character, and how long the character at a place in a text is.
#include <gtest/gtest.h>

#include <cstddef>

#include "text/cp932.h"

namespace {

// Every one of the 256 byte values is checked against the two lead ranges.
TEST(Cp932Text, LeadBytesAreExactly0x81To0x9FAnd0xE0To0xFC) {
    for (int c = 0; c < 256; ++c) {
        const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        EXPECT_EQ(qv::IsLeadByte(static_cast<unsigned char>(c)), lead) << std::hex << c;
    }
}

TEST(Cp932Text, CharLengthCountsTheBytesOfTheCharacterAtAPlace) {
    const struct {
        const char* what;
        const char* text;
        size_t length;
    } cases[] = {
        {"ASCII letter", "A", 1},
        {"backslash", "\\a", 1},
        {"the terminating NUL", "", 1},
        {"hiragana", "\x82\xA0", 2},
        {"second byte 0x5C (ソ)", "\x83\x5C", 2},
        {"first lead byte", "\x81\x40", 2},
        {"last lead byte of the first range", "\x9F\x40", 2},
        {"first lead byte of the second range", "\xE0\x40", 2},
        {"last lead byte", "\xFC\x40", 2},
        {"half-width katakana", "\xB1\x41", 1},
        {"0x80", "\x80\x41", 1},
        {"0xA0", "\xA0\x41", 1},
        {"0xFD", "\xFD\x41", 1},
        {"0xFF", "\xFF\x41", 1},
        {"lead byte before the terminating NUL", "\x82", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(qv::CharLength(c.text), c.length) << c.what;
}

}  // namespace
