// The field screen's furniture: the frame around the view, the frame around
// the message box, and the HP and MP bars.
#include <cmath>

#include "noise.h"
#include "paint.h"
#include "pictures.h"
#include "text.h"

namespace assetgen {

namespace {

// The view is drawn at (30, 30)-(350, 330) and its frame at (20, 10), so the
// opening is (10, 20)-(330, 320) in the frame picture.
constexpr int kViewFrameW = 340, kViewFrameH = 330;
constexpr int kViewHoleX = 10, kViewHoleY = 20, kViewHoleW = 320, kViewHoleH = 300;
// The message box is (30, 345)-(440, 465) and its frame is drawn at
// (28, 343); the frame keeps to the box's rim, clear of the text at x 45.
constexpr int kMessageFrameW = 414, kMessageFrameH = 124, kMessageBand = 7;

const Rgb kBronzeLight{0.86, 0.66, 0.36}, kBronze{0.55, 0.38, 0.18}, kBronzeDark{0.20, 0.12, 0.06};

// A metal band between an outer and an inner rectangle, lit from the top
// left, with a hammered texture.
void PaintBand(cairo_surface_t* s, cairo_t* cr, double ox, double oy, double ow, double oh, double ix, double iy,
               double iw, double ih, double radius) {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    RoundedRect(cr, ox, oy, ow, oh, radius);
    cairo_rectangle(cr, ix, iy, iw, ih);
    cairo_pattern_t* metal = cairo_pattern_create_linear(ox, oy, ox + ow * 0.3, oy + oh);
    cairo_pattern_add_color_stop_rgb(metal, 0, kBronzeLight.r, kBronzeLight.g, kBronzeLight.b);
    cairo_pattern_add_color_stop_rgb(metal, 0.5, kBronze.r, kBronze.g, kBronze.b);
    cairo_pattern_add_color_stop_rgb(metal, 1, kBronzeDark.r * 1.6, kBronzeDark.g * 1.6, kBronzeDark.b * 1.6);
    cairo_set_source(cr, metal);
    cairo_fill(cr);
    cairo_pattern_destroy(metal);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);

    // Rims: outer edge dark, inner edge with a bright lip on its lower and
    // right sides (facing the light across the opening).
    RoundedRect(cr, ox + 0.5, oy + 0.5, ow - 1, oh - 1, radius);
    SetColor(cr, kBronzeDark);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_rectangle(cr, ix - 0.5, iy - 0.5, iw + 1, ih + 1);
    SetColor(cr, kBronzeDark);
    cairo_stroke(cr);
    cairo_move_to(cr, ix - 1.5, iy + ih + 1.5);
    cairo_line_to(cr, ix + iw + 1.5, iy + ih + 1.5);
    cairo_line_to(cr, ix + iw + 1.5, iy - 1.5);
    SetColor(cr, kBronzeLight, 0.7);
    cairo_stroke(cr);

    cairo_surface_flush(s);
    TintPicture(s, [](double x, double y) {
        const double n = 0.88 + 0.24 * Fbm(x * 0.35, y * 0.35, 3, 950u);
        return Rgb{n, n, n};
    });
}

void PaintRivet(cairo_t* cr, double x, double y, double r) {
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    cairo_pattern_t* p = cairo_pattern_create_radial(x - r * 0.4, y - r * 0.4, r * 0.1, x, y, r);
    cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 0.92, 0.70);
    cairo_pattern_add_color_stop_rgb(p, 0.6, kBronze.r, kBronze.g, kBronze.b);
    cairo_pattern_add_color_stop_rgb(p, 1, kBronzeDark.r, kBronzeDark.g, kBronzeDark.b);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

}  // namespace

cairo_surface_t* PaintViewFrame() {
    cairo_surface_t* s = NewPicture(kViewFrameW, kViewFrameH, true);
    cairo_t* cr = cairo_create(s);
    PaintBand(s, cr, 0, 0, kViewFrameW, kViewFrameH, kViewHoleX, kViewHoleY, kViewHoleW, kViewHoleH, 6);
    // The crest on the broad top band: a red gem between two wings of
    // engraved lines.
    const double cx = kViewFrameW / 2.0, cy = kViewHoleY / 2.0;
    for (int side = -1; side <= 1; side += 2) {
        for (int i = 0; i < 3; ++i) {
            cairo_move_to(cr, cx + side * 16, cy - 4 + i * 4);
            cairo_line_to(cr, cx + side * (60 - i * 12), cy - 4 + i * 4);
            SetColor(cr, kBronzeDark, 0.8);
            cairo_set_line_width(cr, 1.2);
            cairo_stroke(cr);
        }
    }
    cairo_move_to(cr, cx, cy - 8);
    cairo_line_to(cr, cx + 11, cy);
    cairo_line_to(cr, cx, cy + 8);
    cairo_line_to(cr, cx - 11, cy);
    cairo_close_path(cr);
    cairo_pattern_t* gem = cairo_pattern_create_radial(cx - 3, cy - 3, 1, cx, cy, 11);
    cairo_pattern_add_color_stop_rgb(gem, 0, 1.0, 0.8, 0.8);
    cairo_pattern_add_color_stop_rgb(gem, 1, 0.5, 0.02, 0.06);
    cairo_set_source(cr, gem);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(gem);
    SetColor(cr, kBronzeDark);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    PaintRivet(cr, 10, 10, 4.5);
    PaintRivet(cr, kViewFrameW - 10, 10, 4.5);
    PaintRivet(cr, 5, kViewFrameH - 5, 3);
    PaintRivet(cr, kViewFrameW - 5, kViewFrameH - 5, 3);
    cairo_destroy(cr);
    return s;
}

cairo_surface_t* PaintMessageFrame() {
    cairo_surface_t* s = NewPicture(kMessageFrameW, kMessageFrameH, true);
    cairo_t* cr = cairo_create(s);
    const int b = kMessageBand;
    PaintBand(s, cr, 0, 0, kMessageFrameW, kMessageFrameH, b, b, kMessageFrameW - 2 * b, kMessageFrameH - 2 * b, 4);
    PaintRivet(cr, b / 2.0, b / 2.0, 2.6);
    PaintRivet(cr, kMessageFrameW - b / 2.0, b / 2.0, 2.6);
    PaintRivet(cr, b / 2.0, kMessageFrameH - b / 2.0, 2.6);
    PaintRivet(cr, kMessageFrameW - b / 2.0, kMessageFrameH - b / 2.0, 2.6);
    cairo_destroy(cr);
    return s;
}

cairo_surface_t* PaintBars() {
    // Rows of 25: HP back, MP back, HP fill, MP fill. A fill is drawn over
    // its back from the left edge with a width that follows the value, so
    // both share one rim and one label position.
    cairo_surface_t* s = NewPicture(250, 100, false);
    cairo_t* cr = cairo_create(s);
    const Rgb hpBack{0.16, 0.05, 0.05}, mpBack{0.05, 0.06, 0.16};
    const Rgb hpTop{1.0, 0.55, 0.45}, hpMid{0.82, 0.12, 0.10}, hpLow{0.45, 0.03, 0.04};
    const Rgb mpTop{0.55, 0.75, 1.0}, mpMid{0.12, 0.32, 0.85}, mpLow{0.04, 0.10, 0.42};
    for (int row = 0; row < 4; ++row) {
        const double y = row * 25;
        const bool fill = row >= 2;
        const bool hp = (row % 2) == 0;
        // Rim.
        cairo_rectangle(cr, 0, y, 250, 25);
        SetColor(cr, Rgb{0.12, 0.09, 0.07});
        cairo_fill(cr);
        cairo_rectangle(cr, 0.5, y + 0.5, 249, 24);
        SetColor(cr, Rgb{0.62, 0.46, 0.24});
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        // Channel.
        cairo_rectangle(cr, 3, y + 3, 244, 19);
        if (fill) {
            cairo_pattern_t* p = cairo_pattern_create_linear(0, y + 3, 0, y + 22);
            const Rgb top = hp ? hpTop : mpTop, mid = hp ? hpMid : mpMid, low = hp ? hpLow : mpLow;
            cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
            cairo_pattern_add_color_stop_rgb(p, 0.35, mid.r, mid.g, mid.b);
            cairo_pattern_add_color_stop_rgb(p, 1, low.r, low.g, low.b);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
            // Gloss along the top.
            cairo_rectangle(cr, 3, y + 4, 244, 4);
            SetColor(cr, Rgb{1, 1, 1}, 0.18);
            cairo_fill(cr);
        } else {
            cairo_pattern_t* p = VerticalGradient(y + 3, (hp ? hpBack : mpBack) * 0.5, y + 22, hp ? hpBack : mpBack);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
        }
        // Notches every 25 points.
        for (int i = 1; i < 10; ++i) {
            cairo_move_to(cr, 3 + i * 24.4 + 0.5, y + 17);
            cairo_line_to(cr, 3 + i * 24.4 + 0.5, y + 22);
            SetColor(cr, Rgb{0, 0, 0}, fill ? 0.35 : 0.5);
            cairo_stroke(cr);
        }
        TextPath(cr, Face::Gothic, 14, 8, y + 18, hp ? u8"HP" : u8"MP");
        SetColor(cr, Rgb{0.05, 0.03, 0.02}, 0.8);
        cairo_set_line_width(cr, 2.5);
        cairo_stroke_preserve(cr);
        SetColor(cr, fill ? Rgb{1.0, 0.96, 0.86} : Rgb{0.55, 0.50, 0.45});
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    return s;
}

}  // namespace assetgen
