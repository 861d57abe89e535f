// TGA decoder: every pixel size and image type in all four orientations, the
// colour map, run-length packets across rows, the footer, and a table of
// damaged and foreign files.
#include <functional>
#include <string>
#include <vector>

#include "decode_test_support.h"

namespace {

using namespace decodetest;

// Describes one TGA file for Build. The defaults give a 5 x 3, 32-bit, uncompressed true-colour
// picture stored top row first, which DamagedAndForeignFiles uses as its good file.
struct TgaFile {
    int type = 2;
    int width = 5, height = 3;
    int bits = 32;           // pixel size: of the map entries for mapped types
    int descriptor = 0x20;   // bit 5: top row first, bit 4: right to left
    int xOrigin = 0, yOrigin = 0;
    Bytes id;
    // Index of the first colour map entry, written to the header. Stored indexes count from the
    // start of the map, so the tests add this to each index: with mapFirst 2, index 0 becomes 2.
    int mapFirst = 0;
    std::vector<uint32_t> map; // entries as pixel values of `bits`
    Bytes data;              // pixel data as stored
    // Appends a 26-byte footer: two zero 32-bit offsets, the 17-character signature and a closing
    // zero byte.
    bool footer = false;
};

// Writes the 18-byte header little-endian, then the id, the map entries and the pixel data as
// given, with no checks, so tests can build damaged files. Mapped types 1 and 9 always get an
// 8-bit pixel size, and their map entry size is f.bits.
Bytes Build(const TgaFile& f) {
    const bool mapped = f.type == 1 || f.type == 9;
    Bytes out;
    Put8(out, uint32_t(f.id.size()));
    // Unmapped types that carry entries also get map type 1, so such a file has a map the decoder
    // must step over.
    Put8(out, mapped || !f.map.empty() ? 1 : 0);
    Put8(out, f.type);
    Put16(out, f.mapFirst);
    Put16(out, uint32_t(f.map.size()));
    Put8(out, f.map.empty() && !mapped ? 0 : f.bits);
    Put16(out, f.xOrigin);
    Put16(out, f.yOrigin);
    Put16(out, f.width);
    Put16(out, f.height);
    Put8(out, mapped ? 8 : f.bits);
    Put8(out, f.descriptor);
    out.insert(out.end(), f.id.begin(), f.id.end());
    for (uint32_t e : f.map) {
        // Each entry takes bits / 8 bytes, lowest first; any higher bits are dropped.
        for (int i = 0; i < f.bits / 8; ++i) Put8(out, e >> (8 * i));
    }
    out.insert(out.end(), f.data.begin(), f.data.end());
    if (f.footer) {
        Put32(out, 0);
        Put32(out, 0);
        PutText(out, "TRUEVISION-XFILE.");
        Put8(out, 0);
    }
    return out;
}

// Writes the low `bytes` bytes of v, lowest first; 0xFFFFFFFF with 2 gives FF FF.
void PutPixel(Bytes& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) Put8(out, v >> (8 * i));
}

// The picture's pixels (top row first, left to right) in the descriptor's order.
std::vector<uint32_t> StoredOrder(const std::vector<std::vector<uint32_t>>& rows, int descriptor) {
    // Example with 3 rows: descriptor 0x00 emits rows 2, 1, 0, each left to right; 0x10 also
    // reverses each row; 0x30 keeps rows 0, 1, 2 but reverses each.
    std::vector<uint32_t> out;
    const int height = int(rows.size()), width = int(rows[0].size());
    for (int n = 0; n < height; ++n) {
        const auto& row = rows[descriptor & 0x20 ? n : height - 1 - n];
        for (int m = 0; m < width; ++m) out.push_back(row[descriptor & 0x10 ? width - 1 - m : m]);
    }
    return out;
}

// Run packets for two or more equal pixels, raw packets of at most three
// pixels between them; packets run on across rows.
Bytes RunLength(const std::vector<uint32_t>& pixels, int bytes) {
    Bytes out;
    size_t i = 0;
    while (i < pixels.size()) {
        size_t run = 1;
        while (i + run < pixels.size() && pixels[i + run] == pixels[i] && run < 128) ++run;
        // A run is capped at 128 because its count is stored as run - 1 in the low 7 bits of the
        // header.
        if (run >= 2) {
            Put8(out, uint32_t(0x80 | (run - 1)));
            PutPixel(out, pixels[i], bytes);
            i += run;
            continue;
        }
        // A raw packet grows while the pixel after the next one differs from it, so it stops
        // before any pair that could start a run: A B C C gives raw 01 A B, then run 81 C.
        size_t n = 1;
        while (i + n < pixels.size() && n < 3 && (i + n + 1 >= pixels.size() || pixels[i + n + 1] != pixels[i + n])) ++n;
        Put8(out, uint32_t(n - 1));
        for (size_t k = 0; k < n; ++k) PutPixel(out, pixels[i + k], bytes);
        i += n;
    }
    return out;
}

class TgaDecodeTest : public DecodeTest {};

// Whatever the descriptor, Raw must read the picture top row first and left to right, so the
// decoder has to undo the stored order. Mapped types must come out expanded to the map's entry
// size, with bitDepth and pitch following k.bits.
TEST_F(TgaDecodeTest, EveryTypeGivesTheSamePictureInAllFourOrientations) {
    const int width = 5, height = 3;
    const struct {
        const char* name;
        int type;
        int bits;
    } kinds[] = {
        {"true colour, 16 bits", 2, 16},  {"true colour, 24 bits", 2, 24},  {"true colour, 32 bits", 2, 32},
        {"run-length, 16 bits", 10, 16},  {"run-length, 24 bits", 10, 24},  {"run-length, 32 bits", 10, 32},
        {"colour-mapped, 24 bits", 1, 24}, {"colour-mapped, 32 bits", 1, 32}, {"run-length mapped, 16 bits", 9, 16},
    };
    for (const auto& k : kinds) {
        const bool mapped = k.type == 1 || k.type == 9;
        const int bytes = k.bits / 8;
        // Every row starts and ends with colour 6, so in every orientation a
        // run crosses from one row into the next.
        std::vector<std::vector<uint32_t>> indexes(height, std::vector<uint32_t>(width));
        // Rows come out as 6 0 1 1 6, 6 1 2 2 6 and 6 2 3 3 6, so the 1 1, 2 2 and 3 3 pairs also
        // give runs inside rows.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) indexes[y][x] = x == 0 || x == width - 1 ? 6 : uint32_t(x / 2 + y) % 6;
        }
        std::vector<uint32_t> map;
        for (int i = 0; i < 7; ++i) {
            // Seven made-up colours, one for each index 0 to 6. They are masked to 15 bits for
            // 16-bit entries, the bits the 16-bit masks below cover, and to 24 bits for 24-bit
            // ones.
            const uint32_t v = uint32_t(i * 0x9E3779B1u) ^ 0x5A3C96E1u;
            map.push_back(k.bits == 16 ? v & 0x7FFF : k.bits == 24 ? v & 0xFFFFFF : v);
        }
        // Holds the expected pixel values; mapped files store the indexes instead.
        std::vector<std::vector<uint32_t>> picture = indexes;
        for (auto& row : picture) {
            for (auto& v : row) v = map[v];
        }
        for (const int descriptor : {0x00, 0x10, 0x20, 0x30}) {
            SCOPED_TRACE(std::string(k.name) + ", descriptor " + std::to_string(descriptor));
            TgaFile f;
            f.type = k.type;
            f.bits = k.bits;
            f.descriptor = descriptor;
            f.id = {'i', 'd'};
            const std::vector<uint32_t> stored = StoredOrder(mapped ? indexes : picture, descriptor);
            // Mapped files store one-byte indexes, unmapped ones the full pixel.
            const int fileBytes = mapped ? 1 : bytes;
            // A mapped file's map starts at entry 2, so its indexes are 2 higher.
            std::vector<uint32_t> values = stored;
            if (mapped) {
                f.mapFirst = 2;
                f.map = map;
                for (auto& v : values) v += 2;
            }
            // Types 9 and 10 are the run-length variants.
            if (k.type >= 9) {
                f.data = RunLength(values, fileBytes);
            } else {
                for (uint32_t v : values) PutPixel(f.data, v, fileBytes);
            }
            Decoded d(qv::DecodeTga, Build(f));
            ASSERT_EQ(d.result, 0);
            ASSERT_EQ(d.image.width, width);
            ASSERT_EQ(d.image.height, height);
            EXPECT_EQ(d.image.color.bitDepth, k.bits);
            EXPECT_EQ(d.image.pitch, uint32_t(width * bytes));
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) EXPECT_EQ(Raw(d.image, x, y), picture[y][x]) << x << "," << y;
            }
        }
    }
}

// Uses a 1 x 1 all-ones pixel and checks only the reported masks: 5-5-5 with no alpha at 16 bits,
// 8-8-8 at 24 bits, and a top-byte alpha only at 32 bits.
TEST_F(TgaDecodeTest, FormatsFollowThePixelSize) {
    const struct {
        int bits;
        uint32_t red, green, blue, alpha;
    } formats[] = {
        {16, 0x7C00, 0x03E0, 0x001F, 0},
        {24, 0xFF0000, 0x00FF00, 0x0000FF, 0},
        {32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000},
    };
    for (const auto& f : formats) {
        TgaFile file;
        file.width = file.height = 1;
        file.bits = f.bits;
        PutPixel(file.data, 0xFFFFFFFF, f.bits / 8);
        Decoded d(qv::DecodeTga, Build(file));
        ASSERT_EQ(d.result, 0);
        EXPECT_EQ(d.image.color.redMask, f.red);
        EXPECT_EQ(d.image.color.greenMask, f.green);
        EXPECT_EQ(d.image.color.blueMask, f.blue);
        EXPECT_EQ(d.image.color.alphaMask, f.alpha);
    }
}

TEST_F(TgaDecodeTest, RunLengthDataStopsAtTheFooter) {
    // A picture whose last packet is missing: without the footer check the
    // footer's first bytes would be taken for one more packet.
    TgaFile f;
    // A 2 x 1 picture at the default 32 bits. The 0x80 run header covers one four-byte pixel, so
    // the second pixel would come from the footer's zero offsets if the decoder read on.
    f.type = 10;
    f.width = 2;
    f.height = 1;
    f.data = {0x80, 1, 2, 3, 4};  // one pixel of two
    f.footer = true;
    ExpectRejected(qv::DecodeTga, Build(f), "TGA: run-length data is truncated", "cut before the footer");

    // 0x81 repeats the pixel twice, so both pixels exist and the footer must be left alone. Pixel
    // (1, 0) is the repeated bytes read little-endian.
    f.data = {0x81, 1, 2, 3, 4};
    Decoded d(qv::DecodeTga, Build(f));
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(Raw(d.image, 1, 0), 0x04030201u);
}

TEST_F(TgaDecodeTest, DamagedAndForeignFiles) {
    TgaFile good;
    good.data = Bytes(5 * 3 * 4, 0x40);
    // Confirms the base file decodes, so each changed copy fails only through its change. The
    // temporary Decoded releases its image at the end of the statement.
    ASSERT_EQ(Decoded(qv::DecodeTga, Build(good)).result, 0);
    const auto with = [&](const std::function<void(TgaFile&)>& change) {
        TgaFile f = good;
        change(f);
        return Build(f);
    };
    // Builds a 2 x 2 colour-mapped file with `entries` 24-bit entries starting at `first`; data
    // holds the four indexes.
    const auto mapped = [&](int type, Bytes data, int first = 0, int entries = 4) {
        TgaFile f;
        f.type = type;
        f.width = 2;
        f.height = 2;
        f.bits = 24;
        f.mapFirst = first;
        f.map.assign(entries, 0x123456);
        f.data = std::move(data);
        return Build(f);
    };
    // Builds a 2 x 2, 16-bit run-length file: four pixels of two bytes each. Cases overrun it with
    // a 5-pixel run, or with 1 + 4 pixels, or stop short by a byte or a pixel.
    const auto rle = [&](Bytes data) {
        TgaFile f;
        f.type = 10;
        f.width = 2;
        f.height = 2;
        f.bits = 16;
        f.data = std::move(data);
        return Build(f);
    };
    // Starts with the DDS signature and is exactly 18 bytes, so it is turned away for its
    // contents, not for being shorter than a header.
    Bytes ddsLike = {'D', 'D', 'S', ' ', 124, 0, 0, 0, 7, 16, 8, 0, 4, 0, 0, 0, 4, 0};
    Bytes wideIndexes = mapped(1, Bytes(8, 0));
    // Byte 16 is the pixel size; setting it to 16 makes the indexes two bytes wide.
    wideIndexes[16] = 16;
    // With no pixel data, the file ends with the map, so dropping its last byte cuts the map
    // short.
    Bytes mapCut = mapped(1, {}, 0, 4);
    mapCut.pop_back();

    const struct {
        const char* name;
        Bytes bytes;
        std::string line;
    } cases[] = {
        // Not a TGA we read: quiet, so that other files pass through.
        {"header cut short", Bytes(10, 0), ""},
        {"a DDS file", ddsLike, ""},
        {"no image", with([](TgaFile& f) { f.type = 0; }), ""},
        {"grey", with([](TgaFile& f) { f.type = 3; }), ""},
        {"type 11", with([](TgaFile& f) { f.type = 11; }), ""},
        {"15 bits", with([](TgaFile& f) { f.bits = 15; }), ""},
        {"8-bit true colour", with([](TgaFile& f) { f.bits = 8; }), ""},
        // Ours, but unreadable.
        {"x origin", with([](TgaFile& f) { f.xOrigin = 1; }), "TGA: an origin other than (0, 0) is not supported"},
        {"y origin", with([](TgaFile& f) { f.yOrigin = 3; }), "TGA: an origin other than (0, 0) is not supported"},
        {"wider than 8192", with([](TgaFile& f) { f.width = 8193; }), "TGA: image size 8193 x 3 is outside 1 to 8192"},
        {"zero height", with([](TgaFile& f) { f.height = 0; }), "TGA: image size 5 x 0 is outside 1 to 8192"},
        {"16-bit indexes", wideIndexes, "TGA: colour-mapped images with 16-bit indexes are not supported"},
        {"map past 256 entries", mapped(1, Bytes(4, 0), 250, 7), "TGA: colour map of entries 250 to 256 runs past 256"},
        {"map cut short", mapCut, "TGA: the file ends inside its header or colour map"},
        {"index past the map", mapped(1, {0, 1, 2, 4}), "TGA: pixel uses colour map entry 4; the map holds 4 entries from 0"},
        {"run-length index past the map", mapped(9, {0x83, 9}), "TGA: pixel uses colour map entry 9; the map holds 4 entries from 0"},
        {"raw pixels cut short", with([](TgaFile& f) { f.data.pop_back(); }), "TGA: pixel data is truncated (59 of 60 bytes)"},
        {"run past the image", rle({0x84, 1, 2}), "TGA: run-length packet goes past the image"},
        {"raw packet past the image", rle({0x80, 1, 2, 0x03, 1, 2, 3, 4, 5, 6, 7, 8}), "TGA: run-length packet goes past the image"},
        {"run-length cut inside a packet", rle({0x80, 1, 2, 0x02, 1, 2, 3}), "TGA: run-length data is truncated"},
        {"run-length cut inside a run", rle({0x80, 1}), "TGA: run-length data is truncated"},
        {"run-length with no data", rle({}), "TGA: run-length data is truncated"},
    };
    // Each case must fail, leave the image zeroed and log exactly its line, or nothing for files
    // that are not TGA. TearDown then checks that no allocation was left behind.
    for (const auto& c : cases) ExpectRejected(qv::DecodeTga, c.bytes, c.line, c.name);
}

}  // namespace
