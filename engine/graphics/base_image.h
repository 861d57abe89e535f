// Base images: what every decoder produces and graphics, soft images and
// image saving consume (BaseImage and ColorData are in QvLib.h). Decoders
// read only through a stream; every size they meet comes from outside and is
// checked here before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QvLib.h"
#include "file/stream.h"

namespace qv {

// Limits on decoded images, settings with sane defaults.
struct ImageLimits {
    int maxSide = 16384;                     // pixels per side
    uint64_t maxBytes = uint64_t(256) << 20; // bytes of one image's pixels
    int maxJpegScans = 500;                  // scans of one progressive JPEG
};
ImageLimits& GetImageLimits();

// Fills the image's size fields and allocates pitch × height zeroed bytes.
// pitch 0 means width × bytes per pixel rounded up to `align` bytes. Refuses
// (false, image left empty) a width or height of 0 or less, a side over the
// limit, a pitch smaller than a row, or pixels over the byte limit: every
// product is taken in 64 bits. The colour data must be filled first.
bool AllocateBaseImage(BaseImage& image, int64_t width, int64_t height, int64_t pitch = 0, int align = 1);
// Frees the pixels and zero-fills the record.
void ReleaseBaseImage(BaseImage& image);

// Pixel access for the code that edits base images in place (soft images,
// bitmaps, mirroring). An image has pixels when it has a buffer, a size and
// a pixel size of 1-4 bytes.
inline bool HasPixels(const BaseImage& image) {
    return image.pixels && image.width > 0 && image.height > 0 && image.color.bytesPerPixel >= 1 &&
           image.color.bytesPerPixel <= 4;
}
inline bool InsideImage(const BaseImage& image, int x, int y) {
    return x >= 0 && y >= 0 && x < image.width && y < image.height;
}
inline unsigned char* PixelAt(const BaseImage& image, int x, int y) {
    return image.pixels + size_t(y) * image.pitch + size_t(x) * image.color.bytesPerPixel;
}
// Reverses a row of width pixels of `bytes` bytes each, in place.
void MirrorRow(unsigned char* row, int width, int bytes);

// The built-in decoders, in the order the chain tries them. Each returns 0
// when it decoded the stream into the (zero-filled) image, anything else when
// the data is not its format or is damaged; on failure the image holds nothing.
int DecodeBmp(const StreamOperations* ops, void* stream, BaseImage* image);
int DecodeJpeg(const StreamOperations* ops, void* stream, BaseImage* image);
int DecodePng(const StreamOperations* ops, void* stream, BaseImage* image);
int DecodeBgra(const StreamOperations* ops, void* stream, BaseImage* image);
int DecodeTga(const StreamOperations* ops, void* stream, BaseImage* image);
int DecodeDds(const StreamOperations* ops, void* stream, BaseImage* image);

// Expands BMP run-length data (RLE8, or RLE4 when rle4) into an 8-bit image
// allocated with the bitmap's size and zero-filled; rows come in file order,
// bottom-up unless topDown. Pixels past a row's end or past the last row are
// dropped; an index of `colours` or more in the picture, or data that ends
// before the last row without an end marker, fails with the log line.
int DecodeBmpRle(const uint8_t* data, size_t size, bool rle4, int colours, bool topDown, BaseImage* image);

// A decoder's failure on a file of its format: one log line "<tag>: <text>",
// the buffer freed and the image left empty. -1.
int DecodeFail(BaseImage* image, void* buffer, const char* tag, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// A C image library's message, "<prefix><text>", for the debugger channel
// only: a decoder that fails on a file of another format is no news for the log.
void SendLibraryMessage(const char* prefix, const char* text);

}  // namespace qv
