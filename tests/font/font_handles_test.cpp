// Font handles over a synthetic glyph source: what creation makes of its
// arguments, the cell metrics and cache sizes, the table's slots and check
// values, deletion, re-creation, the default font and the face list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QvLib.h"
#include "engine_fixture.h"
#include "fake_glyph_source.h"
#include "font/font_record.h"

namespace {

using qv::FontRecord;
using qvtest::FakeGlyphSource;

// A full-width face name that is not in the fake's face list, so the fake reports it as
// substituted.
const char kGameFace[] = "ＭＳ Ｐ明朝";

// Installs the fake glyph source before each test; TearDown ends the engine before calling
// InstallPlatform(nullptr), so every face is closed while the fake is still installed.
class FontHandlesTest : public qvtest::HeadlessEngineTest {
protected:
    void SetUp() override {
        HeadlessEngineTest::SetUp();
        qvtest::InstallFakeGlyphs(glyphs);
    }
    void TearDown() override {
        EndEngine();
        qv::InstallPlatform(nullptr);
    }
    // Tests that create fonts call this first, since creation fails before the engine starts.
    void Start() { ASSERT_EQ(InitEngine(), 0); }

    // Fails the test for a handle without a record but still returns a reference, to a static
    // empty record, so the checks that follow fail rather than dereference null.
    static FontRecord& Record(int font) {
        FontRecord* record = qv::GetFontRecord(font);
        EXPECT_NE(record, nullptr) << font;
        static FontRecord none{};
        return record ? *record : none;
    }
    // The argument positions used throughout: face, size, thickness, type, character set, edge
    // size, italic, slot and check value.
    int Create(int size = 16, int type = 0) { return CreateFontToHandle("FakeSans", size, -1, type, -1, -1, 0, -1, -1); }
    bool Logged(const std::string& line) const { return Log().find(line) != std::string::npos; }

    FakeGlyphSource glyphs;
};

TEST_F(FontHandlesTest, CreateFailsBeforeGraphicsStart) {
    EXPECT_EQ(Create(), -1);
    // Before InitEngine no request reaches the glyph source.
    EXPECT_TRUE(glyphs.requests.empty());
}

TEST_F(FontHandlesTest, AutomaticArgumentsGiveSize16Thickness6NormalFont) {
    struct Case {
        int oemCodePage;
        int charSetIndex;
        int platformCharSet;
    };
    Start();
    // The same automatic call under three OEM code pages; only the character set follows the code
    // page, 949 giving index 2 and platform set 129, while 932 and 1252 give index 1 and set 128.
    for (const Case c : {Case{932, 1, 128}, Case{949, 2, 129}, Case{1252, 1, 128}}) {
        SCOPED_TRACE(c.oemCodePage);
        qv::SetOemCodePage(c.oemCodePage);
        const int font = CreateFontToHandle("FakeSans", -1, -1, -1, -1, -1, -1, -1, -1);
        const FontRecord& r = Record(font);
        EXPECT_EQ(r.size, 16);
        EXPECT_EQ(r.thickness, 6);
        EXPECT_EQ(r.fontType, FontTypeNormal);
        EXPECT_EQ(r.edgeSize, 1);
        EXPECT_EQ(r.italic, 0);
        EXPECT_EQ(r.charSetIndex, c.charSetIndex);
        EXPECT_EQ(r.extraAdvance, 0);
        const qv::FontRequest& asked = glyphs.requests.back();
        EXPECT_EQ(glyphs.requestFaces.back(), "FakeSans");
        EXPECT_EQ(asked.height, 16);
        // Thickness reaches the source times 100: 6 becomes weight 600, and the game call's 20
        // becomes 2000.
        EXPECT_EQ(asked.weight, 600);
        EXPECT_FALSE(asked.italic);
        EXPECT_EQ(asked.charSet, c.platformCharSet);
    }
}

TEST_F(FontHandlesTest, GameCallGivesAntialiasedEdgedFontWithSquareCells) {
    Start();
    // Size 18, thickness 20, type 3, default character set and edge, not italic.
    const int font = CreateFontToHandle(kGameFace, 18, 20, 3, -1, -1, 0, -1, -1);
    const FontRecord& r = Record(font);
    EXPECT_EQ(r.fontType, FontTypeAntialiasingEdge);
    EXPECT_EQ(r.edgeSize, 1);
    EXPECT_EQ(glyphs.requests.back().weight, 2000);
    EXPECT_EQ(glyphs.requests.back().height, 18);
    // max(roundup8(17 + 2 + 2), even(18 + 2))
    EXPECT_EQ(r.cellWidth, 24);
    EXPECT_EQ(r.cellHeight, 20);
    EXPECT_EQ(GetFontCellWidthToHandle(font), 24);
    // 568 is 0x50000 / (24 × 24), the default cache rule tested below.
    EXPECT_EQ(r.cellCount, 568);
    // 18 × 3 / 4 = 13.5, truncated to 13 by the fake's default ascent.
    EXPECT_EQ(r.ascent, 13);
    // The fake knows no such face: it stands in, and the log says so.
    EXPECT_TRUE(Logged("指定のフォント ＭＳ Ｐ明朝 が見つからないので代わりのフォントを使用します"));
}

TEST_F(FontHandlesTest, GameCallOnTheRealGlyphSourceOpensIpaPMinchoWithCell24) {
    qv::InstallPlatform(&qv::HeadlessPlatform());
    Start();
    const int font = CreateFontToHandle(kGameFace, 18, 20, 3, -1, -1, 0, -1, -1);
    // Uses the headless platform's own glyph source; the test is skipped when the font cannot be
    // made or a substitution is logged.
    if (font == -1 || Logged("見つからない")) GTEST_SKIP() << "the IPA Mincho faces are not installed";
    EXPECT_EQ(GetFontCellWidthToHandle(font), 24);
    EXPECT_EQ(Record(font).cellCount, 568);
}

TEST_F(FontHandlesTest, CellMetricsFollowWidestGlyphEdgeAndHeight) {
    struct Case {
        int size, maxCharWidth, type, edge;
        int cellWidth, cellHeight;
    };
    const Case cases[] = {
        {16, 15, 0, -1, 24, 16},  // roundup8(15 + 2)
        {16, 6, 0, -1, 16, 16},   // the cell is at least a line high
        {17, 6, 0, -1, 18, 18},   // line height made even
        {18, 5, 1, 1, 20, 20},    // even(18 + 2): cells stay square
        {16, 14, 1, 3, 24, 22},   // roundup8(14 + 2 + 6), even(16 + 6)
        {16, 40, 2, -1, 48, 16},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.maxCharWidth << " " << c.type << " " << c.edge);
        // maxCharWidth sets the fake's widest advance; edge -1 keeps the default of 1 on edged
        // types; for {16, 40, 2}, 40 + 2 = 42 rounds up to 48, and with no edge the height stays
        // 16.
        glyphs.maxCharWidth = c.maxCharWidth;
        const FontRecord& r = Record(CreateFontToHandle("FakeSans", c.size, -1, c.type, -1, c.edge, 0, -1, -1));
        EXPECT_EQ(r.cellWidth, c.cellWidth);
        EXPECT_EQ(r.cellHeight, c.cellHeight);
    }
}

TEST_F(FontHandlesTest, ArgumentsOutsideTheirRangesBecomeUsableValues) {
    struct Case {
        int size, type, charSet, edge;
        int wantSize, wantType, wantCharSet, wantEdge;
    };
    // A negative edge gives 0, an edge of 900 is capped at 16, type 7 falls back to 0, character
    // set 5 to 1, and a size of 0 or below to 16; an edge above 1 turns type 0 into 1 and type 2
    // into 3.
    const Case cases[] = {
        {16, 0, 1, 2, 16, 1, 1, 2},     // an edge above 1 turns the edge on
        {16, 2, 1, 2, 16, 3, 1, 2},
        {16, 0, 1, 1, 16, 0, 1, 1},
        {16, 0, 1, 0, 16, 0, 1, 0},
        {16, 7, 1, -1, 16, 0, 1, 1},    // no such type
        {16, 0, 5, -1, 16, 0, 1, 1},    // no such character set
        {16, 0, 0, -1, 16, 0, 0, 1},
        {0, 0, 1, -1, 16, 0, 1, 1},
        {-7, 0, 1, -1, 16, 0, 1, 1},
        {16, 1, 1, 900, 16, 1, 1, 16},  // edge sizes are bounded
        {16, 0, 1, -5, 16, 0, 1, 0},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.type << " " << c.charSet << " " << c.edge);
        const int font = CreateFontToHandle(nullptr, c.size, -1, c.type, c.charSet, c.edge, 0, -1, -1);
        const FontRecord& r = Record(font);
        EXPECT_EQ(r.size, c.wantSize);
        EXPECT_EQ(r.fontType, c.wantType);
        EXPECT_EQ(r.charSetIndex, c.wantCharSet);
        EXPECT_EQ(r.edgeSize, c.wantEdge);
        DeleteFontToHandle(font);
    }
}

TEST_F(FontHandlesTest, SoftwareCacheSizeFollowsCellWidthAndSetting) {
    struct Case {
        int setting, size, type;
        int cells, bitsPerPixel, pitch;
    };
    // Without a setting the count is 0x50000 over the cell's square, bounded to 20..2024, and a
    // setting above 0 takes the same bounds; type 0 caches at 1 bit per pixel and the others at 8,
    // so a 24-pixel cell gives a pitch of 3 or 24 bytes and cell 208 at 1 bit gives 26.
    const Case cases[] = {
        {0, 16, 0, 568, 1, 3},      // 0x50000 / (24 × 24)
        {0, 16, 2, 568, 8, 24},
        {0, 64, 1, 63, 8, 72},      // cell 72
        {0, 200, 0, 20, 1, 26},     // cell 208: never fewer than 20
        {20, 16, 3, 20, 8, 24},
        {5000, 16, 0, 2024, 1, 3},  // never more than 2024
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << " " << c.size << " " << c.type);
        SetFontCacheCharNum(c.setting);
        const int font = Create(c.size, c.type);
        const FontRecord& r = Record(font);
        EXPECT_EQ(r.cellCount, c.cells);
        EXPECT_EQ(r.cacheBitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(r.cachePitch, c.pitch);
        // Cells stack in a single column, so the cache is the cell count times the cell width
        // high.
        EXPECT_EQ(r.cacheHeight, r.cellWidth * c.cells);
        EXPECT_EQ(r.cellsPerColumn, c.cells);
        EXPECT_EQ(r.entries[c.cells - 1].cell, c.cells - 1);
        // The entry after the last cell holds cell -1.
        EXPECT_EQ(r.entries[c.cells].cell, -1);
        DeleteFontToHandle(font);
    }
    // The getter reports the last setting, 5000, clamped to 2024.
    EXPECT_EQ(GetFontCacheCharNum(), 2024);
}

TEST_F(FontHandlesTest, FortyFirstFontFailsAndTheLowestFreeSlotIsReused) {
    Start();
    std::vector<int> fonts{GetDefaultFontHandle()};  // the default font holds slot 0
    SetFontCacheCharNum(20);
    for (int i = 1; i < 40; ++i) fonts.push_back(Create());
    // The low 16 bits of a handle hold its slot, and the 40 handles fill slots 0 to 39 in order.
    for (int slot = 0; slot < 40; ++slot) ASSERT_EQ(fonts[slot] & 0xFFFF, slot);
    EXPECT_EQ(Create(), -1);
    EXPECT_TRUE(Logged("作成できるフォントハンドル数 40 の限界を超えました"));

    ASSERT_EQ(DeleteFontToHandle(fonts[7]), 0);
    ASSERT_EQ(DeleteFontToHandle(fonts[5]), 0);
    // Freed slots come back lowest first, 5 before 7, though 7 was freed first.
    EXPECT_EQ(Create() & 0xFFFF, 5);
    EXPECT_EQ(Create() & 0xFFFF, 7);
}

TEST_F(FontHandlesTest, HandleValuesCarryKindCheckValueAndSlotAndCheckValuesWrap) {
    Start();
    SetFontCacheCharNum(20);
    // The default font took check value 0.
    int font = Create();
    // A handle is 0x20000000 for the font kind, the check value shifted left by 16, and the slot.
    EXPECT_EQ(font, 0x20000000 | 1 << 16 | 1);
    for (int check = 1; check < 2047; ++check) {
        ASSERT_EQ(DeleteFontToHandle(font), 0);
        font = Create();
    }
    EXPECT_EQ(font, 0x20000000 | 2047 << 16 | 1);
    DeleteFontToHandle(font);
    // Each creation here takes the next check value; after 2047 it wraps back to 0.
    EXPECT_EQ(Create(), 0x20000000 | 0 << 16 | 1);
}

TEST_F(FontHandlesTest, StaleForeignAndNegativeHandlesAreRejected) {
    Start();
    const int old = Create();
    ASSERT_EQ(DeleteFontToHandle(old), 0);
    const int reused = Create();
    ASSERT_EQ(reused & 0xFFFF, old & 0xFFFF);
    const int graph = 0x08000000 | (reused & 0x07FFFFFF);  // the same bits with the graphic kind
    // Rejected: the deleted handle whose slot now holds a newer check value, the same bits with
    // the graphic kind, -1, and slot 40, one past the 40 slots.
    for (const int bad : {old, graph, -1, 0x20000000 | 40}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(GetFontSizeToHandle(bad), -1);
        EXPECT_EQ(GetFontCellWidthToHandle(bad), -1);
        EXPECT_EQ(SetFontSpaceToHandle(2, bad), -1);
        EXPECT_EQ(GetFontStateToHandle(nullptr, nullptr, nullptr, bad), -1);
        EXPECT_EQ(DeleteFontToHandle(bad), -1);
    }
    // The handle that reused the slot still answers.
    EXPECT_EQ(GetFontSizeToHandle(reused), 16);
}

TEST_F(FontHandlesTest, GivenSlotAndCheckValueMakeTheHandleValue) {
    Start();
    // Slot 7 and check value 100 come back as the handle value.
    EXPECT_EQ(CreateFontToHandle(nullptr, 16, 6, 0, 1, 1, 0, 7, 100), 0x20000000 | 100 << 16 | 7);
    // Occupied, out of range, or a check value without room in the handle.
    EXPECT_EQ(CreateFontToHandle(nullptr, 16, 6, 0, 1, 1, 0, 7, 101), -1);
    EXPECT_EQ(CreateFontToHandle(nullptr, 16, 6, 0, 1, 1, 0, 40, 1), -1);
    EXPECT_EQ(CreateFontToHandle(nullptr, 16, 6, 0, 1, 1, 0, 8, 2048), -1);
    // None of these refusals writes the handle-limit log line.
    EXPECT_FALSE(Logged("限界"));
}

TEST_F(FontHandlesTest, FailedFaceLogsItsLineAndLeavesTheSlotFree) {
    Start();
    glyphs.failOpen = true;
    EXPECT_EQ(Create(), -1);
    EXPECT_TRUE(Logged("指定のフォントの作成に失敗しました\r\n"));
    // An empty face name also fails, with its own log line.
    EXPECT_EQ(CreateFontToHandle("", 16, -1, 0, -1, -1, 0, -1, -1), -1);
    EXPECT_TRUE(Logged(":フォントの作成に失敗しました\r\n"));
    glyphs.failOpen = false;
    // The failed attempts leave slot 1 free for the next font.
    EXPECT_EQ(Create() & 0xFFFF, 1);
}

TEST_F(FontHandlesTest, DeletionReleasesTheFaceAndRaisesTheDeleteFlag) {
    Start();
    const int font = Create();
    const int opened = glyphs.OpenFonts();
    int flag = 7;
    // Registering the pointer sets the flag to 0 at once; deleting the font sets it to 1 and
    // closes its face at the source, and a deleted handle can no longer register.
    ASSERT_EQ(SetFontDeleteFlagPointer(font, &flag), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(DeleteFontToHandle(font), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(glyphs.OpenFonts(), opened - 1);
    EXPECT_EQ(SetFontDeleteFlagPointer(font, &flag), -1);

    // The notice every handle kind offers reaches fonts too.
    const int other = Create();
    ASSERT_EQ(SetHandleDeleteNotice(other, &flag), 0);
    EXPECT_EQ(flag, 0);
    DeleteFontToHandle(other);
    EXPECT_EQ(flag, 1);
}

TEST_F(FontHandlesTest, InitFontToHandleDeletesEveryFontAndMakesTheDefaultAgain) {
    Start();
    const int font = Create(20, 1);
    int flag = 0;
    SetFontDeleteFlagPointer(font, &flag);
    SetDefaultFontSize(24);
    // Deletes the earlier font, raising its flag and killing its handle, and leaves one open face,
    // the new default font's, which keeps the size 24 set beforehand.
    ASSERT_EQ(InitFontToHandle(), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(GetFontSizeToHandle(font), -1);
    EXPECT_EQ(glyphs.OpenFonts(), 1);
    EXPECT_EQ(GetDefaultFontSize(), 24);
    EXPECT_TRUE(Logged("フォントの初期化を行います\r\n"));
    EXPECT_TRUE(Logged("フォントの初期化は正常に終了しました\r\n"));
}

TEST_F(FontHandlesTest, EngineEndClosesEveryFace) {
    Start();
    Create();
    Create(30, 3);
    EndEngine();
    EXPECT_EQ(glyphs.OpenFonts(), 0);
    // The log's allocation count line reads 0 after the engine ends.
    EXPECT_TRUE(Logged("Alloc num:0"));
}

TEST_F(FontHandlesTest, RecreateAllFontsKeepsHandlesSettingsAndSpace) {
    Start();
    const int font = CreateFontToHandle("FakeSerif", 20, 8, 3, 1, 2, 1, -1, -1);
    SetFontSpaceToHandle(3, font);
    int flag = 0;
    SetFontDeleteFlagPointer(font, &flag);
    const int defaultFont = GetDefaultFontHandle();
    const size_t opens = glyphs.requests.size();
    ASSERT_EQ(RecreateAllFonts(), 0);
    // Recreation opens each face again, two here: this font's and the default font's.
    EXPECT_EQ(glyphs.requests.size(), opens + 2);
    const FontRecord& r = Record(font);
    EXPECT_STREQ(r.face, "FakeSerif");
    EXPECT_EQ(r.size, 20);
    EXPECT_EQ(r.thickness, 8);
    EXPECT_EQ(r.fontType, 3);
    EXPECT_EQ(r.edgeSize, 2);
    EXPECT_EQ(r.italic, 1);
    EXPECT_EQ(r.extraAdvance, 3);
    EXPECT_EQ(GetDefaultFontHandle(), defaultFont);
    // The handle lives on: its flag is not raised, and stays registered.
    EXPECT_EQ(flag, 0);
    DeleteFontToHandle(font);
    EXPECT_EQ(flag, 1);
}

TEST_F(FontHandlesTest, DefaultFontIsMadeAgainOnlyWhenASettingChanges) {
    Start();
    const int first = GetDefaultFontHandle();
    ASSERT_NE(first, -1);
    const size_t opens = glyphs.requests.size();
    // Setting the values the default font already has makes no new request; a real change of size
    // makes one request and deletes the old default handle.
    SetDefaultFontSize(16);
    SetDefaultFontThickness(-1);
    SetDefaultFontType(-1);
    EXPECT_EQ(GetDefaultFontHandle(), first);
    EXPECT_EQ(glyphs.requests.size(), opens);

    SetDefaultFontSize(20);
    const int second = GetDefaultFontHandle();
    EXPECT_NE(second, first);
    EXPECT_EQ(GetFontSizeToHandle(first), -1);
    EXPECT_EQ(GetDefaultFontSize(), 20);
    EXPECT_EQ(glyphs.requests.size(), opens + 1);

    SetDefaultFontSpace(2);
    SetDefaultFontType(FontTypeAntialiasingEdge);
    SetDefaultFontFace("FakeSerif", -1);
    ASSERT_EQ(SetDefaultFontSizeThickness(22, 3), 0);
    // The record read after all these setters carries face, size 22, thickness 3, type 3, the
    // default edge of 1, and space 2.
    const FontRecord& r = Record(GetDefaultFontHandle());
    EXPECT_STREQ(r.face, "FakeSerif");
    EXPECT_EQ(r.size, 22);
    EXPECT_EQ(r.thickness, 3);
    EXPECT_EQ(r.fontType, 3);
    EXPECT_EQ(r.edgeSize, 1);
    EXPECT_EQ(r.extraAdvance, 2);
    EXPECT_EQ(GetDefaultFontCellWidth(), r.cellWidth);
}

TEST_F(FontHandlesTest, StateGettersAndCacheSettings) {
    EXPECT_EQ(SetDefaultFontSizeThickness(20, 4), -1);  // graphics are not running
    Start();
    const int font = CreateFontToHandle("FakeSerif", 21, 9, 2, -1, -1, 0, -1, -1);
    char face[256] = "x";
    int size = 0, thickness = 0;
    // Fills the face, size and thickness that the handle was created with.
    ASSERT_EQ(GetFontStateToHandle(face, &size, &thickness, font), 0);
    EXPECT_STREQ(face, "FakeSerif");
    EXPECT_EQ(size, 21);
    EXPECT_EQ(thickness, 9);
    EXPECT_EQ(GetFontUseTextureCacheToHandle(font), 0);
    // A handle that is not a font gives -1.
    EXPECT_EQ(GetFontUseTextureCacheToHandle(-1), -1);
    EXPECT_EQ(GetFontCacheToTextureFlag(), 1);
    SetFontCacheToTextureFlag(0);
    EXPECT_EQ(GetFontCacheToTextureFlag(), 0);
    // Fonts keep the texture-less cache either way.
    EXPECT_EQ(GetFontUseTextureCacheToHandle(Create()), 0);
}

TEST_F(FontHandlesTest, EnumFontNamesSkipsVerticalTwinsAndRepeatsAndCutsLongNames) {
    std::string longName;
    for (int i = 0; i < 40; ++i) longName += "明";  // 80 bytes
    glyphs.faces = {"FakeSans", "@FakeSans", "FakeSerif", longName, "FakeSans"};
    std::vector<char> buffer(64 * 8, 'x');
    // Names are written 64 bytes apart and the count is returned; names starting with '@' and
    // repeated names are skipped, and the fourth 64-byte entry stays untouched.
    ASSERT_EQ(EnumFontNames(buffer.data(), 0, 0), 3);
    EXPECT_STREQ(&buffer[0], "FakeSans");
    EXPECT_STREQ(&buffer[64], "FakeSerif");
    // The 80-byte name is cut to 62 bytes, 31 two-byte characters.
    EXPECT_EQ(std::string(&buffer[128]), longName.substr(0, 62));  // whole characters only
    EXPECT_EQ(buffer[192], 'x');

    glyphs.faces.pop_back();  // the source lists each name once
    EXPECT_EQ(EnumFontNames(nullptr, 0, 1), 3);
    // With a null buffer the call only counts; a second argument of 2 stops it at 2, and with a
    // buffer it writes just those two names.
    EXPECT_EQ(EnumFontNames(nullptr, 2, 1), 2);
    std::vector<char> two(64 * 2);
    EXPECT_EQ(EnumFontNames(two.data(), 2, 0), 2);
    EXPECT_STREQ(&two[64], "FakeSerif");
}

}  // namespace
