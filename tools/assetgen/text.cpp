// IPA font faces through FreeType, drawn as cairo paths.
#include "text.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>

namespace assetgen {

namespace {

FT_Library g_library = nullptr;
FT_Face g_ftFaces[2] = {nullptr, nullptr};
cairo_font_face_t* g_faces[2] = {nullptr, nullptr};
cairo_user_data_key_t g_faceKey;

// The proportional faces: the game's own text is set in the proportional
// Mincho, and the pictures match it.
const char* const kFontFiles[2] = {
    "/usr/share/fonts/opentype/ipafont-mincho/ipamp.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
};

void UseFace(cairo_t* cr, Face face, double size) {
    cairo_set_font_face(cr, g_faces[int(face)]);
    cairo_set_font_size(cr, size);
    // Unhinted outlines: the same shapes whatever the machine's settings.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

const char* AsChars(const char8_t* text) { return reinterpret_cast<const char*>(text); }

}  // namespace

bool LoadFonts() {
    if (FT_Init_FreeType(&g_library) != 0) {
        std::fprintf(stderr, "assetgen: FreeType cannot start\n");
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        if (FT_New_Face(g_library, kFontFiles[i], 0, &g_ftFaces[i]) != 0) {
            std::fprintf(stderr, "assetgen: cannot open the font %s (package fonts-ipafont)\n", kFontFiles[i]);
            return false;
        }
        g_faces[i] = cairo_ft_font_face_create_for_ft_face(g_ftFaces[i], FT_LOAD_NO_HINTING);
        // cairo may hold the face in its caches after we let go of it: it
        // closes the FreeType face itself when the last reference goes.
        cairo_font_face_set_user_data(g_faces[i], &g_faceKey, g_ftFaces[i],
                                      [](void* face) { FT_Done_Face(static_cast<FT_Face>(face)); });
    }
    return true;
}

void FreeFonts() {
    for (int i = 0; i < 2; ++i) {
        if (g_faces[i]) cairo_font_face_destroy(g_faces[i]);
        g_faces[i] = nullptr;
        g_ftFaces[i] = nullptr;
    }
    // Empties cairo's font caches, which closes the faces, before the
    // library they belong to goes.
    cairo_debug_reset_static_data();
    if (g_library) FT_Done_FreeType(g_library);
    g_library = nullptr;
}

void TextPath(cairo_t* cr, Face face, double size, double x, double y, const char8_t* text) {
    UseFace(cr, face, size);
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, AsChars(text));
}

double TextWidth(cairo_t* cr, Face face, double size, const char8_t* text) {
    UseFace(cr, face, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, AsChars(text), &extents);
    return extents.x_advance;
}

}  // namespace assetgen
