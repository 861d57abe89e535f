// Font handles: the table of fonts, creating a font from a face at a size
// (its cell metrics, its glyph cache and drawing surface), deleting and
// re-creating fonts, the engine's default font and its settings, and the
// font system's start and end.
#include <algorithm>
#include <cstring>

#include "QvLib.h"
#include "core/handles.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/test_reset.h"
#include "font/font_record.h"
#include "graphics/handle_tables.h"
#include "platform/platform.h"
#include "render/display.h"

namespace qv {

namespace {

constexpr char kModule[] = "QvFont";

// Sizes beyond these make cells no glyph needs and caches of many megabytes.
constexpr int kMaxFontSize = 512;
// Together with kMaxFontSize this caps the weight handed to the glyph source, since
// OpenPlatformFont asks for thickness × 100.
constexpr int kMaxThickness = 1000;
// Byte budget for the automatic cell count, which SoftwareCacheCells divides by the area of one
// square cell.
constexpr int kAutoCellsBytes = 0x50000;
constexpr int kMinAutoCells = 20;

// The settings the default font is built from; CurrentDefaultFont compares the live default font
// against them and rebuilds it on any difference. Size 16 and thickness 6 match the fallbacks
// CreateFont applies to non-positive or negative input.
struct DefaultFontSettings {
    char face[kFaceNameBytes] = "";
    int size = 16;
    int thickness = 6;
    int fontType = 0;
    int charSetIndex = kCharSetShiftJis;
    int edgeSize = 1;
    int italic = 0;
    int space = 0;
};

constinit HandleTable<FontRecord, kFontKind> g_fonts;
DefaultFontSettings g_defaultSettings;
// -1 means there is no default font yet; DeleteFont resets it to -1 when the default font is
// deleted.
int g_defaultFont = -1;
bool g_textureCacheForbidden = false;
// 0 selects the automatic count in SoftwareCacheCells; any other value is taken as the number of
// cells.
int g_cacheCellSetting = 0;
// Only code page 949 selects Hangul for an automatic character set; every other page gives
// Shift-JIS.
int g_oemCodePage = 932;
// Lets EndFonts do nothing unless StartFonts ran first.
bool g_fontsStarted = false;

// The glyph source's character set for a character-set index.
int PlatformCharSet(int charSetIndex) {
    switch (charSetIndex) {
    case kCharSetShiftJis: return 128;
    case kCharSetHangul: return 129;
    default: return 1;
    }
}

int AutomaticCharSetIndex() { return g_oemCodePage == 949 ? kCharSetHangul : kCharSetShiftJis; }

// For example, RoundUp(19, 8) is (19 + 7) / 8 × 8 = 24. It assumes a positive multiple and a
// non-negative value.
int RoundUp(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

// out must hold kFaceNameBytes; a longer face is cut to kFaceNameBytes - 1 characters, and a null
// face gives an empty string.
void CopyFace(char* out, const char* face) {
    const size_t length = face ? strnlen(face, kFaceNameBytes - 1) : 0;
    if (length) std::memcpy(out, face, length);
    out[length] = '\0';
}

// The glyph source's font at the record's face, size and weight. A face the
// source does not know is stood in for by its default face.
int OpenPlatformFont(FontRecord* font, FontMetrics* metrics) {
    FontRequest request{};
    // An empty face becomes null, so the source picks its default face.
    request.face = font->face[0] ? font->face : nullptr;
    request.height = font->size;
    request.weight = font->thickness * 100;
    request.italic = font->italic != 0;
    request.charSet = PlatformCharSet(font->charSetIndex);
    *metrics = FontMetrics{};
    const int glyphFont = GetPlatform().glyphs->OpenFont(request, metrics);
    if (glyphFont < 0) {
        AddLogText(font->face[0] ? "指定のフォントの作成に失敗しました\n" : "フォントの作成に失敗しました\n");
        return -1;
    }
    // A substitution is logged only when a face was named, because with no name there is nothing
    // to substitute.
    if (font->face[0] && metrics->substituted)
        AddLogFormat("指定のフォント %s が見つからないので代わりのフォントを使用します\n", font->face);
    return glyphFont;
}

// Cells are squares wide enough for the widest glyph with its edge, rounded
// to whole bytes of a 1-bit row, and at least a line high.
void SetCellMetrics(FontRecord* font, const FontMetrics& metrics) {
    // The edge surrounds the glyph, so it adds its size on both sides.
    const int edge = (font->fontType & kFontTypeEdgeBit) ? 2 * font->edgeSize : 0;
    // A face that reports absurd metrics must not make absurd caches.
    const int limit = 2 * kMaxFontSize;
    // Example: maxCharWidth 16 with the edge bit and edgeSize 1 gives 16 + 2 + 2 = 20, rounded to
    // 24; height 17 gives 17 + 2 = 19, rounded to 20. The cell stays 24 wide, which is not below
    // 20.
    font->cellWidth = RoundUp(std::clamp(metrics.maxCharWidth, 0, limit) + 2 + edge, 8);
    font->cellHeight = RoundUp(std::clamp(metrics.height, 0, limit) + edge, 2);
    if (font->cellWidth < font->cellHeight) font->cellWidth = font->cellHeight;
    font->ascent = metrics.ascent;
}

int SoftwareCacheCells(int cellWidth) {
    int cells = g_cacheCellSetting;
    // Example: a 24-pixel cell gives 327680 / 576 = 568 cells; a 256-pixel cell gives 5, raised to
    // the minimum of 20.
    if (cells == 0) cells = std::max(kAutoCellsBytes / (cellWidth * cellWidth), kMinAutoCells);
    return std::min(cells, kMaxGlyphCells);
}

int CreateSoftwareCache(FontRecord* font) {
    // Type 0 needs only on or off per pixel; every other type keeps a byte per pixel so the ink
    // table can read levels up to 255.
    font->cacheBitsPerPixel = font->fontType == 0 ? 1 : 8;
    font->cellCount = SoftwareCacheCells(font->cellWidth);
    font->cacheWidth = font->cellWidth;
    // The cells are stacked in a single column of squares, each cellWidth high, so cellsPerColumn
    // works out equal to cellCount.
    font->cacheHeight = font->cellWidth * font->cellCount;
    font->cachePitch = (font->cacheBitsPerPixel * font->cellWidth + 7) / 8;
    font->cellsPerColumn = font->cacheHeight / font->cellWidth;
    font->cache = static_cast<uint8_t*>(QV_ALLOC_ZEROED(size_t(font->cacheHeight) * font->cachePitch));
    if (!font->cache) {
        AddLogText("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
        return -1;
    }
    return 0;
}

// Releases everything the record holds and empties its slot.
int DeleteFont(int handle) {
    FontRecord* font = g_fonts.Get(handle);
    if (!font) return -1;
    // CreateFont sets glyphFont to -1 right after allocation, so a creation that fails partway can
    // call this without closing a font it never opened.
    if (font->glyphFont >= 0) GetPlatform().glyphs->CloseFont(font->glyphFont);
    font->glyphFont = -1;
    FreeMemory(font->cache);
    font->cache = nullptr;
    ReleaseMemImg(&font->drawingSurface);
    if (handle == g_defaultFont) g_defaultFont = -1;
    return g_fonts.Free(handle);
}

int CreateFont(const char* face, int size, int thickness, int fontType, int charSetIndex, int edgeSize,
               int italic, int slot, int checkValue) {
    if (!ScreenExists()) return -1;

    // Out-of-range input is normalized rather than rejected; only the slot and check value below
    // can make the call fail.
    if (fontType < 0 || fontType > 3) fontType = 0;
    if (edgeSize == -1) edgeSize = 1;
    edgeSize = std::clamp(edgeSize, 0, kMaxEdgeSize);
    // An edge wider than 1 forces the edge bit on, but an edgeSize of 1 does not set the bit by
    // itself.
    if (edgeSize > 1) fontType |= kFontTypeEdgeBit;
    if (charSetIndex == -1) charSetIndex = AutomaticCharSetIndex();
    if (charSetIndex < 0 || charSetIndex > 2) charSetIndex = kCharSetShiftJis;
    if (size <= 0) size = 16;
    size = std::min(size, kMaxFontSize);
    if (thickness < 0) thickness = 6;
    thickness = std::min(thickness, kMaxThickness);
    // slot -1 takes any free slot. A given slot with its check value recreates a known handle, as
    // RecreateAllFonts does.
    if (slot < -1 || slot >= kMaxFonts || checkValue > kHandleCheckMax) return -1;

    FontRecord* font = nullptr;
    const int handle = slot == -1 ? g_fonts.Alloc(&font) : g_fonts.AllocAt(slot, checkValue, &font);
    if (handle < 0) return -1;
    font->glyphFont = -1;

    // On an 8-bit screen the anti-alias bit is cleared, which keeps the stored fontType from
    // matching what was asked for.
    if (ScreenColorBits() == 8) fontType &= ~kFontTypeAntialiasBit;
    font->edgeSize = edgeSize;
    font->fontType = fontType;
    font->size = size;
    font->thickness = thickness;
    font->italic = italic > 0 ? 1 : 0;
    font->extraAdvance = 0;
    font->charSetIndex = charSetIndex;
    // There is no 3D device to keep a texture cache in.
    font->useTextureCache = 0;
    CopyFace(font->face, face);

    FontMetrics metrics;
    // This order matters: the metrics come from the opened font, SetCellMetrics fixes the cell
    // width that the cache is sized by, and the surfaces come after the cache.
    font->glyphFont = OpenPlatformFont(font, &metrics);
    if (font->glyphFont < 0) {
        DeleteFont(handle);
        return -1;
    }
    SetCellMetrics(font, metrics);

    if (CreateSoftwareCache(font) != 0) {
        DeleteFont(handle);
        return -1;
    }
    if (CreateFontSurfaces(font) != 0) {
        AddLogText("フォント用描画スクリーンの作成に失敗しました\n");
        DeleteFont(handle);
        return -1;
    }
    EmptyGlyphCache(font);
    // It starts with no deletion notice; RecreateAllFonts restores one afterwards.
    font->header.deleteNotice = nullptr;
    return handle;
}

// Every stored setting is compared except the extra spacing, which is applied to the record
// separately and never forces a rebuild.
bool DefaultFontMatchesSettings(const FontRecord* font) {
    const DefaultFontSettings& s = g_defaultSettings;
    return std::strcmp(font->face, s.face) == 0 && font->fontType == s.fontType && font->size == s.size &&
           font->thickness == s.thickness && font->charSetIndex == s.charSetIndex &&
           font->edgeSize == s.edgeSize && font->italic == s.italic;
}

void ResetFontSettings() {
    g_defaultSettings = DefaultFontSettings{};
    g_defaultFont = -1;
    g_textureCacheForbidden = false;
    g_cacheCellSetting = 0;
}

// Rebuilds the default font from the settings of the current default font, or from the fallbacks
// when there is none. Every other font is deleted. It returns 0 even when the new default cannot
// be created.
int InitFonts() {
    if (!ScreenExists()) return -1;
    AddLogText("フォントの初期化を行います\n");
    IncreaseLogIndent();

    DefaultFontSettings remembered;
    // The -1 values reach CreateFont, which turns them into type 0, the automatic character set
    // and edge size 1.
    remembered.fontType = -1;
    remembered.charSetIndex = -1;
    remembered.edgeSize = -1;
    remembered.space = g_defaultSettings.space;
    if (const FontRecord* old = g_fonts.Get(g_defaultFont)) {
        CopyFace(remembered.face, old->face);
        remembered.thickness = old->thickness;
        remembered.fontType = old->fontType;
        remembered.size = old->size;
        remembered.edgeSize = old->edgeSize;
        remembered.charSetIndex = old->charSetIndex;
        remembered.italic = old->italic;
    }
    // Empty slots give handles that DeleteFont rejects with -1, so every slot can be passed in.
    for (int slot = 0; slot < kMaxFonts; ++slot) DeleteFont(g_fonts.HandleAt(slot));

    g_defaultFont = CreateFont(remembered.face, remembered.size, remembered.thickness, remembered.fontType,
                               remembered.charSetIndex, remembered.edgeSize, remembered.italic, -1, -1);
    if (FontRecord* font = g_fonts.Get(g_defaultFont)) font->extraAdvance = remembered.space;

    DecreaseLogIndent();
    AddLogText("フォントの初期化は正常に終了しました\n");
    return 0;
}

void ResetFontsForTests() {
    ResetFontSettings();
    g_fonts.Reset();
    g_oemCodePage = 932;
    g_fontsStarted = false;
}
const TestReset kTestReset{ResetFontsForTests};

}  // namespace

FontRecord* GetFontRecord(int font) { return g_fonts.Get(font); }

int CurrentDefaultFont() {
    const FontRecord* font = g_fonts.Get(g_defaultFont);
    if (font && DefaultFontMatchesSettings(font)) return g_defaultFont;
    if (font) DeleteFont(g_defaultFont);
    const DefaultFontSettings& s = g_defaultSettings;
    // -1 becomes edge size 1 in CreateFont, which is what an edgeless font stores. The settings'
    // default is also 1, so the rebuilt font matches them.
    const int edgeSize = (s.fontType & kFontTypeEdgeBit) ? s.edgeSize : -1;
    g_defaultFont = CreateFont(s.face, s.size, s.thickness, s.fontType, s.charSetIndex, edgeSize, s.italic, -1, -1);
    if (FontRecord* created = g_fonts.Get(g_defaultFont)) created->extraAdvance = s.space;
    return g_defaultFont;
}

// The table is emptied before InitFonts runs, so InitFonts finds no old default font and builds
// one from the fallbacks.
void StartFonts() {
    g_fonts.Reset();
    ResetFontSettings();
    g_fontsStarted = true;
    InitFonts();
}

void EndFonts() {
    if (!g_fontsStarted) return;
    // InitFonts deletes every font and builds a new default, which is then deleted as well, so no
    // font is left.
    InitFonts();
    DeleteFont(g_defaultFont);
    g_fontsStarted = false;
}

void SetOemCodePage(int codePage) { g_oemCodePage = codePage; }
int OemCodePage() { return g_oemCodePage; }

}  // namespace qv

using qv::g_defaultSettings;
using qv::g_fonts;

int CreateFontToHandle(const char* face, int size, int thickness, int fontType, int charSetIndex,
                       int edgeSize, int italic, int slot, int checkValue) {
    return qv::CreateFont(face, size, thickness, fontType, charSetIndex, edgeSize, italic, slot, checkValue);
}

int DeleteFontToHandle(int font) { return qv::DeleteFont(font); }

int InitFontToHandle() { return qv::InitFonts(); }

int RecreateAllFonts() {
    for (int slot = 0; slot < qv::kMaxFonts; ++slot) {
        const int handle = g_fonts.HandleAt(slot);
        const qv::FontRecord* old = g_fonts.Get(handle);
        if (!old) continue;
        char face[qv::kFaceNameBytes];
        qv::CopyFace(face, old->face);
        // Every field is copied out first because DeleteFont frees the record that old points to.
        const int fontType = old->fontType, charSetIndex = old->charSetIndex, size = old->size;
        const int thickness = old->thickness, edgeSize = old->edgeSize, italic = old->italic;
        const int extraAdvance = old->extraAdvance, checkNumber = old->header.checkNumber;
        const bool wasDefault = handle == qv::g_defaultFont;
        // The handle lives on, so the caller's deletion notice is neither
        // raised nor dropped by the re-creation.
        int* notice = old->header.deleteNotice;
        g_fonts.SetDeleteNotice(handle, nullptr);
        qv::DeleteFont(handle);
        // The same slot and check number give back the same handle value, so callers' handles stay
        // valid.
        const int again = qv::CreateFont(face, size, thickness, fontType, charSetIndex, edgeSize, italic, slot,
                                         checkNumber);
        if (qv::FontRecord* font = g_fonts.Get(again)) {
            font->extraAdvance = extraAdvance;
            font->header.deleteNotice = notice;
            if (wasDefault) qv::g_defaultFont = again;
        } else if (notice) {
            *notice = 1;
        }
    }
    return 0;
}

int SetFontDeleteFlagPointer(int font, int* flag) { return g_fonts.SetDeleteNotice(font, flag); }

int SetFontSpaceToHandle(int space, int font) {
    qv::FontRecord* record = g_fonts.Get(font);
    if (!record) return -1;
    record->extraAdvance = space;
    return 0;
}

int GetFontSizeToHandle(int font) {
    const qv::FontRecord* record = g_fonts.Get(font);
    return record ? record->size : -1;
}

int GetFontCellWidthToHandle(int font) {
    const qv::FontRecord* record = g_fonts.Get(font);
    return record ? record->cellWidth : -1;
}

int GetFontStateToHandle(char* faceOut, int* sizeOut, int* thicknessOut, int font) {
    const qv::FontRecord* record = g_fonts.Get(font);
    if (!record) return -1;
    // faceOut must hold kFaceNameBytes, the longest face CopyFace can store together with its
    // terminator.
    if (faceOut) std::strcpy(faceOut, record->face);
    if (sizeOut) *sizeOut = record->size;
    if (thicknessOut) *thicknessOut = record->thickness;
    return 0;
}

int GetFontUseTextureCacheToHandle(int font) {
    const qv::FontRecord* record = g_fonts.Get(font);
    return record ? record->useTextureCache : -1;
}

int SetFontCacheToTextureFlag(int flag) {
    // Only a flag of 0 forbids the texture cache; any other value allows it.
    qv::g_textureCacheForbidden = flag == 0;
    return 0;
}

int GetFontCacheToTextureFlag() { return qv::g_textureCacheForbidden ? 0 : 1; }

int SetFontCacheCharNum(int count) {
    // Out-of-range counts are clamped: a negative count becomes 0 (automatic), and counts above
    // kMaxGlyphCells are cut to it.
    qv::g_cacheCellSetting = std::clamp(count, 0, qv::kMaxGlyphCells);
    return 0;
}

int GetFontCacheCharNum() { return qv::g_cacheCellSetting; }

int GetDefaultFontHandle() { return qv::CurrentDefaultFont(); }

int SetDefaultFontSize(int size) {
    // The same normalization CreateFont applies, so the stored setting matches what the rebuilt
    // font records.
    g_defaultSettings.size = size <= 0 ? 16 : std::min(size, qv::kMaxFontSize);
    qv::CurrentDefaultFont();
    return 0;
}

int SetDefaultFontThickness(int thickness) {
    g_defaultSettings.thickness = thickness < 0 ? 6 : std::min(thickness, qv::kMaxThickness);
    qv::CurrentDefaultFont();
    return 0;
}

int SetDefaultFontSizeThickness(int size, int thickness) {
    // Unlike the other setters, this one changes nothing when there is no screen.
    if (!qv::ScreenExists()) return -1;
    g_defaultSettings.size = size <= 0 ? 16 : std::min(size, qv::kMaxFontSize);
    g_defaultSettings.thickness = thickness < 0 ? 6 : std::min(thickness, qv::kMaxThickness);
    qv::CurrentDefaultFont();
    return 0;
}

int SetDefaultFontFace(const char* face, int charSetIndex) {
    qv::CopyFace(g_defaultSettings.face, face);
    if (charSetIndex == -1) charSetIndex = qv::AutomaticCharSetIndex();
    if (charSetIndex < 0 || charSetIndex > 2) charSetIndex = qv::kCharSetShiftJis;
    g_defaultSettings.charSetIndex = charSetIndex;
    qv::CurrentDefaultFont();
    return 0;
}

int SetDefaultFontType(int fontType) {
    // A type outside 0–3 becomes 0, as CreateFont would make it.
    g_defaultSettings.fontType = fontType < 0 || fontType > 3 ? 0 : fontType;
    qv::CurrentDefaultFont();
    return 0;
}

int SetDefaultFontSpace(int space) {
    g_defaultSettings.space = space;
    qv::CurrentDefaultFont();
    // CurrentDefaultFont applies the spacing only when it builds a new font, and spacing never
    // forces a rebuild, so an unchanged default font gets it here.
    if (qv::FontRecord* font = g_fonts.Get(qv::g_defaultFont)) font->extraAdvance = space;
    return 0;
}

// Reading the size can itself rebuild the default font when the settings have changed.
int GetDefaultFontSize() { return GetFontSizeToHandle(qv::CurrentDefaultFont()); }

int GetDefaultFontCellWidth() { return GetFontCellWidthToHandle(qv::CurrentDefaultFont()); }
