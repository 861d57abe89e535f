// The hero's portrait card: a young wanderer in a hooded cloak, lit by a
// torch from the left, inside a bronze frame. Drawn at (380, 30) with the
// transparency flag, so the corners outside the card are transparent.
#include <cmath>

#include "paint.h"
#include "pictures.h"

namespace assetgen {

namespace {

// The card is 250 by 235 pixels, and kCx is its horizontal centre. The eyes sit 16 pixels either
// side of it, at x 109 and 141.
constexpr double kW = 250, kH = 235, kCx = 125;
// Every shape's outline in FillShaded is stroked in this colour, and so is each eye's lash line.
const Rgb kOutline{0.10, 0.06, 0.06};

// Builds on the path the caller has just made. cairo_fill_preserve keeps that path, so the stroke
// traces the same shape, and the stroke then uses it up. Takes ownership of p: it is destroyed
// once set as the source. Each call sets a round join and a line width of 2, and both stay set on
// cr.
void FillShaded(cairo_t* cr, cairo_pattern_t* p) {
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    SetColor(cr, kOutline);
    cairo_set_line_width(cr, 2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// Torch light from the upper left: lighter on the left of each shape.
cairo_pattern_t* SideLight(double x0, double x1, Rgb lit, Rgb shade) {
    // The gradient runs only along x, so a shape's shading depends on horizontal position alone.
    // For example, SideLight(10, 240, ...) on the cloak is fully lit at x 10 and fully shaded from
    // x 240. The caller owns the returned pattern.
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, 0, x1, 0);
    cairo_pattern_add_color_stop_rgb(p, 0, lit.r, lit.g, lit.b);
    cairo_pattern_add_color_stop_rgb(p, 1, shade.r, shade.g, shade.b);
    return p;
}

// The radial gradient runs from a small circle at (70, 60) to a circle of radius 210 at (110,
// 120). This gives a warm glow in the upper left that fades to near-black. It fills the same inset
// rounded rectangle that PaintHero later clips to.
void PaintBackdrop(cairo_t* cr) {
    RoundedRect(cr, 4, 4, kW - 8, kH - 8, 10);
    cairo_pattern_t* p = cairo_pattern_create_radial(70, 60, 10, 110, 120, 210);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.55, 0.32, 0.16);
    cairo_pattern_add_color_stop_rgb(p, 0.5, 0.18, 0.11, 0.10);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.06, 0.05, 0.08);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// Shapes are painted back to front, so each later one overlaps the earlier ones. Several reach y =
// kH, and PaintHero's clip trims them to the card.
void PaintBody(cairo_t* cr) {
    // Cloak over the shoulders.
    cairo_move_to(cr, 12, kH);
    cairo_curve_to(cr, 18, 190, 50, 160, 92, 150);
    cairo_line_to(cr, 158, 150);
    cairo_curve_to(cr, 200, 160, 232, 190, 238, kH);
    cairo_close_path(cr);
    FillShaded(cr, SideLight(10, 240, Rgb{0.30, 0.36, 0.52}, Rgb{0.08, 0.09, 0.16}));
    // Leather jerkin between the cloak's edges.
    cairo_move_to(cr, 88, kH);
    cairo_curve_to(cr, 92, 200, 100, 175, 110, 160);
    cairo_line_to(cr, 140, 160);
    cairo_curve_to(cr, 150, 175, 158, 200, 162, kH);
    cairo_close_path(cr);
    FillShaded(cr, SideLight(88, 162, Rgb{0.58, 0.38, 0.22}, Rgb{0.26, 0.15, 0.08}));
    // Strap across the chest with a brass buckle.
    cairo_move_to(cr, 96, 186);
    cairo_line_to(cr, 156, 226);
    cairo_line_to(cr, 150, 234);
    cairo_line_to(cr, 92, 195);
    cairo_close_path(cr);
    FillShaded(cr, SideLight(90, 160, Rgb{0.38, 0.22, 0.12}, Rgb{0.18, 0.10, 0.05}));
    // The buckle comes after the strap so it sits on top of it.
    cairo_rectangle(cr, 117, 198, 12, 11);
    FillShaded(cr, SideLight(117, 129, Rgb{1.0, 0.85, 0.45}, Rgb{0.55, 0.38, 0.12}));
    // Scarf around the neck, red.
    cairo_move_to(cr, 92, 150);
    cairo_curve_to(cr, 100, 168, 150, 168, 158, 150);
    cairo_curve_to(cr, 156, 140, 96, 140, 92, 150);
    cairo_close_path(cr);
    FillShaded(cr, SideLight(92, 158, Rgb{0.85, 0.20, 0.16}, Rgb{0.40, 0.05, 0.06}));
    // The scarf's hanging tail starts at the jerkin's right neck corner (140, 160) and drops to
    // about y 205.
    cairo_move_to(cr, 140, 160);
    cairo_curve_to(cr, 150, 175, 146, 190, 154, 205);
    cairo_line_to(cr, 140, 204);
    cairo_curve_to(cr, 136, 188, 134, 176, 130, 162);
    cairo_close_path(cr);
    FillShaded(cr, SideLight(130, 155, Rgb{0.78, 0.16, 0.13}, Rgb{0.38, 0.05, 0.06}));
    // Hood lying back on the shoulders.
    cairo_move_to(cr, 60, 160);
    cairo_curve_to(cr, 50, 120, 70, 100, 80, 120);
    cairo_curve_to(cr, 86, 140, 92, 150, 96, 154);
    cairo_close_path(cr);
    FillShaded(cr, SideLight(50, 96, Rgb{0.34, 0.40, 0.58}, Rgb{0.12, 0.14, 0.24}));
    // The right half of the hood gets darker stops than the left because it faces away from the
    // torch.
    cairo_move_to(cr, 190, 160);
    cairo_curve_to(cr, 200, 120, 180, 100, 170, 120);
    cairo_curve_to(cr, 164, 140, 158, 150, 154, 154);
    cairo_close_path(cr);
    FillShaded(cr, SideLight(154, 200, Rgb{0.20, 0.24, 0.36}, Rgb{0.07, 0.08, 0.14}));
}

// Painted after PaintBody, so head parts overlap the scarf and hood. The fringe is drawn after the
// face so its locks fall over the forehead.
void PaintHead(cairo_t* cr) {
    const Rgb skinLit{1.0, 0.84, 0.70}, skinShade{0.72, 0.48, 0.38};
    // Neck.
    cairo_rectangle(cr, 111, 120, 28, 30);
    // Both stops come from the shade colour, so the neck stays darker than any part of the face.
    FillShaded(cr, SideLight(111, 139, skinShade, skinShade * 0.7));
    // Hair behind the head.
    cairo_move_to(cr, 78, 140);
    cairo_curve_to(cr, 64, 90, 80, 34, 125, 32);
    cairo_curve_to(cr, 170, 34, 186, 90, 172, 140);
    cairo_curve_to(cr, 160, 120, 90, 120, 78, 140);
    cairo_close_path(cr);
    FillShaded(cr, SideLight(70, 180, Rgb{0.30, 0.20, 0.20}, Rgb{0.10, 0.06, 0.08}));
    // Face: a soft oval narrowing to the chin.
    cairo_move_to(cr, 92, 80);
    cairo_curve_to(cr, 90, 110, 104, 134, 125, 138);
    cairo_curve_to(cr, 146, 134, 160, 110, 158, 80);
    cairo_curve_to(cr, 156, 56, 94, 56, 92, 80);
    cairo_close_path(cr);
    FillShaded(cr, SideLight(92, 160, skinLit, skinShade));
    // Cheek blush.
    for (double x : {106.0, 144.0}) {
        // Alpha fades from 0.45 to 0 at radius 9, the same radius as the arc, so each blush has no
        // visible edge.
        cairo_pattern_t* p = cairo_pattern_create_radial(x, 108, 1, x, 108, 9);
        cairo_pattern_add_color_stop_rgba(p, 0, 0.95, 0.45, 0.40, 0.45);
        cairo_pattern_add_color_stop_rgba(p, 1, 0.95, 0.45, 0.40, 0.0);
        cairo_set_source(cr, p);
        cairo_arc(cr, x, 108, 9, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }
    // Eyes: dark lash line, amber iris, highlight.
    for (int side = -1; side <= 1; side += 2) {
        const double ex = kCx + side * 16, ey = 96;
        // Cairo stores the path in device space, so the arc keeps the 1.25 vertical stretch after
        // restore. The result is an ellipse 6.5 wide and about 8.1 tall. The iris gradient and
        // later line widths are not scaled.
        cairo_save(cr);
        cairo_translate(cr, ex, ey);
        cairo_scale(cr, 1.0, 1.25);
        cairo_arc(cr, 0, 0, 6.5, 0, 2 * M_PI);
        cairo_restore(cr);
        // The gradient spans ey ± 8, which matches the ellipse's height, so the iris goes from
        // dark at the top to amber at the bottom.
        cairo_pattern_t* iris = cairo_pattern_create_linear(0, ey - 8, 0, ey + 8);
        cairo_pattern_add_color_stop_rgb(iris, 0, 0.25, 0.10, 0.05);
        cairo_pattern_add_color_stop_rgb(iris, 1, 0.85, 0.55, 0.18);
        cairo_set_source(cr, iris);
        cairo_fill(cr);
        cairo_pattern_destroy(iris);
        // The highlight is offset up and to the left, toward the torch.
        cairo_arc(cr, ex - 2, ey - 3, 2, 0, 2 * M_PI);
        SetColor(cr, Rgb{1, 1, 1});
        cairo_fill(cr);
        cairo_move_to(cr, ex - 10, ey - 5);
        cairo_curve_to(cr, ex - 5, ey - 11, ex + 5, ey - 11, ex + 10, ey - 6);
        SetColor(cr, kOutline);
        cairo_set_line_width(cr, 2.6);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        // Brows, set firm.
        cairo_move_to(cr, ex - side * 9, ey - 17);
        cairo_line_to(cr, ex + side * 9, ey - 15);
        SetColor(cr, Rgb{0.22, 0.12, 0.10});
        cairo_set_line_width(cr, 2.2);
        cairo_stroke(cr);
    }
    // Nose and mouth.
    cairo_move_to(cr, 126, 104);
    cairo_line_to(cr, 123, 114);
    cairo_line_to(cr, 127, 115);
    SetColor(cr, skinShade * 0.8);
    cairo_set_line_width(cr, 1.4);
    cairo_stroke(cr);
    cairo_move_to(cr, 117, 124);
    cairo_curve_to(cr, 122, 127, 128, 127, 133, 124);
    SetColor(cr, Rgb{0.55, 0.22, 0.20});
    cairo_set_line_width(cr, 1.8);
    cairo_stroke(cr);
    // Fringe over the forehead, in pointed locks.
    cairo_move_to(cr, 86, 92);
    cairo_curve_to(cr, 80, 50, 110, 30, 130, 34);
    cairo_curve_to(cr, 160, 36, 172, 60, 166, 96);
    cairo_line_to(cr, 156, 70);
    cairo_line_to(cr, 148, 84);
    cairo_line_to(cr, 138, 64);
    cairo_line_to(cr, 126, 82);
    cairo_line_to(cr, 116, 62);
    cairo_line_to(cr, 104, 80);
    cairo_line_to(cr, 98, 66);
    cairo_close_path(cr);
    FillShaded(cr, SideLight(80, 170, Rgb{0.42, 0.28, 0.26}, Rgb{0.12, 0.07, 0.09}));
    // Sheen on the hair.
    cairo_move_to(cr, 100, 48);
    cairo_curve_to(cr, 110, 40, 124, 38, 134, 40);
    SetColor(cr, Rgb{0.95, 0.75, 0.60}, 0.45);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
}

// The even-odd rule leaves only the 6-pixel ring between the two nested rectangles. The rule is
// set back to winding afterwards so it does not affect later fills on cr.
void PaintCardFrame(cairo_t* cr) {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    RoundedRect(cr, 0, 0, kW, kH, 12);
    RoundedRect(cr, 6, 6, kW - 12, kH - 12, 8);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, kW * 0.4, kH);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.90, 0.72, 0.40);
    cairo_pattern_add_color_stop_rgb(p, 0.5, 0.55, 0.38, 0.18);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.30, 0.18, 0.08);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // The half-pixel inset puts the 1-pixel stroke exactly on the outermost pixel row and column.
    RoundedRect(cr, 0.5, 0.5, kW - 1, kH - 1, 12);
    SetColor(cr, Rgb{0.18, 0.10, 0.05});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

}  // namespace

// Backdrop, body and head are drawn first. The clip matches the backdrop's inset rectangle, so
// nothing spills past it. The clip is then reset so the frame can cover the outer 6 pixels,
// including the 4-pixel margin the backdrop leaves. The caller owns and destroys the returned
// surface.
cairo_surface_t* PaintHero() {
    cairo_surface_t* s = NewPicture(int(kW), int(kH), true);
    cairo_t* cr = cairo_create(s);
    PaintBackdrop(cr);
    RoundedRect(cr, 4, 4, kW - 8, kH - 8, 10);
    cairo_clip(cr);
    PaintBody(cr);
    PaintHead(cr);
    cairo_reset_clip(cr);
    PaintCardFrame(cr);
    cairo_destroy(cr);
    return s;
}

}  // namespace assetgen
