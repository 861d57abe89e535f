// The FreeType glyph source over the IPA faces: which face a name opens, the
// cell metrics a height gives, the glyph bitmaps and the face list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/freetype_glyphs.h"

namespace {

using qv::FontMetrics;
using qv::GlyphDepth;
using qv::GlyphImage;

// The character-set number used by every request unless a test says otherwise.
constexpr int kShiftJis = 128;
constexpr uint32_t kA = 0x82A0;  // "あ"

// Every test talks to the one FreeType glyph service that FreeTypeGlyphs returns.
qv::GlyphService& Glyphs() { return qv::FreeTypeGlyphs(); }

// A font of the glyph source, open for the object's lifetime.
struct Font {
    // The id is negative when opening fails, and metrics receives what the service reports for the
    // face.
    explicit Font(const char* face, int height = 18, int weight = 400, bool italic = false, int charSet = kShiftJis) {
        qv::FontRequest request{face, height, weight, italic, charSet};
        id = Glyphs().OpenFont(request, &metrics);
    }
    ~Font() {
        // Only ids that really opened are closed.
        if (id >= 0) Glyphs().CloseFont(id);
    }
    // Copying is deleted so that each id is closed once, by the single object that opened it.
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    int id;
    FontMetrics metrics{};
};

// A rendered glyph with its rows copied out (the service's bits live only
// until its next call), pitch padding left out.
struct Glyph {
    int width = 0, height = 0, originX = 0, originTop = 0, advance = 0;
    std::vector<uint8_t> pixels;  // gray: one per pixel; mono: the packed row bytes
    bool operator==(const Glyph& o) const {
        return std::tie(width, height, originX, originTop, advance, pixels) ==
               std::tie(o.width, o.height, o.originX, o.originTop, o.advance, o.pixels);
    }
    // A mono row holds (width+7)/8 bytes, most significant bit first. Pixel x is bit 0x80 >> (x %
    // 8) of byte x/8, so x = 9 means byte 1 with mask 0x40.
    bool Ink(int x, int y) const {  // mono glyphs only
        return pixels[size_t(y) * ((width + 7) / 8) + x / 8] & (0x80 >> (x % 8));
    }
};

// Only rowBytes of each row are copied: (width+7)/8 for mono, width for gray. The pitch padding is
// dropped, so two glyphs compare equal whatever their pitch.
Glyph Render(const Font& font, uint32_t code, GlyphDepth depth = GlyphDepth::kGray17) {
    GlyphImage image{};
    Glyph glyph;
    // EXPECT_TRUE is used so a failed render is reported while the test still gets back a
    // zero-sized glyph.
    EXPECT_TRUE(Glyphs().RenderGlyph(font.id, code, depth, &image)) << std::hex << code;
    glyph.width = image.width;
    glyph.height = image.height;
    glyph.originX = image.originX;
    glyph.originTop = image.originTop;
    glyph.advance = image.advance;
    int rowBytes = depth == GlyphDepth::kMono ? (image.width + 7) / 8 : image.width;
    EXPECT_GE(image.pitch, rowBytes);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = image.bits + ptrdiff_t(y) * image.pitch;
        glyph.pixels.insert(glyph.pixels.end(), row, row + rowBytes);
    }
    return glyph;
}

// The visitor returns true to keep the listing going and collects every name into the vector
// passed as context.
std::vector<std::string> ListedFaces(bool japaneseOnly) {
    std::vector<std::string> names;
    Glyphs().ListFaces(
        japaneseOnly,
        [](const char* name, void* context) {
            static_cast<std::vector<std::string>*>(context)->push_back(name);
            return true;
        },
        &names);
    return names;
}

// The IPA faces stand in for the game's faces; without them there is nothing to check.
class GlyphSource : public ::testing::Test {
protected:
    // A probe font that fails to open, or that comes back substituted, means the IPA faces are
    // missing, and the test is skipped.
    void SetUp() override {
        Font probe("IPAPMincho");
        if (probe.id < 0 || probe.metrics.substituted) GTEST_SKIP() << "the IPA fonts are not installed";
    }
};

TEST_F(GlyphSource, CellHeight18OfIpaPMinchoGivesTheMeasuredMetrics) {
    Font font("IPAPMincho", 18);
    ASSERT_GE(font.id, 0);
    EXPECT_EQ(font.metrics.height, 18);
    EXPECT_EQ(font.metrics.ascent, 14);
    EXPECT_EQ(font.metrics.maxCharWidth, 17);
    EXPECT_FALSE(font.metrics.substituted);
}

// Faces are told apart by their metrics and their "あ" (the P faces have
// proportional kana, the Mincho faces other shapes than the Gothic ones).
TEST_F(GlyphSource, FaceNamesOpenTheirIpaFacesAndOnlyUnknownNamesAreSubstituted) {
    // Each name is checked against a direct open of its family: the same metrics and the same
    // rendering of "あ". Both empty and null names open IPAGothic. Unknown names are marked
    // substituted, and the one containing 明朝 falls back to IPAMincho.
    struct Case {
        const char* name;
        const char* family;
        bool substituted;
    } cases[] = {
        {"ＭＳ Ｐ明朝", "IPAPMincho", false}, {"ＭＳ 明朝", "IPAMincho", false},
        {"ＭＳ ゴシック", "IPAGothic", false}, {"ＭＳ Ｐゴシック", "IPAPGothic", false},
        {"MS PMincho", "IPAPMincho", false},   {"IPA P明朝", "IPAPMincho", false},
        {"ipapgothic", "IPAPGothic", false},   {"", "IPAGothic", false},
        {nullptr, "IPAGothic", false},         {"存在しない明朝", "IPAMincho", true},
        {"NoSuchFace", "IPAGothic", true},
    };
    std::vector<std::tuple<int, int, int, Glyph>> familySignatures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        Font named(c.name);
        Font family(c.family);
        ASSERT_GE(named.id, 0);
        ASSERT_GE(family.id, 0);
        EXPECT_EQ(named.metrics.substituted, c.substituted);
        EXPECT_FALSE(family.metrics.substituted);
        EXPECT_EQ(named.metrics.height, family.metrics.height);
        EXPECT_EQ(named.metrics.ascent, family.metrics.ascent);
        EXPECT_EQ(named.metrics.maxCharWidth, family.metrics.maxCharWidth);
        EXPECT_EQ(Render(named, kA), Render(family, kA));
    }
    // The four families must all differ pairwise. Otherwise a name matching its family's signature
    // would prove nothing.
    for (const char* family : {"IPAPMincho", "IPAMincho", "IPAGothic", "IPAPGothic"}) {
        Font font(family);
        familySignatures.emplace_back(font.metrics.height, font.metrics.ascent, font.metrics.maxCharWidth,
                                      Render(font, kA));
    }
    for (size_t i = 0; i < familySignatures.size(); ++i) {
        for (size_t j = i + 1; j < familySignatures.size(); ++j) {
            EXPECT_NE(familySignatures[i], familySignatures[j]) << i << " " << j;
        }
    }
}

// The glyph's top must not rise above the ascent, and the part below the baseline must fit within
// height minus ascent. Gray levels run from 0 to 16: some pixels are full (16) and some are
// partial.
TEST_F(GlyphSource, MonoAndGrayGlyphsOfAHaveInkWithinTheCell) {
    Font font("ＭＳ ゴシック");
    Glyph mono = Render(font, kA, GlyphDepth::kMono);
    Glyph gray = Render(font, kA, GlyphDepth::kGray17);
    for (const Glyph* glyph : {&mono, &gray}) {
        EXPECT_GT(glyph->width, 4);
        EXPECT_GT(glyph->height, 4);
        EXPECT_LE(glyph->originTop, font.metrics.ascent);
        EXPECT_LE(glyph->height - glyph->originTop, font.metrics.height - font.metrics.ascent);
        EXPECT_GT(glyph->advance, 10);
        EXPECT_LE(glyph->advance, font.metrics.maxCharWidth);
    }
    int monoInk = 0;
    // __builtin_popcount counts the set bits, so monoInk is the number of inked pixels.
    for (uint8_t byte : mono.pixels) monoInk += __builtin_popcount(byte);
    EXPECT_GT(monoInk, 20);
    EXPECT_LE(*std::max_element(gray.pixels.begin(), gray.pixels.end()), 16);
    EXPECT_GT(std::count(gray.pixels.begin(), gray.pixels.end(), 16), 10);
    EXPECT_GT(std::count_if(gray.pixels.begin(), gray.pixels.end(), [](uint8_t v) { return v > 0 && v < 16; }), 0);
}

TEST_F(GlyphSource, GlyphsAreTheSameWhenTheSourceStartsAgain) {
    Glyph first, second;
    {
        Font font("ＭＳ Ｐ明朝");
        first = Render(font, kA);
    }
    Font font("ＭＳ Ｐ明朝");
    second = Render(font, kA);
    EXPECT_EQ(first, second);
}

// A closed id is handed out again to the next open. The font that stayed open still renders
// exactly as before.
TEST_F(GlyphSource, OpenFontsStayUsableWhileOthersCloseAndOpen) {
    Font gothic("ＭＳ ゴシック");
    Glyph before = Render(gothic, kA);
    int closedId;
    {
        Font mincho("ＭＳ 明朝");
        closedId = mincho.id;
        EXPECT_NE(mincho.id, gothic.id);
    }
    Font again("ＭＳ Ｐ明朝");
    EXPECT_EQ(again.id, closedId);
    EXPECT_EQ(Render(gothic, kA), before);
}

// Both space codes, at both depths, have an advance but no box.
TEST_F(GlyphSource, SpacesHaveAnAdvanceAndNoBox) {
    Font font("ＭＳ Ｐ明朝");
    for (uint32_t code : {0x20u, 0x8140u}) {
        for (GlyphDepth depth : {GlyphDepth::kMono, GlyphDepth::kGray17}) {
            Glyph space = Render(font, code, depth);
            EXPECT_EQ(space.width, 0) << code;
            EXPECT_EQ(space.height, 0) << code;
            EXPECT_GT(space.advance, 0) << code;
        }
    }
}

// 0x5C stays the backslash U+005C (the IPA faces, like the faces they stand
// for, draw that character as a yen sign); 0x8160 is the full-width tilde.
TEST(GlyphCodes, CodesReadAsCodePage932OrHangul) {
    // Codes that don't map give 0: a lone lead byte with zero (0x8200), an unassigned pair
    // (0x8540), two single bytes read as one code (0x4142), and anything above 16 bits. Character
    // set 1 reads 0x82A0 like set 128.
    struct Case {
        int charSet;
        uint32_t code;
        uint32_t unicode;
    } cases[] = {
        {kShiftJis, 0x41, 0x41},      {kShiftJis, 0x5C, 0x5C},      {kShiftJis, 0x7E, 0x7E},
        {kShiftJis, 0xB1, 0xFF71},    {kShiftJis, 0x82A0, 0x3042},  {kShiftJis, 0x8160, 0xFF5E},
        {kShiftJis, 0x8140, 0x3000},  {kShiftJis, 0x8754, 0x2160},  {1, 0x82A0, 0x3042},
        {129, 0xB0A1, 0xAC00},        {129, 0x41, 0x41},            {kShiftJis, 0x8200, 0},
        {kShiftJis, 0x8540, 0},       {kShiftJis, 0x4142, 0},       {kShiftJis, 0x10041, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::GlyphCodeToUnicode(c.charSet, c.code), c.unicode) << c.charSet << " " << std::hex << c.code;
    }
}

// An unassigned pair, a lone lead byte and a code beyond 16 bits all render the same non-empty
// fallback shape, which differs from "あ".
TEST_F(GlyphSource, CodesWithoutAGlyphDrawTheMissingGlyphShape) {
    Font font("ＭＳ Ｐ明朝");
    Glyph unmapped = Render(font, 0x8540);
    Glyph loneLead = Render(font, 0x8200);
    Glyph outOfRange = Render(font, 0x12345);
    EXPECT_GT(unmapped.width, 0);
    EXPECT_GT(unmapped.advance, 0);
    EXPECT_EQ(loneLead, unmapped);
    EXPECT_EQ(outOfRange, unmapped);
    EXPECT_NE(Render(font, kA), unmapped);
}

// Both weight 700 and weight 2000 add exactly one pixel, with the height unchanged.
TEST_F(GlyphSource, BoldAddsOnePixelToAdvanceBoxAndMaxWidth) {
    Font regular("ＭＳ Ｐ明朝", 18, 400);
    for (int weight : {700, 2000}) {
        Font bold("ＭＳ Ｐ明朝", 18, weight);
        EXPECT_EQ(bold.metrics.maxCharWidth, regular.metrics.maxCharWidth + 1) << weight;
        EXPECT_EQ(bold.metrics.height, regular.metrics.height) << weight;
        for (uint32_t code : {kA, 0x41u, 0x20u}) {
            Glyph plain = Render(regular, code, GlyphDepth::kMono);
            Glyph heavy = Render(bold, code, GlyphDepth::kMono);
            EXPECT_EQ(heavy.advance, plain.advance + 1) << weight << " " << code;
            // Spaces have width 0, so only their advance is compared.
            if (plain.width > 0) {
                EXPECT_EQ(heavy.width, plain.width + 1) << weight << " " << code;
            }
        }
    }
}

// The stem of "l" leans right: its top row starts right of its bottom row.
TEST_F(GlyphSource, ItalicSlantsAFaceThatHasNoItalic) {
    // Returns the first inked column of row y, or the width if the row is empty.
    auto leftmostInk = [](const Glyph& glyph, int y) {
        int x = 0;
        while (x < glyph.width && !glyph.Ink(x, y)) ++x;
        return x;
    };
    Font upright("ＭＳ ゴシック", 18, 400, false);
    Font italic("ＭＳ ゴシック", 18, 400, true);
    Glyph straight = Render(upright, 'l', GlyphDepth::kMono);
    Glyph slanted = Render(italic, 'l', GlyphDepth::kMono);
    ASSERT_GT(straight.height, 8);
    ASSERT_EQ(slanted.height, straight.height);
    EXPECT_EQ(leftmostInk(straight, 0), leftmostInk(straight, straight.height - 1));
    // The upright stem is vertical. The slanted stem's top starts at least 2 pixels right of its
    // bottom, while the advance and the height stay the same.
    EXPECT_GE(leftmostInk(slanted, 0), leftmostInk(slanted, slanted.height - 1) + 2);
    EXPECT_EQ(slanted.advance, straight.advance);
    EXPECT_EQ(italic.metrics.height, upright.metrics.height);
}

// Neither list may contain a duplicate or a name starting with '@'. Every Japanese name must also
// appear in the full list and must reopen without substitution.
TEST_F(GlyphSource, JapaneseFaceListNamesEachFaceOnceInCodePage932) {
    std::vector<std::string> japanese = ListedFaces(true);
    std::vector<std::string> all = ListedFaces(false);
    EXPECT_EQ(std::count(japanese.begin(), japanese.end(), "IPA P明朝"), 1);
    EXPECT_EQ(std::count(japanese.begin(), japanese.end(), "IPAゴシック"), 1);
    for (const std::vector<std::string>* list : {&japanese, &all}) {
        std::vector<std::string> sorted = *list;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        for (const std::string& name : sorted) EXPECT_NE(name[0], '@') << name;
    }
    for (const std::string& name : japanese) EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
    // Every listed name opens its own face again.
    for (const std::string& name : japanese) {
        Font font(name.c_str());
        EXPECT_FALSE(font.metrics.substituted) << name;
    }
}

TEST_F(GlyphSource, FaceListStopsWhenTheVisitorSaysSo) {
    int visits = 0;
    Glyphs().ListFaces(
        false, [](const char*, void* context) { return ++*static_cast<int*>(context) == 0; }, &visits);
    EXPECT_EQ(visits, 1);
}

// Declared with TEST rather than the fixture, so it runs without the IPA-face skip. Heights of 0,
// below 0 or far too large fail with -1. Rendering with an id that was never opened fails, and
// CloseFont is called on each such id as well.
TEST(GlyphSourceRequests, BadRequestsAndFontNumbersFailWithoutHarm) {
    for (int height : {0, -18, 100000}) {
        FontMetrics metrics{};
        qv::FontRequest request{"IPAPMincho", height, 400, false, kShiftJis};
        EXPECT_EQ(Glyphs().OpenFont(request, &metrics), -1) << height;
    }
    GlyphImage image{};
    for (int font : {-1, 0, 7, 1 << 20}) {
        EXPECT_FALSE(Glyphs().RenderGlyph(font, kA, GlyphDepth::kGray17, &image)) << font;
        Glyphs().CloseFont(font);
    }
}

}  // namespace
