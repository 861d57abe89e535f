// Colours, supersampled shading and path shapes.
#include "paint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace assetgen {

Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

double SmoothStep(double edge0, double edge1, double x) {
    // Hermite curve on the clamped position: edges 0 and 1 with x = 0.25 give t = 0.25 and a
    // result of 0.15625.
    const double t = Clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

cairo_surface_t* NewPicture(int width, int height, bool alpha) {
    cairo_surface_t* s = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    // SOURCE replaces pixels, alpha included, rather than compositing over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, alpha ? 0 : 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    return s;
}

namespace {

// Clamps before scaling, then rounds: 0.5 gives 127.5, rounded to 128.
uint8_t ToByte(double v) { return uint8_t(std::lround(Clamp01(v) * 255.0)); }

}  // namespace

void ShadePicture(cairo_surface_t* picture, int samples, const std::function<Rgb(double, double)>& shade) {
    // Flushing first makes any pending cairo drawing land before the raw bytes are read;
    // mark_dirty at the end tells cairo the bytes changed.
    cairo_surface_flush(picture);
    const int width = cairo_image_surface_get_width(picture);
    const int height = cairo_image_surface_get_height(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    unsigned char* data = cairo_image_surface_get_data(picture);
    // Sample offsets are (s + 0.5) / samples: with 2 samples they are 0.25 and 0.75 inside each
    // pixel.
    const double step = 1.0 / samples;
    for (int y = 0; y < height; ++y) {
        // Rows are addressed by stride, which may be wider than width × 4 bytes.
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            Rgb sum;
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx)
                    sum = sum + shade(x + (sx + 0.5) * step, y + (sy + 0.5) * step);
            sum = sum * (1.0 / (samples * samples));
            // Writes a full alpha byte with red, green and blue in bits 16-23, 8-15 and 0-7 of the
            // native 32-bit word, replacing whatever the pixel held.
            row[x] = 0xFF000000u | uint32_t(ToByte(sum.r)) << 16 | uint32_t(ToByte(sum.g)) << 8 | ToByte(sum.b);
        }
    }
    cairo_surface_mark_dirty(picture);
}

void TintPicture(cairo_surface_t* picture, const std::function<Rgb(double, double)>& tint) {
    cairo_surface_flush(picture);
    const int width = cairo_image_surface_get_width(picture);
    const int height = cairo_image_surface_get_height(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    unsigned char* data = cairo_image_surface_get_data(picture);
    // RGB24 leaves the top byte unused, so its alpha is taken as 255.
    const bool opaque = cairo_image_surface_get_format(picture) == CAIRO_FORMAT_RGB24;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            const Rgb k = tint(x + 0.5, y + 0.5);
            // Premultiplied channels stay within their alpha when scaled down.
            const uint32_t a = opaque ? 255u : p >> 24;
            const auto scale = [&](int shift, double f) {
                // Factors above 1 are clamped, so tinting only darkens, and the cap at alpha keeps
                // each premultiplied channel valid.
                const double v = std::min(double((p >> shift) & 0xFF) * Clamp01(f), double(a));
                return uint32_t(std::lround(v)) << shift;
            };
            // The alpha byte is kept unchanged.
            row[x] = (p & 0xFF000000u) | scale(16, k.r) | scale(8, k.g) | scale(0, k.b);
        }
    }
    cairo_surface_mark_dirty(picture);
}

void SetColor(cairo_t* cr, Rgb c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double radius) {
    // Caps the radius at half the shorter side: w 20, h 10 and radius 8 give 5.
    const double r = std::min(radius, std::min(w, h) / 2);
    // A fresh sub-path keeps the first arc from being joined by a line to any current point. Each
    // later arc starts with a straight line from the previous arc's end, and those lines form the
    // sides.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

cairo_pattern_t* VerticalGradient(double y0, Rgb top, double y1, Rgb bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
    return p;
}

}  // namespace assetgen
