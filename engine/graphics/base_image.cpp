// Base image records: checked allocation and release, reading and mirroring
// their pixels, and the failure, size and message helpers the decoders share.
#include "graphics/base_image.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "platform/platform.h"
#include "render/pixel_format.h"
#include "core/test_reset.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvBaseImage";
ImageLimits g_limits;

// A channel shifted to 8 bits: widened or narrowed, never scaled.
uint32_t ChannelTo8(uint32_t pixel, uint32_t mask, int shift, int width) {
    // A channel of no bits reads as 0. Bits are shifted, not scaled: a 5-bit red of 0x1F becomes
    // 0xF8 (0x1F << 3) rather than 0xFF, and a 10-bit 0x3FF becomes 0xFF (>> 2).
    if (width == 0) return 0;
    const uint32_t value = (pixel & mask) >> shift;
    return width < 8 ? value << (8 - width) : value >> (width - 8);
}
}  // namespace

// The reference is mutable, so a change applies to every later allocation and decode that reads
// the limits.
ImageLimits& GetImageLimits() { return g_limits; }

namespace {
void ResetImageLimitsForTests() { g_limits = ImageLimits{}; }
const TestReset kTestReset{ResetImageLimitsForTests};
}  // namespace

bool AllocateBaseImage(BaseImage& image, int64_t width, int64_t height, int64_t pitch, int align) {
    // The size fields are cleared before any check, so every refusal leaves the image empty. The
    // colour data is kept, because it supplies bytesPerPixel.
    image.width = image.height = 0;
    image.pitch = 0;
    image.pixels = nullptr;
    if (width <= 0 || height <= 0 || width > g_limits.maxSide || height > g_limits.maxSide) return false;
    const int64_t bytesPerPixel = image.color.bytesPerPixel;
    if (bytesPerPixel < 1 || bytesPerPixel > 4 || align < 1) return false;
    const int64_t row = width * bytesPerPixel;
    // For example, width 3 at 3 bytes per pixel with align 4 gives a row of 9 bytes and a pitch of
    // (9 + 3) / 4 * 4 = 12.
    if (pitch == 0) pitch = (row + align - 1) / align * align;
    if (pitch < row || pitch > int64_t(UINT32_MAX)) return false;
    const int64_t bytes = pitch * height;
    if (uint64_t(bytes) > g_limits.maxBytes) return false;
    // The buffer is zeroed, so any pixel a decoder never writes (such as runs the RLE expander
    // drops) reads as 0.
    void* pixels = QV_ALLOC_ZEROED(size_t(bytes));
    if (!pixels) return false;
    image.width = int32_t(width);
    image.height = int32_t(height);
    image.pitch = uint32_t(pitch);
    image.pixels = static_cast<unsigned char*>(pixels);
    return true;
}

void ReleaseBaseImage(BaseImage& image) {
    FreeMemory(image.pixels);
    // The zero-fill clears the colour data too, so the colour data must be set again before the
    // record is allocated anew.
    std::memset(&image, 0, sizeof image);
}

void MirrorRow(unsigned char* row, int width, int bytes) {
    unsigned char* left = row;
    // The two pointers walk inward and swap whole pixels. With an odd width the middle pixel stays
    // put; width 3 swaps only pixels 0 and 2.
    unsigned char* right = row + size_t(width - 1) * bytes;
    while (left < right) {
        for (int i = 0; i < bytes; ++i) std::swap(left[i], right[i]);
        left += bytes;
        right -= bytes;
    }
}

int DecodeFail(BaseImage* image, void* buffer, const char* tag, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Text past 255 characters is cut off before it is logged.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    AddLogFormatLine("%s: %s", tag, text);
    FreeMemory(buffer);
    ReleaseBaseImage(*image);
    return -1;
}

void SendLibraryMessage(const char* prefix, const char* text) {
    char line[512];
    std::snprintf(line, sizeof line, "%s%s\n", prefix, text);
    // strlen counts the bytes actually written, which may be cut to 511.
    GetPlatform().system->DebugOutput(line, std::strlen(line));
}

}  // namespace qv

// Global wrapper around qv::ReleaseBaseImage: a null image gives -1.
int ReleaseBaseImage(BaseImage* image) {
    if (!image) return -1;
    qv::ReleaseBaseImage(*image);
    return 0;
}

int MirrorBaseImage(BaseImage* image) {
    if (!image || !qv::HasPixels(*image)) return -1;
    for (int y = 0; y < image->height; ++y) {
        // Each row is reversed on its own, so padding past width × bytesPerPixel is never moved.
        qv::MirrorRow(image->pixels + size_t(y) * image->pitch, image->width, image->color.bytesPerPixel);
    }
    return 0;
}

uint32_t GetBaseImagePixel(const BaseImage* image, int x, int y) {
    if (!image || !qv::HasPixels(*image) || !qv::InsideImage(*image, x, y)) return 0;
    const ColorData& cd = image->color;
    const uint32_t pixel = qv::LoadPixel(qv::PixelAt(*image, x, y), cd.bytesPerPixel);
    // A 1-byte pixel indexes the palette, whose entries are stored blue, green, red, alpha. Alpha
    // counts only when alphaWidth is above 0. The result is 0xAARRGGBB.
    if (cd.bytesPerPixel == 1) {
        const uint8_t* entry = cd.palette[pixel];
        const uint32_t alpha = cd.alphaWidth > 0 ? uint32_t(entry[3]) << 24 : 0;
        return alpha | uint32_t(entry[2]) << 16 | uint32_t(entry[1]) << 8 | entry[0];
    }
    // A format without an alpha mask has an alphaWidth of 0, so its result carries alpha 0.
    return qv::ChannelTo8(pixel, cd.alphaMask, cd.alphaShift, cd.alphaWidth) << 24 |
           qv::ChannelTo8(pixel, cd.redMask, cd.redShift, cd.redWidth) << 16 |
           qv::ChannelTo8(pixel, cd.greenMask, cd.greenShift, cd.greenWidth) << 8 |
           qv::ChannelTo8(pixel, cd.blueMask, cd.blueShift, cd.blueWidth);
}
