// JPEG through libjpeg-turbo, reading through the engine's streams. The JPEG
// writer (write_jpeg.cpp) shares the library's error glue (jpeg_library.h).
//
// libjpeg reports a fatal error by a long jump back into the decoder, with
// the same discipline as the PNG decoder: no C++ object with a destructor
// between the setjmp and its longjmp, every resource in a decode record that
// the caller frees on either outcome. The library's messages go to the
// debugger channel only: the JPEG decoder meets every PNG and fails on it,
// which is no news for the log.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "core/memory.h"
#include "graphics/base_image.h"
#include "graphics/color.h"
#include "graphics/jpeg_library.h"

namespace qv {

namespace {

constexpr size_t kJpegBufferSize = 4096;

struct JpegSource {
    jpeg_source_mgr pub;
    const StreamOperations* ops;
    void* stream;
    bool startOfData;
    JOCTET buffer[kJpegBufferSize];
};

struct JpegProgress {
    jpeg_progress_mgr pub;
    int maxScans;
};

struct JpegDecode {
    jpeg_decompress_struct cinfo;
    JpegError error;
    JpegSource source;
    JpegProgress progress;
    BaseImage* image;
    volatile bool created;
};

void JpegInitSource(j_decompress_ptr) {}

boolean JpegFillInput(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    size_t count = src->ops->read(src->buffer, 1, kJpegBufferSize, src->stream);
    if (count == 0) {
        if (src->startOfData) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // A cut-off file still shows what it has: end it here.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = JOCTET(0xFF);
        src->buffer[1] = JOCTET(JPEG_EOI);
        count = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = count;
    src->startOfData = false;
    return TRUE;
}

void JpegSkipInput(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    while (size_t(count) > src->bytes_in_buffer) {
        count -= long(src->bytes_in_buffer);
        JpegFillInput(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= size_t(count);
}

void JpegTermSource(j_decompress_ptr) {}

// A progressive file can hold thousands of tiny scans, each of which costs a
// pass over the whole image: stop at a sane number.
void JpegCheckProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    const auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
    const int scan = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
    if (scan > progress->maxScans) {
        char text[96];
        std::snprintf(text, sizeof text, "scan %d exceeds the limit of %d scans", scan, progress->maxScans);
        SendLibraryMessage("libjpeg: ", text);
        std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
    }
}

int RunJpeg(JpegDecode* d) {
    jpeg_decompress_struct* cinfo = &d->cinfo;
    cinfo->err = jpeg_std_error(&d->error.pub);
    d->error.pub.error_exit = JpegErrorExit;
    d->error.pub.output_message = JpegOutputMessage;
    if (setjmp(d->error.jump)) return -1;

    jpeg_create_decompress(cinfo);
    d->created = true;

    const ImageLimits& limits = GetImageLimits();
    d->progress.pub.progress_monitor = JpegCheckProgress;
    d->progress.maxScans = limits.maxJpegScans;
    cinfo->progress = &d->progress.pub;
    // Multi-scan files buffer every coefficient of the image (2 bytes each):
    // refuse the ones whose buffers would pass twice the pixel limit.
    cinfo->mem->max_memory_to_use = long(limits.maxBytes * 2 + (uint64_t(16) << 20));

    JpegSource& src = d->source;
    src.pub.init_source = JpegInitSource;
    src.pub.fill_input_buffer = JpegFillInput;
    src.pub.skip_input_data = JpegSkipInput;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = JpegTermSource;
    src.pub.next_input_byte = nullptr;
    src.pub.bytes_in_buffer = 0;
    src.startOfData = true;
    cinfo->src = &src.pub;

    jpeg_read_header(cinfo, TRUE);
    // Grey and colour only; CMYK and other layouts are not taken.
    BaseImage& image = *d->image;
    if (cinfo->out_color_space == JCS_GRAYSCALE) {
        MakeGreyRampColorData(&image.color);
    } else if (cinfo->out_color_space == JCS_RGB && cinfo->num_components == 3) {
        cinfo->out_color_space = JCS_EXT_BGR;
        MakeFullColorData(&image.color);
    } else {
        return -1;
    }
    jpeg_calc_output_dimensions(cinfo);
    const int components = cinfo->output_components;
    if (components != image.color.bytesPerPixel) return -1;
    if (!AllocateBaseImage(image, cinfo->output_width, cinfo->output_height)) return -1;

    jpeg_start_decompress(cinfo);
    if (int64_t(cinfo->output_width) != image.width || int64_t(cinfo->output_height) != image.height) return -1;
    constexpr int kRowsPerRead = 16;
    JSAMPROW rows[kRowsPerRead];
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION first = cinfo->output_scanline;
        JDIMENSION count = cinfo->output_height - first;
        if (count > kRowsPerRead) count = kRowsPerRead;
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = image.pixels + size_t(first + i) * image.pitch;
        jpeg_read_scanlines(cinfo, rows, count);
    }
    jpeg_finish_decompress(cinfo);
    return 0;
}

}  // namespace

int DecodeJpeg(const StreamOperations* ops, void* stream, BaseImage* image) {
    JpegDecode d{};
    d.source.ops = ops;
    d.source.stream = stream;
    d.image = image;
    const int result = RunJpeg(&d);
    if (d.created) jpeg_destroy_decompress(&d.cinfo);
    if (result != 0) ReleaseBaseImage(*image);
    return result;
}


}  // namespace qv
