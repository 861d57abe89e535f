// PNG files through libpng: 8-bit RGB, no alpha, all five row filters
// allowed. Pixels are read as red, green and blue scaled to the full 0-255
// range, as the JPEG writer reads them.
//
// libpng reports a fatal error by a long jump back here, with the decoder's
// discipline: no C++ object with a destructor between the setjmp and the
// longjmp, and every resource in a record that is released on either outcome.
#include <csetjmp>
#include <cstdio>

#include <png.h>

#include "QvLib.h"
#include "core/memory.h"
#include "graphics/base_image.h"
#include "graphics/image_saving.h"
#include "graphics/png_library.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvUseCLib";

constexpr int kNoMemory = -2;

struct PngEncode {
    png_structp png;
    png_infop info;
    FILE* file;
    const BaseImage* image;
    int level;
    uint8_t* volatile row;
};

int RunPng(PngEncode* e) {
    if (setjmp(png_jmpbuf(e->png))) return -1;

    const BaseImage& image = *e->image;
    e->row = static_cast<uint8_t*>(QV_ALLOC(size_t(image.width) * 3));
    if (!e->row) return kNoMemory;
    png_init_io(e->png, e->file);
    png_set_filter(e->png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_level(e->png, e->level);
    png_set_IHDR(e->png, e->info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(e->png, e->info);
    for (int y = 0; y < image.height; ++y) {
        UnpackRowToRgb(image, y, e->row);
        png_write_row(e->png, e->row);
    }
    png_write_end(e->png, nullptr);
    return 0;
}

}  // namespace

int WritePngImage(FILE* file, const BaseImage& image, int level) {
    PngEncode e{};
    e.file = file;
    e.image = &image;
    e.level = level;
    e.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &e, PngError, PngWarning, nullptr, PngAlloc, PngFree);
    if (!e.png) return AddLogText("ＰＮＧファイルの書き出しに失敗しました\n");
    e.info = png_create_info_struct(e.png);
    const int result = e.info ? RunPng(&e) : -1;
    FreeMemory(e.row);
    png_destroy_write_struct(&e.png, e.info ? &e.info : nullptr);
    if (result == 0) return 0;
    return AddLogText(result == kNoMemory ? "グラフィック保存用メモリの確保に失敗しました\n"
                                          : "ＰＮＧファイルの書き出しに失敗しました\n");
}

}  // namespace qv
