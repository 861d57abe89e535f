// The glyph cache over synthetic glyphs: cell contents bit for bit for every
// font type and edge size, glyph codes from text, round-robin replacement,
// spaces, clipping, and the drawing surface.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QvLib.h"
#include "engine_fixture.h"
#include "fake_glyph_source.h"
#include "font/font_record.h"
#include "render/mem_image.h"

namespace {

using qv::FontRecord;
using qv::GlyphCacheEntry;
using qvtest::FakeGlyphSource;
using Rows = std::vector<std::string>;
using Bytes = std::vector<std::vector<int>>;

// Each test runs a headless engine whose glyphs all come from the fake source `glyphs`. The fake
// records every render request in `glyphs.renders`, so tests can count how often the cache fetched
// a glyph.
class GlyphCacheTest : public qvtest::HeadlessEngineTest {
protected:
    // The fake glyphs are installed before the engine starts. If the engine fails to start, the
    // test stops here through ASSERT_EQ.
    void SetUp() override {
        HeadlessEngineTest::SetUp();
        qvtest::InstallFakeGlyphs(glyphs);
        ASSERT_EQ(InitEngine(), 0);
    }
    // Teardown runs in the reverse order of SetUp: the engine ends first, and only then is the
    // installed platform cleared.
    void TearDown() override {
        EndEngine();
        qv::InstallPlatform(nullptr);
    }

    // A size-16 font of the fake face: cells of 24 × 24 up to edge size 3.
    FontRecord& MakeFont(int type, int edge = -1, int cells = 0) {
        // The cell count is set before the font is created, and later tests read it back through
        // f.cellCount. Passing 0 leaves the choice to the engine.
        SetFontCacheCharNum(cells);
        // The handle is kept in `font` so that DeleteFontToHandle and SplitTextToGlyphCodes can
        // reach the same font. The returned record is only used while this handle lives.
        font = CreateFontToHandle("FakeSans", 16, -1, type, -1, edge, 0, -1, -1);
        FontRecord* record = qv::GetFontRecord(font);
        // EXPECT_NE is used instead of ASSERT_NE because ASSERT_* macros only compile in functions
        // that return void.
        EXPECT_NE(record, nullptr);
        return *record;
    }
    // Fetches the entry for a code through GlyphEntry, which renders the glyph if needed. A null
    // result is reported together with the code, and a static empty entry is returned instead, so
    // callers can still read its fields.
    const GlyphCacheEntry& Entry(FontRecord& f, uint16_t code) {
        const GlyphCacheEntry* entry = qv::GlyphEntry(&f, code);
        EXPECT_NE(entry, nullptr) << code;
        static const GlyphCacheEntry none{};
        return entry ? *entry : none;
    }
    // Gives the slot index of an entry in f.entries by pointer difference. The tests use it to see
    // which slot the round-robin handed a code.
    static int EntryIndex(const FontRecord& f, const GlyphCacheEntry& e) { return int(&e - f.entries); }

    // A cell of an edged one-byte font: '.' empty, '#' body, 'e' edge.
    static Rows EdgeCell(const FontRecord& f, const GlyphCacheEntry& e, int side) {
        // Cells start as '?', and any byte other than 0, 1 or 2 also maps to '?'. No expected row
        // contains '?', so a stray value always fails the comparison.
        Rows rows(side, std::string(side, '?'));
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const uint8_t v = qv::GlyphCellRow(&f, &e, y)[x];
                rows[y][x] = v == 0 ? '.' : v == 1 ? '#' : v == 2 ? 'e' : '?';
            }
        }
        return rows;
    }
    // Here `width` counts bytes, not pixels. For a 1-bit font, 3 bytes cover 24 pixels.
    static Bytes CellBytes(const FontRecord& f, const GlyphCacheEntry& e, int width, int height) {
        Bytes rows(height, std::vector<int>(width));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) rows[y][x] = qv::GlyphCellRow(&f, &e, y)[x];
        }
        return rows;
    }
    // Non-zero bytes of the cell outside its top-left width × height.
    static int InkOutside(const FontRecord& f, const GlyphCacheEntry& e, int width, int height) {
        int ink = 0;
        // Rows run up to cellWidth because cells are square. Columns cover all cachePitch bytes,
        // the whole stored row.
        for (int y = 0; y < f.cellWidth; ++y) {
            for (int x = 0; x < f.cachePitch; ++x) {
                // In a 1-bit cell, byte x holds pixels 8x to 8x+7, so the byte counts as inside
                // while 8x < width. For width 10, bytes 0 and 1 are inside. With one byte per
                // pixel, byte x is simply pixel x.
                const bool inside = y < height && (f.cacheBitsPerPixel == 1 ? x * 8 < width : x < width);
                ink += !inside && qv::GlyphCellRow(&f, &e, y)[x] != 0;
            }
        }
        return ink;
    }
    // Registers a shape for a code with the fake. By default the origin is at x 0, the top is 1
    // above the baseline, and the advance is 3. In the rows, '.' is no ink and '#' is full ink.
    void Glyph(uint32_t code, Rows rows, int originX = 0, int originTop = 1, int advance = 3) {
        FakeGlyphSource::Shape shape;
        shape.originX = originX;
        shape.originTop = originTop;
        shape.advance = advance;
        shape.rows = std::move(rows);
        glyphs.SetGlyph(code, shape);
    }

    // The one fake source for the fixture. Codes that were never given a shape come back as the
    // fake's default glyph.
    FakeGlyphSource glyphs;
    // Handle of the font made most recently; it stays -1 until MakeFont runs.
    int font = -1;
};

// One pixel with edge size n becomes a square of side 2n+1. The table gives the edge shape for
// each size: size 3, for example, leaves the tips of the diamond thin, while size 5 fills the
// whole square.
TEST_F(GlyphCacheTest, EdgeOfOnePixelFollowsThePatternOfItsSize) {
    struct Case {
        int edge;
        Rows cell;
    };
    const Case cases[] = {
        {1, {".e.", "e#e", ".e."}},
        {2, {".eee.", "eeeee", "ee#ee", "eeeee", ".eee."}},
        {3, {"...e...", ".eeeee.", ".eeeee.", "eee#eee", ".eeeee.", ".eeeee.", "...e..."}},
        {4, {"..eeeee..", ".eeeeeee.", "eeeeeeeee", "eeeeeeeee", "eeee#eeee", "eeeeeeeee", "eeeeeeeee",
             ".eeeeeee.", "..eeeee.."}},
        {5, {"eeeeeeeeeee", "eeeeeeeeeee", "eeeeeeeeeee", "eeeeeeeeeee", "eeeeeeeeeee", "eeeee#eeeee",
             "eeeeeeeeeee", "eeeeeeeeeee", "eeeeeeeeeee", "eeeeeeeeeee", "eeeeeeeeeee"}},
    };
    // Registered once before the loop, because each round's new font reads the same fake shape.
    Glyph('A', {"#"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        FontRecord& f = MakeFont(FontTypeEdge, c.edge);
        const GlyphCacheEntry& e = Entry(f, 'A');
        // The edge is added on both sides of the single pixel, so edge 2 gives a side of 2·2+1 =
        // 5.
        const int side = 2 * c.edge + 1;
        // Everything outside the top-left side × side square must stay empty, so the whole cell is
        // compared, not just the glyph box.
        Rows expected(f.cellWidth, std::string(f.cellWidth, '.'));
        for (int y = 0; y < side; ++y) expected[y].replace(0, side, c.cell[y]);
        EXPECT_EQ(EdgeCell(f, e, f.cellWidth), expected);
        EXPECT_EQ(e.width, side);
        EXPECT_EQ(e.height, side);
        // The advance also grows by the edge on both sides: for edge 2 it is 3 + 4 = 7.
        EXPECT_EQ(e.advance, 3 + 2 * c.edge);
        // The font is deleted every round so the next MakeFont starts with a fresh record.
        DeleteFontToHandle(font);
    }
}

// In an edged antialiased cell, the high nibble is the edge level and the low nibble is the body
// level. At edge 1 the pixel under the body gets no edge level (0x0F). At edges 2 and 4 that pixel
// is edged as well (0xFF).
TEST_F(GlyphCacheTest, OwnCoverageEdgesThePixelOnlyForEdgeSizesAboveOne) {
    Glyph('A', {"#"});
    for (const auto& [edge, centre] : {std::pair{1, 0x0F}, std::pair{2, 0xFF}, std::pair{4, 0xFF}}) {
        SCOPED_TRACE(edge);
        FontRecord& f = MakeFont(FontTypeAntialiasingEdge, edge);
        // The glyph's single pixel sits at (edge, edge), because the edge pads every side of the
        // box by `edge` pixels.
        EXPECT_EQ(qv::GlyphCellRow(&f, &Entry(f, 'A'), edge)[edge], centre);
        DeleteFontToHandle(font);
    }
}

// Mono rows are packed most significant bit first and copied only up to the glyph width. The row
// "#.##....." packs to 1011 0000 = 0xB0. Pixel 9 is bit 0x40 of byte 1, and that byte's other bits
// stay zero.
TEST_F(GlyphCacheTest, MonoGlyphBitsAreCopiedByWidthNotPitch) {
    FontRecord& f = MakeFont(FontTypeNormal);
    Glyph('A', {"#.##.....#", "..........", ".........#"});
    const GlyphCacheEntry& e = Entry(f, 'A');
    // A pitch of 3 bytes holds 24 pixels, one row of the size-16 cell.
    ASSERT_EQ(f.cachePitch, 3);
    EXPECT_EQ(CellBytes(f, e, 3, 3), (Bytes{{0xB0, 0x40, 0}, {0, 0, 0}, {0, 0x40, 0}}));
    EXPECT_EQ(InkOutside(f, e, 10, 3), 0);
    // A normal font asks the source for 1-bit glyphs.
    EXPECT_EQ(glyphs.renders.back().depth, qv::GlyphDepth::kMono);
}

// Each pixel stores its coverage minus one, clamped at 0. A pixel of coverage '8' stores 7, and a
// pixel of coverage '1' stores 0, the same as no ink.
TEST_F(GlyphCacheTest, AntialiasedCellsStoreCoverageMinusOne) {
    FontRecord& f = MakeFont(FontTypeAntialiasing);
    Glyph('A', {"1#8g", "..2."});
    const GlyphCacheEntry& e = Entry(f, 'A');
    EXPECT_EQ(CellBytes(f, e, 4, 2), (Bytes{{0, 15, 7, 15}, {0, 0, 1, 0}}));
    EXPECT_EQ(InkOutside(f, e, 4, 2), 0);
    // Antialiased fonts ask the source for 17-level gray glyphs.
    EXPECT_EQ(glyphs.renders.back().depth, qv::GlyphDepth::kGray17);
}

// Body pixels store 1 and edge pixels store 2. At edge size 1 the diagonal corners stay empty, and
// the gap between the two body pixels becomes edge.
TEST_F(GlyphCacheTest, EdgedMonoCellsHoldBodyOneAndEdgeTwo) {
    FontRecord& f = MakeFont(FontTypeEdge, 1);
    Glyph('A', {"#.#"});
    const GlyphCacheEntry& e = Entry(f, 'A');
    Rows expected(f.cellWidth, std::string(f.cellWidth, '.'));
    // A 3-pixel glyph plus one edge pixel on each side makes 5 columns.
    expected[0].replace(0, 5, ".e.e.");
    expected[1].replace(0, 5, "e#e#e");
    expected[2].replace(0, 5, ".e.e.");
    EXPECT_EQ(EdgeCell(f, e, f.cellWidth), expected);
}

TEST_F(GlyphCacheTest, EdgedAntialiasedCellsTakeTheHighestNeighbourAsEdgeLevel) {
    FontRecord& f = MakeFont(FontTypeAntialiasingEdge, 1);
    Glyph('A', {"#81"});
    const GlyphCacheEntry& e = Entry(f, 'A');
    // Body levels 15, 7 and 0 (coverage 1 is invisible and edges nothing);
    // the middle pixel's edge is its left neighbour's 15, not its own 7.
    EXPECT_EQ(CellBytes(f, e, 5, 3), (Bytes{{0x00, 0xF0, 0x70, 0x00, 0x00},
                                            {0xF0, 0x7F, 0xF7, 0x70, 0x00},
                                            {0x00, 0xF0, 0x70, 0x00, 0x00}}));
    // Nothing is written past the 5 × 3 box of glyph plus edge.
    EXPECT_EQ(InkOutside(f, e, 5, 3), 0);
}

// offsetX is the source's originX, and offsetY is the ascent minus originTop, with or without an
// edge. Only advance, width and height grow by 2·edge. For type 3 with edge 2 they become 9+4 =
// 13, 3+4 = 7 and 4+4 = 8.
TEST_F(GlyphCacheTest, EntryKeepsOffsetsAdvanceAndBoxWithTheEdgeAdded) {
    struct Case {
        int type, edge;
        int advance, width, height;
    };
    const Case cases[] = {{0, -1, 9, 3, 4}, {2, -1, 9, 3, 4}, {1, 1, 11, 5, 6}, {3, 2, 13, 7, 8}};
    Glyph('B', {"###", "###", "###", "###"}, 2, 5, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        FontRecord& f = MakeFont(c.type, c.edge);
        const GlyphCacheEntry& e = Entry(f, 'B');
        EXPECT_EQ(e.offsetX, 2);
        EXPECT_EQ(e.offsetY, 12 - 5);  // the fake's ascent at 16 is 12
        EXPECT_EQ(e.advance, c.advance);
        EXPECT_EQ(e.width, c.width);
        EXPECT_EQ(e.height, c.height);
        DeleteFontToHandle(font);
    }
}

// After all 2024 cells are filled, nextEntry wraps to 0. The next new code takes entry 0, and the
// evicted code's entryOfCode drops to 0. The new code maps to 1, so entryOfCode stores the slot
// index plus one, with 0 meaning "not cached".
TEST_F(GlyphCacheTest, CodeAfterTheLastCellReusesCellZeroAndClearsItsOldCode) {
    FontRecord& f = MakeFont(FontTypeNormal, -1, 2024);
    ASSERT_EQ(f.cellCount, 2024);
    for (int i = 0; i < 2024; ++i) Entry(f, uint16_t(0x100 + i));
    EXPECT_EQ(f.nextEntry, 0);
    const GlyphCacheEntry& last = Entry(f, 0x100 + 2024);
    EXPECT_EQ(EntryIndex(f, last), 0);
    EXPECT_EQ(last.cell, 0);
    EXPECT_EQ(f.entryOfCode[0x100], 0);
    EXPECT_EQ(f.entryOfCode[0x100 + 2024], 1);
    EXPECT_EQ(f.nextEntry, 1);
    // Looking up 0x101 again must not render anything, because it is still cached in entry 1.
    const size_t renders = glyphs.renders.size();
    EXPECT_EQ(EntryIndex(f, Entry(f, 0x101)), 1);
    EXPECT_EQ(glyphs.renders.size(), renders);
}

// With 20 cells, splitting 30 characters renders only the first 20 ('A' to 'T' in entries 0 to
// 19). Each later lookup fetches one more glyph and evicts the oldest. 'U' to 'd' take entries 0
// to 9, so 'A' is gone and 'd' is stored as 9+1 = 10.
TEST_F(GlyphCacheTest, SmallCacheFetchesOneBatchThenTheRestOneByOne) {
    FontRecord& f = MakeFont(FontTypeNormal, -1, 20);
    const char text[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
    uint32_t codes[30];
    int count = 0;
    // The return value and the count out-parameter both give the number of codes written.
    ASSERT_EQ(qv::SplitTextToGlyphCodes(codes, text, font, -1, &count), 30);
    EXPECT_EQ(count, 30);
    EXPECT_EQ(glyphs.renders.size(), 20u);
    // Drawing walks the string and finds every character, evicting the oldest.
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(codes[i], uint32_t(text[i]));
        const GlyphCacheEntry& e = Entry(f, uint16_t(codes[i]));
        EXPECT_EQ(e.code, codes[i]);
        // Glyphs without a registered shape come from the fake's default, which is 5 wide.
        EXPECT_EQ(e.width, 5);
    }
    EXPECT_EQ(glyphs.renders.size(), 30u);
    EXPECT_EQ(f.entryOfCode['A'], 0);
    EXPECT_EQ(f.entryOfCode['d'], 10);
}

// Splitting "AAB" renders 'A' once per occurrence, into entries 0 and 1. entryOfCode keeps the
// newer copy (1+1 = 2), and 'B' takes entry 2. The next 18 codes fill entries 3 to 19 with 'C' to
// 'S', then wrap so that 'T' takes entry 0.
TEST_F(GlyphCacheTest, RepeatedNewCodeIsFetchedPerOccurrenceAndEvictionKeepsTheNewerEntry) {
    FontRecord& f = MakeFont(FontTypeNormal, -1, 20);
    ASSERT_EQ(qv::SplitTextToGlyphCodes(nullptr, "AAB", font, -1, nullptr), 3);
    EXPECT_EQ(glyphs.RenderCount('A'), 2);
    EXPECT_EQ(f.entryOfCode['A'], 2);
    ASSERT_EQ(qv::SplitTextToGlyphCodes(nullptr, "CDEFGHIJKLMNOPQRST", font, -1, nullptr), 18);
    // 'T' took entry 0, which still held the first copy of 'A'.
    EXPECT_EQ(f.entryOfCode['T'], 1);
    // Entry 1 still holds the newer 'A', so looking up 'A' does not render again.
    EXPECT_EQ(EntryIndex(f, Entry(f, 'A')), 1);
    EXPECT_EQ(glyphs.RenderCount('A'), 2);
}

// Both space codes get a 3 × 3 box of ink from the source; the third argument of Box is the
// advance (4 and 9). In the cache, the width and height are 0, or twice the edge for edged fonts
// (1→2, 2→4). The advance grows by 2·edge: 4+2 = 6 and 9+4 = 13.
TEST_F(GlyphCacheTest, SpacesKeepTheirAdvanceAndDrawNothing) {
    struct Case {
        int type, edge;
        const char* text;
        int advance, size;
    };
    const Case cases[] = {
        {0, -1, " ", 4, 0}, {2, -1, "　", 9, 0}, {1, 1, " ", 6, 2}, {3, 2, "　", 13, 4},
    };
    // Even ink the source would give a space stays out of the cell.
    glyphs.SetGlyph(0x20, FakeGlyphSource::Box(3, 3, 4));
    glyphs.SetGlyph(0x8140, FakeGlyphSource::Box(3, 3, 9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FontRecord& f = MakeFont(c.type, c.edge);
        uint32_t code = 0;
        ASSERT_EQ(qv::SplitTextToGlyphCodes(&code, c.text, font, -1, nullptr), 1);
        const GlyphCacheEntry& e = Entry(f, uint16_t(code));
        // `used` is 1 once the entry has been filled, even though there is nothing to draw.
        EXPECT_EQ(e.used, 1);
        EXPECT_EQ(e.advance, c.advance);
        EXPECT_EQ(e.width, c.size);
        EXPECT_EQ(e.height, c.size);
        EXPECT_EQ(InkOutside(f, e, 0, 0), 0);
        DeleteFontToHandle(font);
    }
}

// A lead byte and the byte after it form one code, stored with the lead byte in the low half
// (0xA082). The source, however, is asked for it with the lead byte in the high half (0x82A0). A
// lead byte at the end pairs with the terminating zero. A byte limit that cuts through a pair
// still yields the whole pair. Character set 1 keeps 0xB1 as a single byte, while set 2 pairs it.
TEST_F(GlyphCacheTest, TextSplitsIntoCodesWithLeadBytesPairedEvenWithTheEnd) {
    struct Case {
        const char* text;
        int maxBytes;
        int charSet;
        std::vector<uint32_t> codes;
        uint32_t lastAsked;
    };
    const Case cases[] = {
        {"A\x82\xA0", -1, 1, {0x41, 0xA082}, 0x82A0},
        {"A\x82", -1, 1, {0x41, 0x82}, 0x8200},          // the terminating zero pairs
        {"A\x82\xA0" "B", 2, 1, {0x41, 0xA082}, 0x82A0},  // the pair crosses the cut
        {"AB", 1, 1, {0x41}, 0x41},
        {"\xB1\xA1", -1, 1, {0xB1, 0xA1}, 0xA1},          // half-width kana
        {"\xB1\xA1", -1, 2, {0xA1B1}, 0xB1A1},            // a Hangul pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " " << c.maxBytes << " " << c.charSet);
        // The font is created directly because each case needs its own character set, which
        // MakeFont always passes as -1.
        font = CreateFontToHandle("FakeSans", 16, -1, 0, c.charSet, -1, 0, -1, -1);
        uint32_t codes[4] = {};
        int count = -1;
        ASSERT_EQ(qv::SplitTextToGlyphCodes(codes, c.text, font, c.maxBytes, &count), int(c.codes.size()));
        EXPECT_EQ(count, int(c.codes.size()));
        EXPECT_EQ(std::vector<uint32_t>(codes, codes + count), c.codes);
        // The last request in renders shows the code the source was actually asked for.
        EXPECT_EQ(glyphs.renders.back().code, c.lastAsked);
        DeleteFontToHandle(font);
    }
    // An invalid handle makes the split return -1.
    EXPECT_EQ(qv::SplitTextToGlyphCodes(nullptr, "A", -1, -1, nullptr), -1);
}

// Under character set 1, the lead bytes are 0x81–0x9F and 0xE0–0xFC. Under set 2, the cases from
// 0x80 up to 0xFF all lead, and 0x7F does not.
TEST_F(GlyphCacheTest, LeadBytesDependOnTheCharacterSet) {
    struct Case {
        int byte, charSet;
        bool lead;
    };
    const Case cases[] = {{0x80, 1, false}, {0x81, 1, true}, {0x9F, 1, true}, {0xA0, 1, false},
                          {0xDF, 1, false}, {0xE0, 1, true}, {0xFC, 1, true}, {0xFD, 1, false},
                          {0x81, 0, true},  {0xA1, 0, false}, {0x7F, 2, false}, {0x80, 2, true},
                          {0xA1, 2, true},  {0xFF, 2, true}};
    for (const Case& c : cases) EXPECT_EQ(qv::IsFontLeadByte(uint8_t(c.byte), c.charSet), c.lead) << c.byte;
}

// The cache has only 2 cells, and the 40 × 40 boxes are larger than a cell. 'A' takes cell 0 and
// 'W' takes cell 1. 'X' then wraps around and overwrites cell 0.
TEST_F(GlyphCacheTest, OversizedGlyphIsClippedToItsCell) {
    FontRecord& f = MakeFont(FontTypeAntialiasingEdge, 1, 2);
    glyphs.SetGlyph('W', FakeGlyphSource::Box(40, 40, 41));
    glyphs.SetGlyph('X', FakeGlyphSource::Box(40, 40, 41));
    Entry(f, 'A');
    // 'W' fills the last cell of the cache, 'X' the first, next to it.
    const GlyphCacheEntry& w = Entry(f, 'W');
    ASSERT_EQ(w.cell, 1);
    // The box is clipped to the cell side on both axes.
    EXPECT_EQ(w.width, f.cellWidth);
    EXPECT_EQ(w.height, f.cellWidth);
    const Bytes cellW = CellBytes(f, w, f.cellWidth, f.cellWidth);
    // The corner pixel stays empty, the edge appears where the body starts at the edge offset, and
    // the far corner holds full body and edge (0xFF).
    EXPECT_EQ(cellW[0][0], 0x00);
    EXPECT_EQ(cellW[0][5], 0xF0);
    EXPECT_EQ(cellW[5][0], 0xF0);
    EXPECT_EQ(cellW[23][23], 0xFF);
    EXPECT_EQ(Entry(f, 'X').cell, 0);
    // Filling the neighbouring cell with another oversized glyph leaves W's cell byte for byte
    // unchanged.
    EXPECT_EQ(CellBytes(f, w, f.cellWidth, f.cellWidth), cellW);
}

// When the source fails to render 'Z', its entry gets an empty box and no ink. 'A' still renders
// as the default 5-wide glyph plus an edge of 1 on each side, giving 7.
TEST_F(GlyphCacheTest, GlyphTheSourceCannotRenderDrawsNothing) {
    FontRecord& f = MakeFont(FontTypeEdge, 1);
    glyphs.failingCodes = {'Z'};
    ASSERT_EQ(qv::SplitTextToGlyphCodes(nullptr, "AZ", font, -1, nullptr), 2);
    const GlyphCacheEntry& z = Entry(f, 'Z');
    EXPECT_EQ(z.width, 0);
    EXPECT_EQ(z.height, 0);
    EXPECT_EQ(InkOutside(f, z, 0, 0), 0);
    EXPECT_EQ(Entry(f, 'A').width, 7);
}

TEST_F(GlyphCacheTest, ResetEmptiesTheCache) {
    FontRecord& f = MakeFont(FontTypeNormal, -1, 20);
    qv::SplitTextToGlyphCodes(nullptr, "AB", font, -1, nullptr);
    // After a reset, every code is unmapped and no entry is used. Each entry gets back its own
    // cell (entry i has cell i), entries past cellCount get -1, and the round-robin restarts at
    // entry 0.
    ASSERT_EQ(qv::ResetGlyphCache(font), 0);
    EXPECT_EQ(f.entryOfCode['A'], 0);
    EXPECT_EQ(f.entries[0].used, 0);
    EXPECT_EQ(f.entries[1].cell, 1);
    EXPECT_EQ(f.entries[20].cell, -1);
    EXPECT_EQ(f.nextEntry, 0);
    Entry(f, 'A');
    // The reset forced a second render of 'A'.
    EXPECT_EQ(glyphs.RenderCount('A'), 2);
    // An invalid handle makes the reset fail with -1.
    EXPECT_EQ(qv::ResetGlyphCache(-1), -1);
}

// The drawing surface matches the screen size and depth. Only antialiased fonts get alpha. Calling
// CreateFontSurfaces with the screen unchanged keeps the same body. After a mode change to 800 ×
// 600 at 32 bits, the surface is rebuilt as a 32-bit image.
TEST_F(GlyphCacheTest, DrawingSurfaceMatchesTheScreenAndIsRebuiltWithIt) {
    FontRecord& plain = MakeFont(FontTypeEdge, 1);
    FontRecord& smooth = MakeFont(FontTypeAntialiasing);
    ASSERT_TRUE(qv::IsMemImgValid(&smooth.drawingSurface));
    EXPECT_EQ(smooth.drawingSurface.width, 640);
    EXPECT_EQ(smooth.drawingSurface.height, 480);
    EXPECT_EQ(smooth.drawingSurface.body->kind, qv::kMemImgColor16);
    EXPECT_EQ(smooth.drawingSurface.body->useAlpha, 1);
    EXPECT_EQ(plain.drawingSurface.body->useAlpha, 0);
    const qv::MemImgBody* before = smooth.drawingSurface.body;
    EXPECT_EQ(qv::CreateFontSurfaces(&smooth), 0);
    EXPECT_EQ(smooth.drawingSurface.body, before);

    ASSERT_EQ(SetScreenMode(800, 600, 32, 60), 0);
    ASSERT_EQ(qv::CreateFontSurfaces(&smooth), 0);
    EXPECT_EQ(smooth.drawingSurface.width, 800);
    EXPECT_EQ(smooth.drawingSurface.height, 600);
    EXPECT_EQ(smooth.drawingSurface.body->kind, qv::kMemImgColor32);
    EXPECT_EQ(smooth.drawingSurface.body->useAlpha, 1);
}

}  // namespace
