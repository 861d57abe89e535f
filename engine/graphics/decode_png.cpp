// PNG through libpng, reading through the engine's streams. The PNG writer
// (write_png.cpp) shares the library's error and memory glue (png_library.h).
//
// libpng reports a fatal error by a long jump back into the decoder. The
// code between the setjmp and its longjmp keeps no C++ object with a
// destructor, every resource it acquires sits in a decode record outside the
// jumping function (its pointer fields volatile), and the caller frees
// whatever the record holds on either outcome. The library's messages go to
// the debugger channel only.
#include <algorithm>
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "core/memory.h"
#include "graphics/base_image.h"
#include "graphics/color.h"
#include "graphics/png_library.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvUseCLib";

// libpng asks for every chunk's header, data and check sum apart, a few
// kilobytes at most; a file or archive member answers each read through its
// read thread. So the file is read in pieces of this size instead.
constexpr size_t kReadPiece = 64 * 1024;

struct PngDecode {
    const StreamOperations* ops;
    void* stream;
    BaseImage* image;
    png_structp png;
    png_infop info;
    png_bytep* volatile rows;  // one pointer per row of the image's pixels
    uint8_t* piece;            // the piece of the file read last
    size_t pieceFill;
    size_t pieceAt;            // the first byte libpng has not taken yet
};

void PngRead(png_structp png, png_bytep data, size_t length) {
    auto* d = static_cast<PngDecode*>(png_get_io_ptr(png));
    while (length > 0) {
        if (d->pieceAt == d->pieceFill) {
            d->pieceAt = 0;
            d->pieceFill = std::min(d->ops->read(d->piece, 1, kReadPiece, d->stream), kReadPiece);
            if (d->pieceFill == 0) png_error(png, "Read Error");
        }
        const size_t n = std::min(length, d->pieceFill - d->pieceAt);
        std::memcpy(data, d->piece + d->pieceAt, n);
        d->pieceAt += n;
        data += n;
        length -= n;
    }
}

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

}  // namespace

int DecodePng(const StreamOperations* ops, void* stream, BaseImage* image) {
    PngDecode d{};
    d.ops = ops;
    d.stream = stream;
    d.image = image;
    d.piece = static_cast<uint8_t*>(QV_ALLOC(kReadPiece));
    if (!d.piece) return -1;
    d.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &d, PngError, PngWarning, nullptr, PngAlloc, PngFree);
    if (!d.png) {
        FreeMemory(d.piece);
        return -1;
    }
    d.info = png_create_info_struct(d.png);
    const int result = d.info ? RunPng(&d) : -1;
    FreeMemory(d.rows);
    FreeMemory(d.piece);
    png_destroy_read_struct(&d.png, d.info ? &d.info : nullptr, nullptr);
    if (result != 0) ReleaseBaseImage(*image);
    return result;
}

}  // namespace qv
