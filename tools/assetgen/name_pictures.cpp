// Name entry: the on-screen kana keyboard and the strip that spells the
// hero's name. The game frames the cell under the cursor at
// (14 + 38 c, 255 + 39 r) - (52 + 38 c, 294 + 39 r), c 0-9, r 0-4, and the
// command rows at (429, 255 + 39 r) - (596, 294 + 39 r); it draws the strip
// at (185, 116), 40 pixels more of it per click.
#include <cmath>

#include "noise.h"
#include "paint.h"
#include "pictures.h"
#include "stone.h"
#include "text.h"

namespace assetgen {

namespace {

constexpr int kGridX = 14, kGridY = 255, kCellW = 38, kCellH = 39;
constexpr int kCommandX0 = 429, kCommandX1 = 596;
constexpr int kNameX = 185, kNameY = 116, kNameCell = 40, kNameCells = 6, kNameHeight = 43;

// Columns of the gojuon table, left to right; rows are the five vowels.
const char8_t* const kKana[5][10] = {
    {u8"あ", u8"か", u8"さ", u8"た", u8"な", u8"は", u8"ま", u8"や", u8"ら", u8"わ"},
    {u8"い", u8"き", u8"し", u8"ち", u8"に", u8"ひ", u8"み", u8"ゃ", u8"り", u8"を"},
    {u8"う", u8"く", u8"す", u8"つ", u8"ぬ", u8"ふ", u8"む", u8"ゆ", u8"る", u8"ん"},
    {u8"え", u8"け", u8"せ", u8"て", u8"ね", u8"へ", u8"め", u8"ゅ", u8"れ", u8"ー"},
    {u8"お", u8"こ", u8"そ", u8"と", u8"の", u8"ほ", u8"も", u8"よ", u8"ろ", u8"゛"},
};
const char8_t* const kCommands[5] = {u8"ひらがな", u8"カタカナ", u8"いちもじけす", u8"もどる", u8"けってい"};

void CentredText(cairo_t* cr, Face face, double size, double cx, double baseline, const char8_t* text, Rgb fill,
                 Rgb outline, double outlineWidth) {
    const double w = TextWidth(cr, face, size, text);
    TextPath(cr, face, size, cx - w / 2, baseline, text);
    if (outlineWidth > 0) {
        SetColor(cr, outline);
        cairo_set_line_width(cr, outlineWidth);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke_preserve(cr);
    }
    SetColor(cr, fill);
    cairo_fill(cr);
}

// A bevelled stone key: light upper-left rim, dark lower-right rim.
void PaintKey(cairo_t* cr, double x, double y, double w, double h, uint32_t seed) {
    const double k = 0.9 + 0.2 * Hash2(int(x), int(y), seed);
    RoundedRect(cr, x + 2, y + 2, w - 4, h - 4, 4);
    cairo_pattern_t* face = VerticalGradient(y, Rgb{0.33, 0.29, 0.27} * k, y + h, Rgb{0.20, 0.17, 0.16} * k);
    cairo_set_source(cr, face);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(face);
    SetColor(cr, Rgb{0.07, 0.05, 0.05});
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_move_to(cr, x + 4, y + h - 5);
    cairo_line_to(cr, x + 4, y + 4);
    cairo_line_to(cr, x + w - 5, y + 4);
    SetColor(cr, Rgb{0.62, 0.55, 0.48}, 0.6);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// A gilt-edged panel that groups a part of the screen.
void PaintPanel(cairo_t* cr, double x, double y, double w, double h) {
    RoundedRect(cr, x, y, w, h, 8);
    SetColor(cr, Rgb{0.06, 0.05, 0.07}, 0.82);
    cairo_fill_preserve(cr);
    SetColor(cr, Rgb{0.70, 0.52, 0.26});
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    RoundedRect(cr, x + 4, y + 4, w - 8, h - 8, 5);
    SetColor(cr, Rgb{0.40, 0.28, 0.14});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

}  // namespace

cairo_surface_t* PaintKeyboard() {
    cairo_surface_t* s = NewPicture(640, 480, false);
    ShadePicture(s, 2, [](double x, double y) {
        const Rgb rock = CaveRock(x, y, 800u);
        const double dx = (x - 320) / 420, dy = (y - 150) / 380;
        const double light = 0.35 + 0.9 * std::exp(-(dx * dx + dy * dy) * 3.0);
        return rock * Rgb{0.85, 0.75, 0.70} * light;
    });
    cairo_t* cr = cairo_create(s);

    CentredText(cr, Face::Mincho, 30, 320, 62, u8"名前を決めてください", Rgb{0.96, 0.84, 0.55}, Rgb{0.10, 0.05, 0.03}, 4);

    // The name plate; the strip's letters appear on its slots.
    PaintPanel(cr, kNameX - 95, kNameY - 16, kNameCell * kNameCells + 130, kNameHeight + 30);
    CentredText(cr, Face::Mincho, 20, kNameX - 45, kNameY + 30, u8"なまえ", Rgb{0.85, 0.75, 0.60}, Rgb{}, 0);
    for (int i = 0; i < kNameCells; ++i) {
        const double x = kNameX + i * kNameCell;
        cairo_rectangle(cr, x + 4, kNameY + kNameHeight - 4, kNameCell - 8, 2);
        SetColor(cr, Rgb{0.75, 0.58, 0.30});
        cairo_fill(cr);
    }

    CentredText(cr, Face::Gothic, 16, 205, 232, u8"文字をクリックしてください", Rgb{0.80, 0.74, 0.66}, Rgb{}, 0);
    PaintPanel(cr, kGridX - 8, kGridY - 8, kCellW * 10 + 16, kCellH * 5 + 16);
    PaintPanel(cr, kCommandX0 - 8, kGridY - 8, kCommandX1 - kCommandX0 + 16, kCellH * 5 + 16);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 10; ++c) {
            const double x = kGridX + c * kCellW, y = kGridY + r * kCellH;
            PaintKey(cr, x, y, kCellW, kCellH, 810u);
            CentredText(cr, Face::Mincho, 22, x + kCellW / 2.0, y + 28, kKana[r][c], Rgb{0.97, 0.92, 0.80},
                        Rgb{0.08, 0.05, 0.04}, 3);
        }
        const double y = kGridY + r * kCellH;
        PaintKey(cr, kCommandX0, y, kCommandX1 - kCommandX0, kCellH, 820u);
        CentredText(cr, Face::Gothic, 18, (kCommandX0 + kCommandX1) / 2.0, y + 26, kCommands[r],
                    Rgb{0.95, 0.86, 0.62}, Rgb{0.08, 0.05, 0.04}, 3);
    }
    cairo_destroy(cr);
    return s;
}

cairo_surface_t* PaintNameStrip() {
    cairo_surface_t* s = NewPicture(kNameCell * kNameCells, kNameHeight, true);
    cairo_t* cr = cairo_create(s);
    // The hero's name, one kana per cell; the later cells stay empty.
    const char8_t* const name[2] = {u8"と", u8"わ"};
    for (int i = 0; i < 2; ++i) {
        CentredText(cr, Face::Mincho, 32, kNameCell * i + kNameCell / 2.0, 33, name[i], Rgb{1.0, 0.95, 0.82},
                    Rgb{0.12, 0.05, 0.03}, 4);
    }
    cairo_destroy(cr);
    return s;
}

}  // namespace assetgen
