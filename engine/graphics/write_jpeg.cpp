// JPEG files through libjpeg-turbo. Pixels are read as red, green and blue
// scaled to the full 0-255 range (a 5:6:5 white is 255, 255, 255), unlike
// the BMP writer's shifts: a JPEG is meant to look right, not to carry the
// screen's exact bits.
//
// libjpeg reports a fatal error by a long jump back here, with the decoder's
// discipline: no C++ object with a destructor between the setjmp and the
// longjmp, and every resource in a record that is released on either outcome.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "QvLib.h"
#include "core/memory.h"
#include "graphics/base_image.h"
#include "graphics/image_saving.h"
#include "graphics/jpeg_library.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvUseCLib";

struct JpegEncode {
    jpeg_compress_struct cinfo;
    JpegError error;
    FILE* file;
    const BaseImage* image;
    int quality;
    uint8_t* volatile row;
    volatile bool created;
};

constexpr int kNoMemory = -2;

int RunJpeg(JpegEncode* e) {
    jpeg_compress_struct* cinfo = &e->cinfo;
    cinfo->err = jpeg_std_error(&e->error.pub);
    e->error.pub.error_exit = JpegErrorExit;
    e->error.pub.output_message = JpegOutputMessage;
    if (setjmp(e->error.jump)) return -1;

    jpeg_create_compress(cinfo);
    e->created = true;
    jpeg_stdio_dest(cinfo, e->file);
    const BaseImage& image = *e->image;
    cinfo->image_width = JDIMENSION(image.width);
    cinfo->image_height = JDIMENSION(image.height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, e->quality, TRUE);

    e->row = static_cast<uint8_t*>(QV_ALLOC(size_t(image.width) * 3));
    if (!e->row) return kNoMemory;
    jpeg_start_compress(cinfo, TRUE);
    for (int y = 0; y < image.height; ++y) {
        UnpackRowToRgb(image, y, e->row);
        JSAMPROW row = e->row;
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return 0;
}

}  // namespace

int WriteJpegImage(FILE* file, const BaseImage& image, int quality) {
    JpegEncode e{};
    e.file = file;
    e.image = &image;
    e.quality = quality;
    const int result = RunJpeg(&e);
    if (e.created) jpeg_destroy_compress(&e.cinfo);
    FreeMemory(e.row);
    if (result == 0) return 0;
    return AddLogText(result == kNoMemory ? "グラフィック保存用メモリの確保に失敗しました\n" : "ＪＰＥＧファイルの書き出しに失敗しました\n");
}

}  // namespace qv
