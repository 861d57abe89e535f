// The glyph source of every platform: faces found through fontconfig, drawn
// by FreeType, glyph codes read through glibc's iconv tables. FreeType draws
// the same pixels everywhere, so headless text equals windowed text.
#include "platform/sdl/freetype_glyphs.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "text/encoding.h"

namespace qv {

namespace {

constexpr uint32_t kGlyphCodes = 0x10000;
// Taller cells than this are refused: their glyphs would only fill memory.
constexpr int kMaxCellHeight = 2048;
constexpr int kBoldWeight = 550;

// The faces the game's names stand for. Japanese systems know them under
// both their Japanese and their English names.
struct FaceAlias {
    const char8_t* name;
    const char* family;
};
constexpr FaceAlias kAliases[] = {
    {u8"ＭＳ Ｐ明朝", "IPAPMincho"},   {u8"MS PMincho", "IPAPMincho"},
    {u8"ＭＳ 明朝", "IPAMincho"},      {u8"MS Mincho", "IPAMincho"},
    {u8"ＭＳ ゴシック", "IPAGothic"},  {u8"MS Gothic", "IPAGothic"},
    {u8"ＭＳ Ｐゴシック", "IPAPGothic"}, {u8"MS PGothic", "IPAPGothic"},
};
// "ＭＳ ゴシック", the engine's default face.
constexpr const char* kDefaultFamily = "IPAGothic";

// The slant of a synthetic italic, as FreeType's own oblique style has it
// (about 12 degrees).
constexpr FT_Matrix kObliqueShear = {0x10000, 0x0366A, 0, 0x10000};

const FcChar8* Fc(const char* text) { return reinterpret_cast<const FcChar8*>(text); }
const FcChar8* Fc(const char8_t* text) { return reinterpret_cast<const FcChar8*>(text); }
const char* Text(const FcChar8* text) { return reinterpret_cast<const char*>(text); }

// Code page of a platform character set; Hangul reads code page 949, every
// other set the Japanese one.
bool IsHangul(int charSet) { return charSet == 129; }

// Glyph code → UCS-4 for one code page, 0 where the code names no character.
// One byte codes are the byte; two byte codes are lead << 8 | trail and only
// count when iconv reads both bytes as exactly one character (a lead byte
// paired with 0 does not).
std::vector<uint32_t> BuildCodeTable(const char* codePage) {
    std::vector<uint32_t> table(kGlyphCodes, 0);
    iconv_t cd = iconv_open("UCS-4BE", codePage);
    if (cd == reinterpret_cast<iconv_t>(-1)) return table;
    for (uint32_t code = 0; code < kGlyphCodes; ++code) {
        if (code >= 0x100 && code < 0x8000) continue;
        char bytes[2] = {char(code >> 8), char(code & 0xFF)};
        char* in = code < 0x100 ? bytes + 1 : bytes;
        size_t inLeft = code < 0x100 ? 1 : 2;
        unsigned char ucs[8];
        char* out = reinterpret_cast<char*>(ucs);
        size_t outLeft = sizeof ucs;
        size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (result == size_t(-1) || inLeft != 0 || outLeft != sizeof ucs - 4) continue;
        table[code] = uint32_t(ucs[0]) << 24 | uint32_t(ucs[1]) << 16 | uint32_t(ucs[2]) << 8 | ucs[3];
    }
    iconv_close(cd);
    return table;
}

// Built on first use and kept: the tables never change.
const uint32_t* CodeTable(int charSet) {
    static const std::vector<uint32_t> japanese = BuildCodeTable("CP932");
    if (!IsHangul(charSet)) return japanese.data();
    static const std::vector<uint32_t> hangul = BuildCodeTable("CP949");
    return hangul.data();
}

int RoundDiv(long long numerator, long long denominator) {
    return int((2 * numerator + denominator) / (2 * denominator));
}

struct OpenFace {
    FT_Face face = nullptr;
    const uint32_t* unicodeOfCode = nullptr;
    bool bold = false;
    bool oblique = false;
};

// What a request asks fontconfig for, in UTF-8.
struct FaceQuery {
    std::string family;
    bool serif = false;
    bool isDefault = false;
};

FaceQuery QueryOf(const char* face) {
    FaceQuery query;
    if (face == nullptr || face[0] == '\0') {
        query.family = kDefaultFamily;
        query.isDefault = true;
        return query;
    }
    // A name that does not convert matches no face and is substituted.
    std::string name;
    Cp932ToUtf8(face, strlen(face), name);
    query.family = name;
    query.serif = strstr(name.c_str(), reinterpret_cast<const char*>(u8"明朝")) != nullptr ||
                  FcStrStrIgnoreCase(Fc(name.c_str()), Fc("mincho")) != nullptr;
    for (const FaceAlias& alias : kAliases) {
        if (FcStrCmpIgnoreCase(Fc(name.c_str()), Fc(alias.name)) == 0) query.family = alias.family;
    }
    return query;
}

// The face fontconfig offers for the query (to be destroyed), or null.
FcPattern* MatchFace(FcConfig* config, const FaceQuery& query, bool italic) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, Fc(query.family.c_str()));
    FcPatternAddString(pattern, FC_FAMILY, Fc(query.serif ? "serif" : "sans-serif"));
    FcLangSet* japanese = FcLangSetCreate();
    FcLangSetAdd(japanese, Fc("ja"));
    FcPatternAddLangSet(pattern, FC_LANG, japanese);
    FcLangSetDestroy(japanese);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    if (italic) FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    return match;
}

bool HasFamily(FcPattern* match, const std::string& family) {
    FcChar8* name;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (FcStrCmpIgnoreCase(name, Fc(family.c_str())) == 0) return true;
    }
    return false;
}

// The name a Japanese system shows for a face: its Japanese family name when
// it has one, else its first. Family names (not full names) are listed, so
// that every listed name opens its own face again.
const FcChar8* ShownName(FcPattern* font) {
    FcChar8* name;
    FcChar8* lang;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (FcPatternGetString(font, FC_FAMILYLANG, i, &lang) == FcResultMatch && FcStrCmp(lang, Fc("ja")) == 0) {
            return name;
        }
    }
    return FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch ? name : nullptr;
}

bool CoversJapanese(FcPattern* font) {
    FcBool outline;
    FcLangSet* langs;
    return FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && outline &&
           FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch &&
           FcLangSetHasLang(langs, Fc("ja")) != FcLangDifferentLang;
}

// Sizes the face so that its Windows ascent and descent fill the cell height,
// as a positive height asks of GDI, and reads the cell metrics.
bool SizeFace(FT_Face face, int cellHeight, bool bold, FontMetrics* metrics) {
    long long upem = face->units_per_EM;
    long long ascent = face->ascender;
    long long descent = -face->descender;
    long long maxAdvance = face->max_advance_width;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    if (hhea != nullptr) {
        ascent = hhea->Ascender;
        descent = -hhea->Descender;
        maxAdvance = hhea->advance_Width_Max;
    }
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        ascent = os2->usWinAscent;
        descent = os2->usWinDescent;
    }
    ascent = std::max(ascent, 0LL);
    descent = std::max(descent, 0LL);
    if (upem <= 0 || ascent + descent <= 0) return false;
    int ppem = std::max(1, RoundDiv(cellHeight * upem, ascent + descent));
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem)) != 0) return false;
    int ascentPixels = RoundDiv(ascent * ppem, upem);
    metrics->ascent = ascentPixels;
    metrics->height = ascentPixels + RoundDiv(descent * ppem, upem);
    metrics->maxCharWidth = RoundDiv(std::max(maxAdvance, 0LL) * ppem, upem) + (bold ? 1 : 0);
    return true;
}

class FreeTypeGlyphSource : public GlyphService {
public:
    int OpenFont(const FontRequest& request, FontMetrics* metrics) override {
        if (metrics == nullptr || request.height < 1 || request.height > kMaxCellHeight) return -1;
        if (!StartLibraries()) return -1;
        int font = Open(request, metrics);
        if (font < 0) StopLibrariesWhenIdle();
        return font;
    }

    void CloseFont(int font) override {
        OpenFace* open = Find(font);
        if (open == nullptr) return;
        FT_Done_Face(open->face);
        *open = OpenFace();
        --openCount_;
        StopLibrariesWhenIdle();
    }

    bool RenderGlyph(int font, uint32_t code, GlyphDepth depth, GlyphImage* out) override {
        OpenFace* open = Find(font);
        if (open == nullptr || out == nullptr) return false;
        bool mono = depth == GlyphDepth::kMono;
        FT_UInt index = 0;
        if (code < kGlyphCodes && open->unicodeOfCode[code] != 0) {
            index = FT_Get_Char_Index(open->face, open->unicodeOfCode[code]);
        }
        // One load mode per depth, always hinted: the same code gives the
        // same pixels on every run.
        FT_Int32 load = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
        FT_Face face = open->face;
        if (FT_Load_Glyph(face, index, load) != 0 && (index == 0 || FT_Load_Glyph(face, 0, load) != 0)) return false;
        FT_GlyphSlot slot = face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
        // As GDI's synthetic bold: the strokes one pixel wider, the advance too.
        if (open->bold) FT_Outline_EmboldenXY(&slot->outline, 64, 0);
        if (open->oblique) FT_Outline_Transform(&slot->outline, &kObliqueShear);
        out->advance = int((slot->advance.x + 32) >> 6) + (open->bold ? 1 : 0);
        out->width = 0;
        out->height = 0;
        out->pitch = 0;
        out->originX = 0;
        out->originTop = 0;
        out->bits = &kNoBits;
        if (slot->outline.n_contours == 0) return true;
        if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return false;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.width == 0 || bitmap.rows == 0) return true;
        out->width = int(bitmap.width);
        out->height = int(bitmap.rows);
        out->originX = slot->bitmap_left;
        out->originTop = slot->bitmap_top;
        // FreeType renders outlines top row first, so its pitch is positive.
        if (mono) {
            out->pitch = bitmap.pitch;
            out->bits = bitmap.buffer;
            return true;
        }
        size_t size = size_t(bitmap.width) * bitmap.rows;
        if (gray_.size() < size) gray_.resize(size);
        uint8_t* to = gray_.data();
        for (unsigned y = 0; y < bitmap.rows; ++y) {
            const uint8_t* from = bitmap.buffer + ptrdiff_t(y) * bitmap.pitch;
            for (unsigned x = 0; x < bitmap.width; ++x) *to++ = uint8_t((from[x] * 16 + 128) >> 8);
        }
        out->pitch = int(bitmap.width);
        out->bits = gray_.data();
        return true;
    }

    void ListFaces(bool japaneseOnly, bool (*visit)(const char* name, void* context), void* context) override {
        if (visit == nullptr || !StartLibraries()) return;
        FcPattern* all = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_LANG, FC_OUTLINE, nullptr);
        FcFontSet* fonts = all != nullptr && objects != nullptr ? FcFontList(config_, all, objects) : nullptr;
        std::set<std::string> seen;
        std::string name;
        for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
            FcPattern* font = fonts->fonts[i];
            if (japaneseOnly && !CoversJapanese(font)) continue;
            const FcChar8* shown = ShownName(font);
            if (shown == nullptr || !Utf8ToCp932(Text(shown), strlen(Text(shown)), name)) continue;
            // '@' names the vertical-writing twin of a face.
            if (name.empty() || name[0] == '@' || !seen.insert(name).second) continue;
            if (!visit(name.c_str(), context)) break;
        }
        if (fonts != nullptr) FcFontSetDestroy(fonts);
        if (objects != nullptr) FcObjectSetDestroy(objects);
        if (all != nullptr) FcPatternDestroy(all);
        StopLibrariesWhenIdle();
    }

private:
    static constexpr uint8_t kNoBits = 0;

    // FreeType and our own fontconfig configuration live while a font is
    // open, so an engine that ends leaves nothing of them behind.
    bool StartLibraries() {
        if (library_ == nullptr && FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return false;
        }
        if (config_ == nullptr) config_ = FcInitLoadConfigAndFonts();
        if (config_ != nullptr) return true;
        StopLibrariesWhenIdle();
        return false;
    }

    void StopLibrariesWhenIdle() {
        if (openCount_ > 0) return;
        if (config_ != nullptr) FcConfigDestroy(config_);
        config_ = nullptr;
        if (library_ != nullptr) FT_Done_FreeType(library_);
        library_ = nullptr;
        std::vector<uint8_t>().swap(gray_);
    }

    OpenFace* Find(int font) {
        if (font < 0 || size_t(font) >= fonts_.size() || fonts_[font].face == nullptr) return nullptr;
        return &fonts_[font];
    }

    int Open(const FontRequest& request, FontMetrics* metrics) {
        FaceQuery query = QueryOf(request.face);
        FcPattern* match = MatchFace(config_, query, request.italic);
        if (match == nullptr) return -1;
        FcChar8* file;
        int faceIndex = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex);
        FT_Face face = nullptr;
        bool opened = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
                      FT_New_Face(library_, Text(file), faceIndex, &face) == 0;
        bool substituted = !query.isDefault && !HasFamily(match, query.family);
        FcPatternDestroy(match);
        if (!opened) return -1;
        OpenFace open;
        open.face = face;
        open.unicodeOfCode = CodeTable(request.charSet);
        open.bold = std::min(request.weight, 1000) > kBoldWeight;
        open.oblique = request.italic && (face->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
        if (!FT_IS_SCALABLE(face) || !SizeFace(face, request.height, open.bold, metrics)) {
            FT_Done_Face(face);
            return -1;
        }
        metrics->substituted = substituted;
        auto slot = std::find_if(fonts_.begin(), fonts_.end(), [](const OpenFace& f) { return f.face == nullptr; });
        if (slot == fonts_.end()) slot = fonts_.insert(fonts_.end(), OpenFace());
        *slot = open;
        ++openCount_;
        return int(slot - fonts_.begin());
    }

    FT_Library library_ = nullptr;
    FcConfig* config_ = nullptr;
    std::vector<OpenFace> fonts_;  // indexed by the font number OpenFont gives
    int openCount_ = 0;
    std::vector<uint8_t> gray_;    // the last gray glyph, grown as needed
};

}  // namespace

uint32_t GlyphCodeToUnicode(int charSet, uint32_t code) {
    return code < kGlyphCodes ? CodeTable(charSet)[code] : 0;
}

GlyphService& FreeTypeGlyphs() {
    static FreeTypeGlyphSource source;
    return source;
}

}  // namespace qv
