// Soft images: base images kept under handles of kind SoftImage, so that the
// program can make, load, edit, copy and release pictures on the CPU.
#include "graphics/soft_images.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "graphics/graph_handles.h"
#include "graphics/base_image.h"
#include "graphics/handle_tables.h"
#include "graphics/image_loading.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/mem_image.h"
#include "render/pixel_format.h"

namespace qv {

// A soft image's record: the handle header, then the picture.
struct SoftImageRecord {
    // The handle table's header comes first in every record; the picture follows it.
    HandleHeader header;
    // Owns its pixels: DiscardRecord releases them before the handle's slot is freed.
    BaseImage image;
};

namespace {
constexpr char kModule[] = "QvBaseImage";

// Null when the handle is not a live soft image; each lookup below tests for null before touching
// the record.
SoftImageRecord* SoftImage(int handle) { return g_softImageHandles.Get(handle); }

// A new soft image of the given format, its pixels zeroed; rows padded to align bytes.
int NewSoftImage(const ColorData& format, int width, int height, int align) {
    SoftImageRecord* record = nullptr;
    // Alloc hands back the record to fill; a negative handle means no slot was free.
    const int handle = g_softImageHandles.Alloc(&record);
    if (handle < 0) return -1;
    record->image.color = format;
    // A failed pixel allocation hands the slot back, so no live handle is left with an image that
    // has no pixels.
    if (!AllocateBaseImage(record->image, width, height, 0, align)) {
        g_softImageHandles.Free(handle);
        return -1;
    }
    return handle;
}

// Frees the slot even when the lookup fails, so callers that must report a wrong handle test it
// first.
void DiscardRecord(int handle) {
    if (SoftImageRecord* record = SoftImage(handle)) ReleaseBaseImage(record->image);
    g_softImageHandles.Free(handle);
}

}  // namespace

// Hands other modules the picture itself; its pixels are released when the handle is discarded.
BaseImage* GetSoftImageBase(int softImage) {
    SoftImageRecord* record = SoftImage(softImage);
    return record ? &record->image : nullptr;
}

void DeleteAllSoftImages() {
    // Walks every slot below the watermark; HandleAt gives a negative value for an empty slot,
    // which is skipped.
    for (int slot = 0; slot < g_softImageHandles.Watermark(); ++slot) {
        const int handle = g_softImageHandles.HandleAt(slot);
        if (handle >= 0) DiscardRecord(handle);
    }
}

}  // namespace qv

using qv::SoftImage;
using qv::kModule;

int CreateSoftImage(int width, int height) {
    // Rows are aligned to 1 byte for ARGB8 and XRGB8, and to 4 bytes for FullColor and
    // FixedPalette below.
    return qv::NewSoftImage(qv::GetStandardColorData(qv::StandardFormat::ARGB8), width, height, 1);
}

int CreateXRGB8SoftImage(int width, int height) {
    return qv::NewSoftImage(qv::GetStandardColorData(qv::StandardFormat::XRGB8), width, height, 1);
}

int CreateRGB8SoftImage(int width, int height) {
    return qv::NewSoftImage(qv::GetStandardColorData(qv::StandardFormat::FullColor), width, height, 4);
}

int CreatePalette8SoftImage(int width, int height) {
    return qv::NewSoftImage(qv::GetStandardColorData(qv::StandardFormat::FixedPalette), width, height, 4);
}

int LoadSoftImage(const char* fileName) {
    if (!fileName) return -1;
    qv::SoftImageRecord* record = nullptr;
    // The slot is taken first so that the decoder writes straight into the record's image; a
    // failed decode hands the slot back.
    const int handle = qv::g_softImageHandles.Alloc(&record);
    if (handle < 0) return -1;
    if (qv::LoadGraphImageFromFile(fileName, &record->image, nullptr, false) < 0) {
        qv::g_softImageHandles.Free(handle);
        return -1;
    }
    return handle;
}

int LoadSoftImageFromMemory(const void* data, int size) {
    // A null buffer or a size of zero or less is refused before any slot is taken.
    if (!data || size <= 0) return -1;
    qv::SoftImageRecord* record = nullptr;
    const int handle = qv::g_softImageHandles.Alloc(&record);
    if (handle < 0) return -1;
    if (qv::LoadGraphImageFromMemory(data, size_t(size), nullptr, 0, false, &record->image, nullptr, false) < 0) {
        qv::g_softImageHandles.Free(handle);
        return -1;
    }
    return handle;
}

int DiscardSoftImage(int softImage) {
    // Tests the handle first, so a stale or unknown one returns -1 instead of reaching
    // DiscardRecord.
    if (!SoftImage(softImage)) return -1;
    qv::DiscardRecord(softImage);
    return 0;
}

int DiscardAllSoftImages() {
    // Always 0, also when there were no soft images.
    qv::DeleteAllSoftImages();
    return 0;
}

int GetSoftImageSize(int softImage, int* width, int* height) {
    const qv::SoftImageRecord* record = SoftImage(softImage);
    if (!record) return -1;
    if (width) *width = record->image.width;
    if (height) *height = record->image.height;
    return 0;
}

int GetSoftImagePaletteEntry(int softImage, int index, int* red, int* green, int* blue, int* alpha) {
    const qv::SoftImageRecord* record = SoftImage(softImage);
    // Any index from 0 to 255 is accepted; entries are stored blue, green, red, alpha, hence the
    // reversed reads.
    if (!record || index < 0 || index > 255) return -1;
    const uint8_t* entry = record->image.color.palette[index];
    if (red) *red = entry[2];
    if (green) *green = entry[1];
    if (blue) *blue = entry[0];
    if (alpha) *alpha = entry[3];
    return 0;
}

int SetSoftImagePaletteEntry(int softImage, int index, int red, int green, int blue, int alpha) {
    qv::SoftImageRecord* record = SoftImage(softImage);
    if (!record || index < 0 || index > 255) return -1;
    uint8_t* entry = record->image.color.palette[index];
    // Each value keeps only its low 8 bits, so a red of 300 is stored as 44.
    entry[0] = uint8_t(blue);
    entry[1] = uint8_t(green);
    entry[2] = uint8_t(red);
    entry[3] = uint8_t(alpha);
    return 0;
}

int ReadSoftImagePixelRaw(int softImage, int x, int y) {
    const qv::SoftImageRecord* record = SoftImage(softImage);
    // Returns the stored bytesPerPixel bytes as they are, with no format conversion; -1 for a
    // coordinate outside the image.
    if (!record || !qv::InsideImage(record->image, x, y)) return -1;
    const BaseImage& image = record->image;
    return int(qv::LoadPixel(qv::PixelAt(image, x, y), image.color.bytesPerPixel));
}

int WriteSoftImagePixelRaw(int softImage, int x, int y, uint32_t value) {
    qv::SoftImageRecord* record = SoftImage(softImage);
    if (!record || !qv::InsideImage(record->image, x, y)) return -1;
    const BaseImage& image = record->image;
    // value is stored as given, without PackColor, so it must already be in the image's own pixel
    // format.
    qv::StorePixel(qv::PixelAt(image, x, y), image.color.bytesPerPixel, value);
    return 0;
}

int ReadSoftImagePixel(int softImage, int x, int y, int* red, int* green, int* blue, int* alpha) {
    const qv::SoftImageRecord* record = SoftImage(softImage);
    if (!record || !qv::InsideImage(record->image, x, y)) return -1;
    const BaseImage& image = record->image;
    const uint32_t pixel = qv::LoadPixel(qv::PixelAt(image, x, y), image.color.bytesPerPixel);
    // The stored value is split into components through the image's own format description.
    qv::UnpackColor(image.color, pixel, red, green, blue, alpha);
    return 0;
}

int WriteSoftImagePixel(int softImage, int x, int y, int red, int green, int blue, int alpha) {
    qv::SoftImageRecord* record = SoftImage(softImage);
    if (!record || !qv::InsideImage(record->image, x, y)) return -1;
    const BaseImage& image = record->image;
    // The components are packed through the image's own format before the store.
    qv::StorePixel(qv::PixelAt(image, x, y), image.color.bytesPerPixel,
                   qv::PackColor(image.color, red, green, blue, alpha));
    return 0;
}

int FillSoftImage(int softImage, int red, int green, int blue, int alpha) {
    qv::SoftImageRecord* record = SoftImage(softImage);
    if (!record) return -1;
    const BaseImage& image = record->image;
    const int bytes = image.color.bytesPerPixel;
    // The colour is packed once, then stored into each pixel; PixelAt gives each row's start, so
    // any padding at row ends is skipped.
    const uint32_t value = qv::PackColor(image.color, red, green, blue, alpha);
    for (int y = 0; y < image.height; ++y) {
        unsigned char* p = qv::PixelAt(image, 0, y);
        for (int x = 0; x < image.width; ++x, p += bytes) qv::StorePixel(p, bytes, value);
    }
    return 0;
}

int BltSoftImage(int srcX, int srcY, int width, int height, int srcSoftImage, int dstX, int dstY,
                 int dstSoftImage) {
    const qv::SoftImageRecord* srcRecord = SoftImage(srcSoftImage);
    const qv::SoftImageRecord* dstRecord = SoftImage(dstSoftImage);
    if (!srcRecord || !dstRecord) return -1;
    const BaseImage& src = srcRecord->image;
    const BaseImage& dst = dstRecord->image;

    // Negative positions move the rectangle's start; both images cut its size.
    int64_t sx = srcX, sy = srcY, dx = dstX, dy = dstY, w = width, h = height;
    // Example: srcX -3, width 10, dstX 5 become sx 0, w 7, dx 8, so both sides drop the same three
    // columns.
    if (sx < 0) { w += sx; dx -= sx; sx = 0; }
    if (sy < 0) { h += sy; dy -= sy; sy = 0; }
    // A negative destination moves the source start on instead: dstX -4 with sx 0 and w 10 becomes
    // dx 0, sx 4, w 6.
    if (dx < 0) { w += dx; sx -= dx; dx = 0; }
    if (dy < 0) { h += dy; sy -= dy; dy = 0; }
    // Then both images cut what is left; int64_t keeps these sums from overflowing for extreme int
    // arguments.
    w = std::min({w, src.width - sx, dst.width - dx});
    h = std::min({h, src.height - sy, dst.height - dy});
    // An empty rectangle after clipping counts as success, not as an error.
    if (w <= 0 || h <= 0) return 0;

    const unsigned char* from = src.pixels;
    int fromPitch = int(src.pitch);
    qv::PixelRect rect{int(sx), int(sy), int(sx + w), int(sy + h)};
    unsigned char* copy = nullptr;
    if (srcRecord == dstRecord) {
        // Within one image the rectangles may overlap: read from a copy.
        const int bytes = src.color.bytesPerPixel;
        // The copy is packed tight: its pitch is just w times the pixel size, e.g. 100 pixels of 4
        // bytes give 400.
        fromPitch = int(w) * bytes;
        copy = static_cast<unsigned char*>(QV_ALLOC(size_t(fromPitch) * size_t(h)));
        // A failed allocation returns -1 before anything in the destination is written.
        if (!copy) return -1;
        for (int64_t y = 0; y < h; ++y) {
            std::memcpy(copy + y * fromPitch, qv::PixelAt(src, int(sx), int(sy + y)), size_t(fromPitch));
        }
        from = copy;
        // The rectangle now addresses the copy, whose origin holds the source pixel at (sx, sy).
        rect = {0, 0, int(w), int(h)};
    }
    // Pixels are copied from the source format into the destination's format; the result is
    // returned only after the copy is freed.
    const int result = qv::ConvertPixels(dst.pixels, int(dst.pitch), dst.color, from, fromPitch, src.color, nullptr, 0,
                                         nullptr, int(dx), int(dy), rect, qv::ConvertOptions{});
    FreeMemory(copy);
    return result;
}

// On the back buffer the pixels are copied as they are (converted, clipped to
// the screen, nothing blended); on any other target the image is drawn as a
// graphic of its own, without transparency.
int DrawSoftImage(int x, int y, int softImage) {
    const qv::SoftImageRecord* record = SoftImage(softImage);
    if (!record) return -1;
    const BaseImage& image = record->image;
    if (qv::Draw().target != qv::kBackBuffer) {
        // A temporary graphic is made for this one draw and deleted afterwards; the soft image
        // itself stays untouched.
        const int graph = CreateGraphFromSoftImage(softImage, 0);
        if (graph == -1) return -1;
        const int result = DrawGraphAt(x, y, graph, 0);
        DeleteGraph(graph);
        return result;
    }
    qv::MemImg* screen = qv::BackScreenImage();
    if (!screen) return -1;
    // Clips the image to the back screen: x -5 with an image 20 wide gives left 0 and right 15,
    // i.e. source columns 5 to 20.
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t(x) + image.width, screen->width);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + image.height, screen->height);
    if (left >= right || top >= bottom) return 0;
    // The clipped screen rectangle shifted back by (x, y), so it addresses the image's own pixels.
    const qv::PixelRect from{int(left - x), int(top - y), int(right - x), int(bottom - y)};
    if (qv::ConvertPixels(screen->pixels, screen->body->pitch, *screen->body->colorData, image.pixels, int(image.pitch),
                          image.color, nullptr, 0, nullptr, int(left), int(top), from, qv::ConvertOptions{}) != 0) {
        return -1;
    }
    // The screen's pixels were written directly, so the screen image is told they changed.
    qv::MemImgPixelsChanged(screen);
    return 0;
}
