// The glue to the C image libraries: PNG through libpng and JPEG through
// libjpeg-turbo, both reading through the engine's streams. No other file
// includes their headers.
//
// Both libraries report fatal errors by a long jump back into the decoder.
// The code between a setjmp and its longjmp keeps no C++ object with a
// destructor, every resource it acquires sits in a decode record outside the
// jumping function (its pointer fields volatile), and the caller frees
// whatever the record holds on either outcome. The libraries' messages go to
// the debugger channel only: the JPEG decoder meets every PNG and fails on it,
// which is no news for the log.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include "core/memory.h"
#include "graphics/base_image.h"
#include "graphics/color.h"
#include "platform/platform.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvUseCLib";

void SendToDebugger(const char* prefix, const char* text) {
    char line[JMSG_LENGTH_MAX + 64];
    const int length = std::snprintf(line, sizeof line, "%s%s\n", prefix, text);
    if (length > 0) GetPlatform().system->DebugOutput(line, std::strlen(line));
}

// ---------------------------------------------------------------------------
// PNG
// ---------------------------------------------------------------------------

struct PngDecode {
    const StreamOperations* ops;
    void* stream;
    BaseImage* image;
    png_structp png;
    png_infop info;
    png_bytep* volatile rows;  // one pointer per row of the image's pixels
};

void PngRead(png_structp png, png_bytep data, size_t length) {
    auto* d = static_cast<PngDecode*>(png_get_io_ptr(png));
    if (d->ops->read(data, 1, length, d->stream) != length) png_error(png, "Read Error");
}

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    SendToDebugger("libpng error: ", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp message) { SendToDebugger("libpng warning: ", message); }

// libpng's own memory comes from the tracked allocator too, so it shows in
// the allocation trace and dump like the engine's.
png_voidp PngAlloc(png_structp, png_alloc_size_t size) { return QV_ALLOC(size); }
void PngFree(png_structp, png_voidp block) { FreeMemory(block); }

// The output format the requested transforms lead to, decided from what
// libpng reports after updating the info.
bool SetPngFormat(PngDecode* d, int colorType, bool expanded) {
    ColorData& cd = d->image->color;
    const int channels = png_get_channels(d->png, d->info);
    const uint64_t rowBytes = png_get_rowbytes(d->png, d->info);
    const uint64_t width = png_get_image_width(d->png, d->info);
    if (colorType == PNG_COLOR_TYPE_PALETTE && !expanded) {
        MakePalette8ColorData(&cd);
        png_colorp palette = nullptr;
        int count = 0;
        // Entries the file does not give stay zero.
        if (png_get_PLTE(d->png, d->info, &palette, &count) & PNG_INFO_PLTE) {
            if (count > 256) count = 256;
            for (int i = 0; i < count; ++i) {
                cd.palette[i][0] = palette[i].blue;
                cd.palette[i][1] = palette[i].green;
                cd.palette[i][2] = palette[i].red;
                cd.palette[i][3] = 0;
            }
        }
    } else if (colorType != PNG_COLOR_TYPE_GRAY && colorType != PNG_COLOR_TYPE_GRAY_ALPHA) {
        if (channels == 4) MakeARGB8ColorData(&cd);
        else MakeFullColorData(&cd);
    } else if (rowBytes / 2 < width) {
        MakeGreyRampColorData(&cd);
    } else {
        // Grey and alpha: a 16-bit pixel whose low byte is the grey value in
        // every channel; the alpha byte is not kept.
        MakeColorDataFromMasks(&cd, 16, 0x00FF, 0x00FF, 0x00FF, 0);
    }
    // The transforms must have produced whole bytes per pixel of that format.
    return rowBytes == width * cd.bytesPerPixel;
}

// Runs libpng over the stream into d->image. Everything it acquires is kept
// in *d, so an error's long jump leaves nothing behind that the caller
// cannot free.
int RunPng(PngDecode* d) {
    if (setjmp(png_jmpbuf(d->png))) return -1;

    const ImageLimits& limits = GetImageLimits();
    png_set_user_limits(d->png, png_uint_32(limits.maxSide), png_uint_32(limits.maxSide));
    // Only IHDR, PLTE, tRNS, IDAT and IEND shape the pixels. Every other chunk
    // is skipped unread: libpng would allocate (and clear) a buffer of the
    // length a chunk's header claims, up to 2 GiB, before finding the file
    // far shorter.
    png_set_keep_unknown_chunks(d->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_read_fn(d->png, d, PngRead);
    png_read_info(d->png, d->info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(d->png, d->info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);

    png_set_strip_16(d->png);
    png_set_packing(d->png);
    png_set_packswap(d->png);
    const bool hasTransparency = png_get_valid(d->png, d->info, PNG_INFO_tRNS) != 0;
    const bool expanded = (colorType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8) || hasTransparency;
    if (expanded) png_set_expand(d->png);
    png_set_bgr(d->png);
    png_set_interlace_handling(d->png);
    png_read_update_info(d->png, d->info);

    if (!SetPngFormat(d, colorType, expanded)) return -1;
    BaseImage& image = *d->image;
    if (!AllocateBaseImage(image, width, height, int64_t(png_get_rowbytes(d->png, d->info)))) return -1;

    d->rows = static_cast<png_bytep*>(QV_ALLOC(sizeof(png_bytep) * size_t(image.height)));
    if (!d->rows) return -1;
    for (int y = 0; y < image.height; ++y) d->rows[y] = image.pixels + size_t(y) * image.pitch;
    png_read_image(d->png, d->rows);
    png_read_end(d->png, nullptr);
    return 0;
}

// ---------------------------------------------------------------------------
// JPEG
// ---------------------------------------------------------------------------

constexpr size_t kJpegBufferSize = 4096;

struct JpegSource {
    jpeg_source_mgr pub;
    const StreamOperations* ops;
    void* stream;
    bool startOfData;
    JOCTET buffer[kJpegBufferSize];
};

struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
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

void JpegOutputMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    SendToDebugger("libjpeg: ", text);
}

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// A progressive file can hold thousands of tiny scans, each of which costs a
// pass over the whole image: stop at a sane number.
void JpegCheckProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    const auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
    const int scan = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
    if (scan > progress->maxScans) {
        char text[96];
        std::snprintf(text, sizeof text, "scan %d exceeds the limit of %d scans", scan, progress->maxScans);
        SendToDebugger("libjpeg: ", text);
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

int DecodePng(const StreamOperations* ops, void* stream, BaseImage* image) {
    PngDecode d{};
    d.ops = ops;
    d.stream = stream;
    d.image = image;
    d.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &d, PngError, PngWarning, nullptr, PngAlloc, PngFree);
    if (!d.png) return -1;
    d.info = png_create_info_struct(d.png);
    const int result = d.info ? RunPng(&d) : -1;
    FreeMemory(d.rows);
    png_destroy_read_struct(&d.png, d.info ? &d.info : nullptr, nullptr);
    if (result != 0) ReleaseBaseImage(*image);
    return result;
}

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
