// The QVA format shared by the reader and qvarc: key vectors, scrambling,
// name entries, the codec (hand-made token streams and encoder round trips)
// and the table checks every reader runs before trusting an archive.
#include "file/archive_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive_writer.h"

namespace {

namespace qva = qv::qva;
using Bytes = std::vector<uint8_t>;

// Builds a kKeySize-byte vector and lets MakeKey fill it, so keys compare as whole vectors in
// EXPECT_EQ; a null text is passed straight through to MakeKey.
Bytes KeyOf(const char* text) {
    Bytes key(qva::kKeySize);
    qva::MakeKey(text, key.data());
    return key;
}

// ---------------------------------------------------------------------------
// Key and scrambling
// ---------------------------------------------------------------------------

// Archives written today must stay readable: these bytes are the format.
TEST(ArchiveKey, MatchesTheFixedVectors) {
    EXPECT_EQ(KeyOf(nullptr), (Bytes{0x58, 0x7A, 0x4F, 0xFB, 0xC2, 0xEC, 0xD5, 0xE9, 0x85, 0x83, 0xC2, 0x03}));
    EXPECT_EQ(KeyOf("abc"), (Bytes{0x9E, 0x26, 0xC6, 0x3D, 0xEC, 0xA0, 0x0D, 0x98, 0xC9, 0x32, 0xEC, 0x8A}));
    EXPECT_EQ(KeyOf("Vorlindo"), (Bytes{0xA9, 0xF6, 0xE4, 0x30, 0xB4, 0x70, 0xAD, 0xDB, 0x9A, 0xB1, 0x6C, 0x94}));
    // MakeFallbackKey only writes into the buffer it is handed, so the vector is sized to kKeySize
    // first; the expected fallback is one byte value repeated over every position.
    Bytes fallback(qva::kKeySize);
    qva::MakeFallbackKey(fallback.data());
    EXPECT_EQ(fallback, Bytes(qva::kKeySize, 0x3D));
}

TEST(ArchiveKey, RepeatsShortTextsAndCutsLongOnes) {
    // A three-character text equals the same text repeated out to twelve characters, so the text
    // is cycled over the key positions; the next check shows that characters past the twelfth are
    // dropped.
    EXPECT_EQ(KeyOf("abc"), KeyOf("abcabcabcabc"));
    EXPECT_EQ(KeyOf("abcdefghijklXYZ"), KeyOf("abcdefghijkl"));
    // An empty text and a null text must make the same key.
    EXPECT_EQ(KeyOf(""), KeyOf(nullptr));
    EXPECT_NE(KeyOf("abc"), KeyOf("abd"));
    // Each position has its own transformation: equal characters differ.
    const Bytes same = KeyOf("a");
    // Counts positions 1 to 11 whose byte differs from position 0; requiring 10 of the 11 leaves
    // room for one chance match while still catching a transformation shared by all positions.
    int distinct = 0;
    for (size_t i = 1; i < same.size(); ++i) distinct += same[i] != same[0];
    EXPECT_GE(distinct, 10);
}

TEST(ArchiveScramble, IsItsOwnInverseAndFollowsTheFileOffset) {
    const Bytes key = KeyOf("key");
    Bytes data(1000);
    // Multiplying by 13 makes the bytes vary with i, so a key byte applied at the wrong position
    // changes the result.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
    Bytes whole = data;
    qva::Scramble(whole.data(), whole.size(), 0, key.data());
    // At offset 0 byte i is XORed with key[i % 12]; for example byte 25 uses key[1].
    for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(whole[i], data[i] ^ key[i % 12]) << i;
    // Any slice unscrambles on its own, given its offset.
    for (size_t start : {1, 7, 12, 25, 500}) {
        // Slices start on and off the 12-byte key period; passing start as the offset keeps the
        // key aligned, so a slice from 25 starts with key[25 % 12] = key[1].
        Bytes slice(whole.begin() + start, whole.begin() + start + 77);
        qva::Scramble(slice.data(), slice.size(), start, key.data());
        EXPECT_EQ(slice, Bytes(data.begin() + start, data.begin() + start + 77)) << start;
    }
    // A second pass with the same offset XORs the same key bytes back out and restores the input.
    qva::Scramble(whole.data(), whole.size(), 0, key.data());
    EXPECT_EQ(whole, data);
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

TEST(ArchiveNames, EntriesHoldUpperCaseAndWrittenForms) {
    const struct {
        std::string name;
        size_t units;
        std::string upper;
    } cases[] = {
        {"abc", 1, "ABC"},
        {"abcd", 2, "ABCD"},
        {"title.png", 3, "TITLE.PNG"},
        // ソ is 83 5C: the second byte is no backslash and stays as it is,
        // and so does ａ's (82 81), which no ASCII rule may touch.
        {"ソ.png", 2, "ソ.PNG"},
        {"背景0.png", 3, "背景0.PNG"},
        {"", 1, ""},
    };
    for (const auto& c : cases) {
        // The cases show "abc" takes one 4-byte unit and "abcd" two, so a unit count always leaves
        // room for the ending zero; "ソ.png" is 6 bytes in code page 932 and so takes 2 units.
        Bytes entry(qva::NameEntrySize(qva::NameUnits(c.name.size())));
        qva::WriteNameEntry(c.name.data(), c.name.size(), entry.data());
        // Entry layout: a 16-bit unit count at 0, a 16-bit sum at 2, the upper-case form from 4,
        // and the written form 4 * units bytes after it.
        EXPECT_EQ(qva::Load16(entry.data()), c.units) << c.name;
        unsigned sum = 0;
        // The sum is taken over the upper-case bytes and kept to 16 bits; for "ABC" it is 65 + 66
        // + 67 = 198.
        for (unsigned char ch : c.upper) sum += ch;
        EXPECT_EQ(qva::Load16(entry.data() + 2), sum & 0xFFFF) << c.name;
        EXPECT_STREQ(reinterpret_cast<const char*>(entry.data() + 4), c.upper.c_str());
        EXPECT_STREQ(reinterpret_cast<const char*>(entry.data() + 4 + 4 * c.units), c.name.c_str());
        // Zero padding after both forms.
        for (size_t i = c.name.size(); i < 4 * c.units; ++i) {
            EXPECT_EQ(entry[4 + i], 0);
            EXPECT_EQ(entry[4 + 4 * c.units + i], 0);
        }
    }
    // These checks only pass if the source literal is the two-byte code page 932 form ending in
    // 0x5C; otherwise the ソ case above would not exercise the backslash byte.
    EXPECT_EQ(std::string("ソ").size(), 2u);
    EXPECT_EQ(uint8_t(std::string("ソ")[1]), 0x5C);
}

// ---------------------------------------------------------------------------
// Codec
// ---------------------------------------------------------------------------

Bytes Blob(uint32_t raw, uint8_t escape, const Bytes& tokens) {
    // Lays out a packed blob: the raw size at 0, the blob's own total size at 4, the escape byte
    // at 8, then the tokens from kPackedHeaderSize.
    Bytes blob(qva::kPackedHeaderSize + tokens.size());
    qva::Store32(blob.data(), raw);
    qva::Store32(blob.data() + 4, uint32_t(blob.size()));
    blob[8] = escape;
    std::copy(tokens.begin(), tokens.end(), blob.begin() + qva::kPackedHeaderSize);
    return blob;
}

Bytes Literals(size_t count) {
    Bytes b(count);
    // Values stay below 200, so they never equal the 0xF0 escape used by the cases and every byte
    // decodes as a literal.
    for (size_t i = 0; i < count; ++i) b[i] = uint8_t(i * 7 % 200);
    return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Cycles the unit until exactly total bytes exist, so Repeat("ab", 5) gives "ababa".
Bytes Repeat(const std::string& unit, size_t total) {
    Bytes out;
    while (out.size() < total) out.push_back(uint8_t(unit[out.size() % unit.size()]));
    return out;
}

bool DecodeInto(const Bytes& blob, size_t outSize, Bytes& out) {
    // The output is sized to what the caller expects and Decode receives both lengths, so any
    // disagreement with the blob header can be refused.
    out.assign(outSize, 0);
    return qva::Decode(blob.data(), blob.size(), out.data(), out.size());
}

TEST(ArchiveCodec, DecodesHandMadeTokenStreams) {
    // Built once and used both as the literal run and as the expected copy source; a distance code
    // of 69999 reaches 70000 back to byte 0, which needs the three-byte form.
    const Bytes first70000 = Literals(70000);
    const struct {
        const char* what;
        uint8_t escape;
        Bytes tokens;
        Bytes expected;
    } cases[] = {
        {"escape twice is one escape byte", 0xF0, {'A', 0xF0, 0xF0, 'B'}, {'A', 0xF0, 'B'}},
        // e = 2 << 3: length 6, one distance byte 0: distance 1.
        {"X, then six more from one back", 0xF0, {'X', 0xF0, 0x10, 0x00}, Repeat("X", 7)},
        {"a code above the escape byte stands for one less", 0x05, {'X', 0x05, 0x11, 0x00}, Repeat("X", 7)},
        {"a code just above the escape byte", 0x10, {'X', 0x10, 0x11, 0x00}, Repeat("X", 7)},
        {"a code below the escape byte is itself", 0x20, {'X', 0x20, 0x10, 0x00}, Repeat("X", 7)},
        {"overlapping copy repeats a pair", 0xF0, {'a', 'b', 0xF0, 0x10, 0x01}, Repeat("ab", 8)},
        // 36 = 4 | 1 << 5: e = 4 << 3 | 4, one more byte 1.
        {"extended length 40", 0xF0, {'a', 'b', 0xF0, 0x24, 0x01, 0x01}, Repeat("ab", 42)},
        // 8191 = 31 | 255 << 5: the longest match; e = 31 << 3 | 4 = 0xFC is
        // above the escape byte, so its code is 0xFD.
        {"extended length 8195", 0xF0, {'Y', 0xF0, 0xFD, 0xFF, 0x00}, Repeat("Y", 8196)},
        // 299 = 0x012B in two bytes.
        {"two-byte distance",
         0xF0,
         Concat(Literals(300), {0xF0, 0x01, 0x2B, 0x01}),
         Concat(Literals(300), Bytes(Literals(4)))},
        // 69999 = 0x01116F in three bytes.
        {"three-byte distance",
         0xF0,
         Concat(first70000, {0xF0, 0x02, 0x6F, 0x11, 0x01}),
         Concat(first70000, Bytes(first70000.begin(), first70000.begin() + 4))},
        {"only literals", 0xF0, {'q', 'v', 'a'}, {'q', 'v', 'a'}},
        {"nothing at all", 0xF0, {}, {}},
    };
    for (const auto& c : cases) {
        Bytes out;
        // The raw size in the header is the expected length, so Decode must fill the output
        // exactly.
        EXPECT_TRUE(DecodeInto(Blob(uint32_t(c.expected.size()), c.escape, c.tokens), c.expected.size(), out))
            << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(ArchiveCodec, RefusesStreamsThatBreakAnyBound) {
    const struct {
        const char* what;
        uint32_t raw;
        Bytes tokens;
    } cases[] = {
        {"distance before the start", 7, {'X', 0xF0, 0x10, 0x01}},
        {"copy before any output", 6, {0xF0, 0x10, 0x00}},
        {"match past the output", 5, {'X', 0xF0, 0x10, 0x00}},
        {"literal past the output", 2, {'a', 'b', 'c'}},
        {"escape past the output", 1, {'a', 0xF0, 0xF0}},
        {"escape at the end", 2, {'X', 0xF0}},
        {"distance cut off", 7, {'X', 0xF0, 0x10}},
        {"two-byte distance cut off", 7, {'X', 0xF0, 0x11, 0x00}},
        {"length byte cut off", 41, {'X', 0xF0, 0x24}},
        {"a four-byte distance does not exist", 7, {'X', 0xF0, 0x13, 0x00, 0x00, 0x00, 0x00}},
        {"output left short", 8, {'X', 0xF0, 0x10, 0x00}},
    };
    for (const auto& c : cases) {
        Bytes out;
        // Each blob uses escape 0xF0 and an output exactly as long as the header's raw size, so
        // only the tokens are at fault; for example "match past the output" makes 1 + 6 = 7 bytes
        // against 5.
        EXPECT_FALSE(DecodeInto(Blob(c.raw, 0xF0, c.tokens), c.raw, out)) << c.what;
    }
    // The header must claim exactly the blob and the output.
    Bytes out;
    Bytes blob = Blob(7, 0xF0, {'X', 0xF0, 0x10, 0x00});
    // The same valid blob is refused once the output is 8 bytes against a header raw size of 7.
    EXPECT_TRUE(DecodeInto(blob, 7, out));
    EXPECT_FALSE(DecodeInto(blob, 8, out));
    // The header now claims one byte more than the blob holds.
    qva::Store32(blob.data() + 4, uint32_t(blob.size() + 1));
    EXPECT_FALSE(DecodeInto(blob, 7, out));
    // Only 5 bytes of the blob are offered, short of what its header claims.
    EXPECT_FALSE(qva::Decode(blob.data(), 5, out.data(), 7));
}

Bytes Encoded(const Bytes& in) {
    // The output is sized to EncodeBound and then shrunk to the length Encode returns.
    Bytes out(qva::EncodeBound(in.size()));
    std::vector<uint8_t> work(qva::EncodeWorkspaceSize(in.size()));
    out.resize(qva::Encode(in.data(), in.size(), out.data(), work.data()));
    return out;
}

TEST(ArchiveCodec, EncoderOutputDecodesToItsInput) {
    // A fixed seed gives the same noise on every run.
    std::mt19937 random(7);
    Bytes noise(50000);
    for (auto& b : noise) b = uint8_t(random());
    Bytes everyByte;
    for (int round = 0; round < 3; ++round) {
        // Each of the 256 values occurs three times, so whichever escape byte the encoder chooses
        // also appears in the input.
        for (int b = 0; b < 256; ++b) everyByte.push_back(uint8_t(b));
    }
    const std::string text = "The hero walks the dungeon of Vorlindo. ";
    const struct {
        const char* what;
        Bytes data;
        bool shrinks;
    } cases[] = {
        {"empty", {}, false},
        {"one byte", {0x42}, false},
        {"zeros", Bytes(300000, 0), true},
        {"text", Repeat(text, 100000), true},
        {"every byte value, so the escape byte occurs", everyByte, false},
        {"noise", noise, false},
        // The second copy lies 50000 back: three-byte distances.
        {"noise twice", Concat(noise, noise), true},
        {"escape-heavy", Repeat("\x01\x02\x01\x03", 5000), true},
    };
    for (const auto& c : cases) {
        const Bytes blob = Encoded(c.data);
        Bytes out;
        EXPECT_TRUE(DecodeInto(blob, c.data.size(), out)) << c.what;
        EXPECT_EQ(out, c.data) << c.what;
        EXPECT_LE(blob.size(), qva::EncodeBound(c.data.size())) << c.what;
        if (c.shrinks) {
            // Under 60 percent of the input: for 300000 zeros the blob must stay below 180000
            // bytes.
            EXPECT_LT(blob.size() * 5, c.data.size() * 3) << c.what;
        }
        // Two encodings with separate buffers must agree byte for byte.
        EXPECT_EQ(blob, Encoded(c.data)) << c.what << ": the same input gives the same bytes";
    }
}

// ---------------------------------------------------------------------------
// Table checks
// ---------------------------------------------------------------------------

qvarc::Node File(const std::string& name, const std::string& text) {
    qvarc::Node n;
    n.name = name;
    n.data.assign(text.begin(), text.end());
    return n;
}

// Children are taken by value and moved in; folder marks the node as a folder for the writer.
qvarc::Node Folder(const std::string& name, std::vector<qvarc::Node> children) {
    qvarc::Node n;
    n.name = name;
    n.folder = true;
    n.children = std::move(children);
    return n;
}

// An archive under the all-zero key, whose bytes are therefore plain.
Bytes PlainArchive() {
    const uint8_t zeroKey[qva::kKeySize] = {};
    qvarc::WriteOptions options;
    options.rawKey = zeroKey;
    Bytes image;
    std::string error;
    const qvarc::Node root = Folder("", {File("a.txt", std::string(4000, 'a')), File("b.bin", "bb"),
                                         Folder("sub", {File("c.txt", "ccc")})});
    // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
    // returns a value; the writer's error text is printed on failure.
    EXPECT_TRUE(qvarc::WriteArchive(root, options, image, error)) << error;
    return image;
}

// Runs the reader's checks in order: ParseHeader, then CheckHeader against the image size, and
// only then CheckArchive on the table block at tableOffset; a header failure sets its own reason.
bool Check(const Bytes& image, const char** reason, const qva::Limits& limits = {}) {
    qva::Header header;
    if (!qva::ParseHeader(image.data(), header)) {
        *reason = "header";
        return false;
    }
    qva::Tables tables;
    if (!qva::CheckHeader(header, image.size(), reason)) return false;
    return qva::CheckArchive(header, image.data() + header.tableOffset, image.size(), limits, tables, reason);
}

// Offsets of the writer's layout (breadth first, 44-byte entries).
struct Layout {
    qva::Header header;
    size_t fileTable, dirTable;
    // File entries are 44 bytes and folder records 16; for example Entry(2) + 32 is b.bin's data
    // offset field.
    size_t Entry(int i) const { return fileTable + 44 * size_t(i); }
    size_t Record(int i) const { return dirTable + 16 * size_t(i); }
};

Layout LayoutOf(const Bytes& image) {
    Layout l;
    qva::ParseHeader(image.data(), l.header);
    // Both table offsets in the header are relative to the table block, so tableOffset is added to
    // each.
    l.fileTable = l.header.tableOffset + l.header.fileTableOffset;
    l.dirTable = l.header.tableOffset + l.header.dirTableOffset;
    return l;
}

TEST(ArchiveChecks, AcceptTheWritersArchivesAndRefuseEachBrokenRange) {
    const Bytes valid = PlainArchive();
    const char* reason = nullptr;
    ASSERT_TRUE(Check(valid, &reason)) << reason;
    const Layout l = LayoutOf(valid);
    // Entries: 0 root, 1 a.txt, 2 b.bin, 3 sub, 4 sub/c.txt. Records: 0 root, 1 sub.
    const struct {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"table block past the end", 4, 0x10000},
        {"table block offset past the end", 12, 0xFFFFFF00u},
        {"file table outside the block", 16, 0x7FFFFFFF},
        {"name offset outside the name table", l.Entry(1), 0x100000},
        {"member data outside the file", l.Entry(2) + 32, 0xFFFFFF00u},
        {"stored member longer than the file", l.Entry(2) + 36, 0x1000000},
        {"packed size under its header", l.Entry(1) + 40, 5},
        {"packed data outside the file", l.Entry(1) + 40, 0x7FFFFFFF},
        {"packed member past the size cap", l.Entry(1) + 36, 0x7FFFFFFF},
        {"folder record outside the table", l.Entry(3) + 32, 0x1000},
        {"folder loops back to the root", l.Entry(3) + 32, 0},
        {"folder entries outside the table", l.Record(1) + 8, 0x10000000},
        {"folder lists itself", l.Record(1) + 12, 3 * 44},
        {"folder's own entry outside the table", l.Record(1), 0x100000},
        {"parent outside the table", l.Record(1) + 4, 0x100000},
    };
    for (const auto& c : cases) {
        Bytes broken = valid;
        // Each case overwrites one 32-bit field of the valid image; reason is reset first, so a
        // non-null reason shows this refusal set it.
        qva::Store32(broken.data() + c.at, c.value);
        reason = nullptr;
        EXPECT_FALSE(Check(broken, &reason)) << c.what;
        EXPECT_NE(reason, nullptr) << c.what;
    }
    // A name without its ending zero: a.txt's entry follows the root's
    // empty one (12 bytes) and holds two units.
    Bytes broken = valid;
    // 12 skips the root's one-unit empty entry (4 + 4 + 4), 4 skips a.txt's count and sum, and 7
    // is the last byte of its 8-byte upper-case form.
    broken[l.header.tableOffset + 12 + 4 + 7] = 'X';
    EXPECT_FALSE(Check(broken, &reason));
    // Limits are settings: a smaller cap refuses the packed 4000-byte member.
    qva::Limits small;
    // One byte under a.txt's 4000 raw bytes.
    small.maxMemberSize = 3999;
    EXPECT_FALSE(Check(valid, &reason, small));
    small = {};
    // a.txt's 4000 repeated bytes pack into far fewer, so a ratio cap of 2 refuses it.
    small.maxRatio = 2;
    EXPECT_FALSE(Check(valid, &reason, small));
}

TEST(ArchiveChecks, RefuseNewerVersionsAndOtherMagic) {
    Bytes image = PlainArchive();
    qva::Header header;
    EXPECT_TRUE(qva::ParseHeader(image.data(), header));
    // The 16-bit version field at offset 2 is raised to 4 and refused; it is then put back to 3,
    // so the later failure comes from the changed magic byte alone.
    qva::Store16(image.data() + 2, 4);
    EXPECT_FALSE(qva::ParseHeader(image.data(), header));
    qva::Store16(image.data() + 2, 3);
    image[1] = 'W';
    EXPECT_FALSE(qva::ParseHeader(image.data(), header));
}

}  // namespace
