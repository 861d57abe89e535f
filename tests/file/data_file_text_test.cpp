// Lines and formatted fields read from data files: where each call leaves
// the position, two-byte characters at every edge, and the end of the file.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "file_test_support.h"

namespace {

using filetest::WriteBytes;

// Each test writes its input to the same name, text.bin, so every OpenWith replaces the previous
// content; the tests close each handle before opening the next one.
class FileTextTest : public filetest::FileLayerTest {
protected:
    // Opens a file holding content, directly or asynchronously.
    uint32_t OpenWith(const std::string& content, int async = 0) {
        WriteBytes("text.bin", content);
        // The second argument selects asynchronous opening; the same call serves both modes of the
        // line test.
        const uint32_t file = OpenDataFile("text.bin", async);
        // EXPECT rather than ASSERT, so a failed open still returns 0, and the later calls then
        // get the refusals that invalid handles give.
        EXPECT_NE(file, 0u);
        return file;
    }
};

// ---------------------------------------------------------------------------
// ReadDataFileLine
// ---------------------------------------------------------------------------

struct Line {
    // ReadDataFileLine's return, which in every case is the number of bytes stored before the
    // terminator, or -1.
    int result;
    std::string text;
    // GetDataFilePosition after the call; it counts the CR LF that was consumed but not stored,
    // e.g. "ab\r\ncd" gives 2 with position 4.
    long long position;
};

struct LineCase {
    const char* name;
    std::string content;
    // Includes room for the terminator: a size of 4 holds three bytes, so "abcdefgh" comes back as
    // "abc", "def" and "gh".
    int bufferSize;
    std::vector<Line> lines;  // every call until the first -1
};

// Across these cases, CR LF or a zero byte ends a line and is consumed, while LF alone is kept as
// text. A full buffer stops at size-1 bytes; a CR LF right after it is left for the next call,
// which returns an empty line. A two-byte character that does not fit is left whole for the next
// call. With only one byte of room, a lead byte is returned alone so reading still advances.
const LineCase kLineCases[] = {
    {"CR LF ends a line", std::string("ab\r\ncd"), 256, {{2, "ab", 4}, {2, "cd", 6}}},
    {"LF alone does not", std::string("ab\ncd"), 256, {{5, "ab\ncd", 5}}},
    {"zero byte ends a line and is passed", std::string("\0ab", 3), 256, {{0, "", 1}, {2, "ab", 3}}},
    {"empty lines", std::string("\r\n\r\nx"), 256, {{0, "", 2}, {0, "", 4}, {1, "x", 5}}},
    {"longer than the buffer", std::string("abcdefgh"), 4, {{3, "abc", 3}, {3, "def", 6}, {2, "gh", 8}}},
    {"CR LF just past a full buffer", std::string("ab\r\ncd"), 4, {{2, "ab", 4}, {2, "cd", 6}}},
    {"a line that fills the buffer", std::string("abc\r\nde"), 4, {{3, "abc", 3}, {0, "", 5}, {2, "de", 7}}},
    {"two-byte character kept whole", std::string("あ\r\nい"), 256, {{2, "あ", 4}, {2, "い", 6}}},
    {"two-byte character that does not fit waits", std::string("aあ"), 3, {{1, "a", 1}, {2, "あ", 3}}},
    {"lone lead byte at the end", std::string("ab\x82"), 256, {{2, "ab", 2}, {1, "\x82", 3}}},
    {"two-byte buffer still moves on", std::string("\x82\xa0z"), 2, {{1, "\x82", 1}, {1, "\xa0", 2}, {1, "z", 3}}},
    {"second byte 0x5C is no line end", std::string("ソ\r\n"), 256, {{2, "ソ", 4}}},
};

TEST_F(FileTextTest, ReadDataFileLineCases) {
    // No ready-wait is done between calls, so on an asynchronous handle the line reader must
    // already return finished text and the final position.
    for (int async = 0; async <= 1; ++async) {
        for (const LineCase& c : kLineCases) {
            const uint32_t file = OpenWith(c.content, async);
            for (const Line& expected : c.lines) {
                // Filled with '#' so that a missing terminator or a stray write shows up in the
                // string comparison.
                std::vector<char> buffer(static_cast<size_t>(c.bufferSize), '#');
                const int result = ReadDataFileLine(buffer.data(), c.bufferSize, file);
                EXPECT_EQ(result, expected.result) << c.name << ", async " << async;
                // The text is checked only on success, because -1 promises nothing about the
                // buffer.
                if (result >= 0) {
                    EXPECT_EQ(std::string(buffer.data()), expected.text) << c.name;
                }
                EXPECT_EQ(GetDataFilePosition(file), expected.position) << c.name;
            }
            // Once the listed lines are used up, the file is at its end: -1 comes back, and it
            // comes back again on a repeated call.
            char buffer[256];
            EXPECT_EQ(ReadDataFileLine(buffer, c.bufferSize, file), -1) << c.name << ", async " << async;
            EXPECT_EQ(ReadDataFileLine(buffer, c.bufferSize, file), -1) << c.name;
            CloseDataFile(file);
        }
    }
}

// Sizes 1 and 0 leave no room for a byte and a terminator, and a null buffer is refused. None of
// the three moves the position from 0.
TEST_F(FileTextTest, ReadDataFileLineRefusesBuffersWithoutRoom) {
    const uint32_t file = OpenWith("abc");
    char buffer[2];
    EXPECT_EQ(ReadDataFileLine(buffer, 1, file), -1);
    EXPECT_EQ(ReadDataFileLine(buffer, 0, file), -1);
    EXPECT_EQ(ReadDataFileLine(nullptr, 16, file), -1);
    EXPECT_EQ(GetDataFilePosition(file), 0);
    CloseDataFile(file);
}

// ---------------------------------------------------------------------------
// ScanDataFile
// ---------------------------------------------------------------------------

TEST_F(FileTextTest, ScanIntegersInEveryBase) {
    // %i picks its base from the prefix, so 0x1F gives 31 and 017 gives 15. %x takes "ff" without
    // a prefix and "0X1a" with one, and %u accepts "+5". The space in the format also skips the CR
    // LF. Once the input is used up, a further %d reports -1 rather than 0.
    for (int async = 0; async <= 1; ++async) {
        const uint32_t file = OpenWith("12 -7\r\n0x1F 017 ff +5 0X1a", async);
        int d = 0, negative = 0, hex = 0, octal = 0, x = 0, x2 = 0;
        unsigned u = 0;
        EXPECT_EQ(ScanDataFile(file, "%d %d %i %i %x %u %x", &d, &negative, &hex, &octal, &x, &u, &x2), 7);
        EXPECT_EQ(d, 12);
        EXPECT_EQ(negative, -7);
        EXPECT_EQ(hex, 0x1F);
        EXPECT_EQ(octal, 017);
        EXPECT_EQ(x, 0xff);
        EXPECT_EQ(u, 5u);
        EXPECT_EQ(x2, 0x1a);
        EXPECT_EQ(ScanDataFile(file, "%d", &d), -1);
        CloseDataFile(file);
    }
}

// %2d takes "12", %3d takes "345", and the plain %d takes the rest, "6". %3s stops after "abc" and
// leaves "defgh" for the next scan.
TEST_F(FileTextTest, ScanWidthsLimitEveryField) {
    const uint32_t file = OpenWith("123456 abcdefgh 1.2345");
    int a = 0, b = 0, c = 0;
    char word[8];
    std::fill(std::begin(word), std::end(word), 'Z');
    float f = 0;
    EXPECT_EQ(ScanDataFile(file, "%2d%3d%d %3s", &a, &b, &c, word), 4);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 345);
    EXPECT_EQ(c, 6);
    EXPECT_EQ(std::string(word), "abc");
    EXPECT_EQ(word[4], 'Z');  // nothing written past the width and its terminator
    // %s reads "defgh" (six bytes with the terminator, within word's 8). %3f takes "1.2" and
    // leaves "345", which is why the next byte is '3'.
    EXPECT_EQ(ScanDataFile(file, "%s %3f", word, &f), 2);
    EXPECT_EQ(std::string(word), "defgh");
    EXPECT_FLOAT_EQ(f, 1.2f);
    EXPECT_EQ(ReadDataFileByte(file), '3');
    CloseDataFile(file);
}

TEST_F(FileTextTest, ScanStringsCharactersAndSets) {
    const uint32_t file = OpenWith(" xy ab\tc d\nabc123,rest of line\r\nnext");
    char c1 = 0, pair[2] = {}, word[16], letters[8], digits[8], rest[32];
    // %c does not skip the leading space. %2c fills exactly two bytes with no terminator, which is
    // why pair is only two bytes long.
    EXPECT_EQ(ScanDataFile(file, "%c%2c%s", &c1, pair, word), 3);
    EXPECT_EQ(c1, ' ');
    EXPECT_EQ(std::string(pair, 2), "xy");
    EXPECT_EQ(std::string(word), "ab\tc");  // a tab is not white space here
    // %*s discards "d" and the space skips the newline. The * conversions are not counted, so the
    // result is 3. %[^\r\n] stops before the CR.
    EXPECT_EQ(ScanDataFile(file, "%*s %[a-z]%[0-9]%*[,]%[^\r\n]", letters, digits, rest), 3);
    EXPECT_EQ(std::string(letters), "abc");
    EXPECT_EQ(std::string(digits), "123");
    EXPECT_EQ(std::string(rest), "rest of line");
    EXPECT_EQ(ScanDataFile(file, "%[]x]", letters), 0);  // ']' first is a member; '\r' is not
    // The failed set consumed nothing, so the CR is still next.
    EXPECT_EQ(ReadDataFileByte(file), '\r');
    CloseDataFile(file);
}

TEST_F(FileTextTest, ScanFloatsAndSizePrefixes) {
    const uint32_t file = OpenWith("1.5 -2.25e2 3 .5 70000 -1 5000000000 9 77");
    float f = 0, g = 0;
    double d = 0;
    long double ld = 0;
    short h = 0;
    long l = 0;
    long long big = 0;
    int i32 = 0;
    intptr_t pointerSized = 0;
    EXPECT_EQ(ScanDataFile(file, "%f %lf %Lf %g %hd %ld %I64d %I32d %Id", &f, &d, &ld, &g, &h, &l, &big, &i32,
                           &pointerSized),
              9);
    EXPECT_FLOAT_EQ(f, 1.5f);
    EXPECT_DOUBLE_EQ(d, -225.0);
    EXPECT_EQ(ld, 3.0L);
    EXPECT_FLOAT_EQ(g, 0.5f);
    // The expected value is whatever the cast of 70000 to short gives.
    EXPECT_EQ(h, static_cast<short>(70000));
    EXPECT_EQ(l, -1L);
    EXPECT_EQ(big, 5000000000LL);
    EXPECT_EQ(i32, 9);
    EXPECT_EQ(pointerSized, 77);
    CloseDataFile(file);
}

TEST_F(FileTextTest, ScanUpperCaseConversionsActLikeLowerCase) {
    const uint32_t file = OpenWith("42 ff word 2.5 I");
    int d = 0, x = 0, i = 0;
    char word[8];
    float e = 0;
    // The upper-case letters act as d, x, s and e, giving four fields; the last conversion finds a
    // letter where a number should be.
    EXPECT_EQ(ScanDataFile(file, "%D %X %S %E %I", &d, &x, word, &e, &i), 4);
    EXPECT_EQ(d, 42);
    EXPECT_EQ(x, 0xff);
    EXPECT_EQ(std::string(word), "word");
    EXPECT_FLOAT_EQ(e, 2.5f);
    EXPECT_EQ(ReadDataFileByte(file), 'I');  // no number there: the byte went back
    CloseDataFile(file);
}

// A literal that does not match gives 0 and consumes nothing. Empty or white-space-only input
// gives -1, while a mismatch ("abc") gives 0. Once one field has been converted, running out of
// input reports the count ("12" gives 1), and a digit-less tail stays unread ("12ab" leaves 'a').
// %% matches a literal '%'.
TEST_F(FileTextTest, ScanLiteralsSuppressionAndTheEnd) {
    struct Case {
        const char* content;
        const char* format;
        int result;
        int first, second;
        int nextByte;  // what the file holds after the scan
    };
    const Case cases[] = {
        {"x=5;y=6", "x=%d;y=%d", 2, 5, 6, -1},
        {"x=5", "y=%d", 0, 0, 0, 'x'},
        {"1 2 3", "%*d %d %d", 2, 2, 3, -1},
        {"12ab", "%d%d", 1, 12, 0, 'a'},
        {"abc", "%d", 0, 0, 0, 'a'},
        {"12", "%d %d", 1, 12, 0, -1},
        {"", "%d", -1, 0, 0, -1},
        {"  \r\n ", "%d", -1, 0, 0, -1},
        {"50%", "%d%%", 1, 50, 0, -1},
        {"7", "%d%q", 1, 7, 0, -1},  // an unknown conversion ends the scan
    };
    for (const Case& c : cases) {
        const uint32_t file = OpenWith(c.content);
        int first = 0, second = 0;
        // Two targets are always passed; formats with fewer conversions leave the second one at 0.
        EXPECT_EQ(ScanDataFile(file, c.format, &first, &second), c.result) << c.content << " / " << c.format;
        EXPECT_EQ(first, c.first) << c.content;
        EXPECT_EQ(second, c.second) << c.content;
        // -1 here means ReadDataFileByte found the end, i.e. the scan consumed all the input.
        EXPECT_EQ(ReadDataFileByte(file), c.nextByte) << c.content;
        CloseDataFile(file);
    }
}

TEST_F(FileTextTest, ScanStringWidthNeverSplitsATwoByteCharacter) {
    // Two two-byte characters, four bytes in all. %3s would allow a third byte, but that byte
    // would split the second character, so only the first character is stored.
    const uint32_t file = OpenWith("あい");
    char word[8];
    EXPECT_EQ(ScanDataFile(file, "%3s", word), 1);
    EXPECT_EQ(std::string(word), "あ");
    EXPECT_EQ(ScanDataFile(file, "%s", word), 1);
    EXPECT_EQ(std::string(word), "い");
    CloseDataFile(file);
}

}  // namespace
