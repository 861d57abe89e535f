// DDS decoder: the first (largest) image of a DirectDraw surface file.
// Uncompressed RGB surfaces of 16, 24 or 32 bits are read as they are, in the
// format their masks describe (or the standard masks of a Direct3D format
// code); DXT1 to DXT5 are decompressed into 32-bit ARGB with integer
// arithmetic only, so every machine gives the same pixels.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "graphics/base_image.h"
#include "graphics/color.h"

namespace qv {

namespace {

constexpr char kModule[] = "QvBaseImage";

constexpr int kHeaderSize = 4 + 124;  // "DDS " and the surface description
constexpr uint32_t kPitchFlag = 0x8;
constexpr uint32_t kAlphaPixels = 0x1, kFourCC = 0x4, kRgb = 0x40;

// One log line for a file that is a DDS picture but cannot be decoded.
template <class... Args>
int Fail(BaseImage* image, void* buffer, const char* format, Args... args) {
    return DecodeFail(image, buffer, "DDS", format, args...);
}

// Direct3D format codes that files give as their four-character code, with
// the standard masks of each: bit count, red, green, blue, alpha.
struct D3DFormat {
    uint32_t code;
    int bits;
    uint32_t red, green, blue, alpha;
};
constexpr D3DFormat kD3DFormats[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0},                           // R8G8B8
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},                  // A8R8G8B8
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0},                           // X8R8G8B8
    {23, 16, 0xF800, 0x07E0, 0x001F, 0},                           // R5G6B5
    {24, 16, 0x7C00, 0x03E0, 0x001F, 0},                           // X1R5G5B5
    {25, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},                      // A1R5G5B5
    {26, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},                      // A4R4G4B4
    {29, 16, 0x00E0, 0x001C, 0x0003, 0xFF00},                      // A8R3G3B2
    {30, 16, 0x0F00, 0x00F0, 0x000F, 0},                           // X4R4G4B4
    {31, 32, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000},      // A2B10G10R10
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},                  // A8B8G8R8
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0},                           // X8B8G8R8
    {35, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},      // A2R10G10B10
};

// The four-character code as text for the log, or its number when it is one.
void DescribeFourCC(const uint8_t* code, char* text, size_t size) {
    if (std::all_of(code, code + 4, [](uint8_t c) { return std::isprint(c) != 0; })) {
        std::snprintf(text, size, "\"%.4s\"", reinterpret_cast<const char*>(code));
    } else {
        std::snprintf(text, size, "%u", Get32(code));
    }
}

// 5:6:5 to 8 bits a channel, rounded down.
void Expand565(uint16_t c, uint32_t rgb[3]) {
    rgb[0] = (c >> 11) * 255 / 31;
    rgb[1] = ((c >> 5) & 63) * 255 / 63;
    rgb[2] = (c & 31) * 255 / 31;
}

// The 16 pixels of a colour block as 0xAARRGGBB, row by row.
void DecodeColorBlock(const uint8_t* block, bool threeColorMode, uint32_t out[16]) {
    const uint16_t c0 = Get16(block), c1 = Get16(block + 2);
    uint32_t a[3], b[3];
    Expand565(c0, a);
    Expand565(c1, b);
    uint32_t colors[4];
    colors[0] = 0xFF000000 | a[0] << 16 | a[1] << 8 | a[2];
    colors[1] = 0xFF000000 | b[0] << 16 | b[1] << 8 | b[2];
    if (!threeColorMode || c0 > c1) {
        colors[2] = 0xFF000000 | (2 * a[0] + b[0]) / 3 << 16 | (2 * a[1] + b[1]) / 3 << 8 | (2 * a[2] + b[2]) / 3;
        colors[3] = 0xFF000000 | (a[0] + 2 * b[0]) / 3 << 16 | (a[1] + 2 * b[1]) / 3 << 8 | (a[2] + 2 * b[2]) / 3;
    } else {
        colors[2] = 0xFF000000 | (a[0] + b[0]) / 2 << 16 | (a[1] + b[1]) / 2 << 8 | (a[2] + b[2]) / 2;
        colors[3] = 0;  // transparent
    }
    const uint32_t indexes = Get32(block + 4);
    for (int i = 0; i < 16; ++i) out[i] = colors[(indexes >> (2 * i)) & 3];
}

// DXT2 and DXT3: four bits of alpha a pixel, widened by 17.
void DecodeExplicitAlpha(const uint8_t* block, uint32_t out[16]) {
    for (int i = 0; i < 16; ++i) {
        const uint32_t alpha = ((block[i / 2] >> (4 * (i & 1))) & 15) * 17;
        out[i] = (out[i] & 0x00FFFFFF) | alpha << 24;
    }
}

// DXT4 and DXT5: two endpoints and three-bit indexes; eight interpolated
// values when the first endpoint is greater, else six plus 0 and 255.
void DecodeInterpolatedAlpha(const uint8_t* block, uint32_t out[16]) {
    const uint32_t a0 = block[0], a1 = block[1];
    uint32_t alphas[8] = {a0, a1};
    if (a0 > a1) {
        for (uint32_t i = 1; i <= 6; ++i) alphas[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (uint32_t i = 1; i <= 4; ++i) alphas[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
    uint64_t indexes = 0;
    for (int i = 0; i < 6; ++i) indexes |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[i] = (out[i] & 0x00FFFFFF) | alphas[(indexes >> (3 * i)) & 7] << 24;
}

int DecodeDxt(const StreamOperations* ops, void* stream, BaseImage* image, int kind, int64_t width, int64_t height,
              int64_t available) {
    // Edge blocks are stored whole; only the pixels inside the image are kept.
    const int64_t blocksWide = (width + 3) / 4, blocksHigh = (height + 3) / 4;
    const int blockSize = kind == 1 ? 8 : 16;
    const int64_t size = blocksWide * blocksHigh * blockSize;
    if (available < size) {
        return Fail(image, nullptr, "DXT%d data is truncated (%lld of %lld bytes)", kind, (long long)available, (long long)size);
    }
    MakeARGB8ColorData(&image->color);
    if (!AllocateBaseImage(*image, width, height)) {
        return Fail(image, nullptr, "cannot allocate a %lld x %lld image", (long long)width, (long long)height);
    }
    uint8_t* data = static_cast<uint8_t*>(QV_ALLOC(size_t(size)));
    if (!data) return Fail(image, nullptr, "cannot allocate %lld bytes for the DXT data", (long long)size);
    if (!ReadExactly(ops, stream, data, size_t(size))) return Fail(image, data, "DXT%d data is truncated", kind);

    const uint8_t* block = data;
    for (int64_t by = 0; by < blocksHigh; ++by) {
        for (int64_t bx = 0; bx < blocksWide; ++bx, block += blockSize) {
            uint32_t pixels[16];
            if (kind == 1) {
                DecodeColorBlock(block, true, pixels);
            } else {
                DecodeColorBlock(block + 8, false, pixels);
                if (kind <= 3) {
                    DecodeExplicitAlpha(block, pixels);
                } else {
                    DecodeInterpolatedAlpha(block, pixels);
                }
            }
            const int64_t rows = std::min<int64_t>(4, height - by * 4), columns = std::min<int64_t>(4, width - bx * 4);
            for (int64_t py = 0; py < rows; ++py) {
                uint8_t* d = image->pixels + (by * 4 + py) * int64_t(image->pitch) + bx * 16;
                std::memcpy(d, pixels + py * 4, size_t(columns) * 4);
            }
        }
    }
    FreeMemory(data);
    return 0;
}

}  // namespace

int DecodeDds(const StreamOperations* ops, void* stream, BaseImage* image) {
    uint8_t h[kHeaderSize];
    const size_t got = ops->read(h, 1, sizeof h, stream);
    if (got < 3 || std::memcmp(h, "DDS", 3) != 0) return -1;
    if (got < sizeof h) return Fail(image, nullptr, "the file ends inside its header");

    const uint32_t flags = Get32(h + 8);
    const int64_t height = Get32(h + 12), width = Get32(h + 16);
    const uint32_t filePitch = Get32(h + 20);
    const uint32_t formatFlags = Get32(h + 80);
    const uint8_t* fourCC = h + 84;
    int64_t bits = Get32(h + 88);
    uint32_t red = Get32(h + 92), green = Get32(h + 96), blue = Get32(h + 100);
    uint32_t alpha = formatFlags & kAlphaPixels ? Get32(h + 104) : 0;

    const int limit = GetImageLimits().maxSide;
    if (width <= 0 || height <= 0 || width > limit || height > limit) {
        return Fail(image, nullptr, "image size %lld x %lld is outside 1 to %d", (long long)width, (long long)height, limit);
    }
    const int64_t fileSize = StreamSize(ops, stream);
    const int64_t available = std::max<int64_t>(fileSize - kHeaderSize, 0);
    if (ops->seek(stream, kHeaderSize, 0) != 0) return Fail(image, nullptr, "cannot seek to the pixel data");

    if (formatFlags & kFourCC) {
        if (std::memcmp(fourCC, "DXT", 3) == 0 && fourCC[3] >= '1' && fourCC[3] <= '5') {
            return DecodeDxt(ops, stream, image, fourCC[3] - '0', width, height, available);
        }
        const uint32_t code = Get32(fourCC);
        const D3DFormat* known = std::find_if(std::begin(kD3DFormats), std::end(kD3DFormats),
                                              [code](const D3DFormat& f) { return f.code == code; });
        if (known == std::end(kD3DFormats)) {
            char text[32];
            DescribeFourCC(fourCC, text, sizeof text);
            return Fail(image, nullptr, "pixel format %s is not supported", text);
        }
        bits = known->bits;
        red = known->red, green = known->green, blue = known->blue, alpha = known->alpha;
    } else if (!(formatFlags & kRgb)) {
        // Luminance, alpha-only and YUV surfaces have no colour masks to read.
        return Fail(image, nullptr, "pixel format flags %08x are not supported", formatFlags);
    }
    if (bits != 16 && bits != 24 && bits != 32) return Fail(image, nullptr, "%lld-bit RGB surfaces are not supported", (long long)bits);
    if ((red | green | blue) == 0) return Fail(image, nullptr, "the pixel format has no colour masks");

    // Uncompressed: the rows as they are, with the file's pitch when it gives one.
    MakeColorDataFromMasks(&image->color, int(bits), red, green, blue, alpha);
    const int64_t rowBytes = width * (bits / 8);
    const int64_t pitch = (flags & kPitchFlag) && filePitch != 0 ? filePitch : rowBytes;
    if (pitch < rowBytes) {
        return Fail(image, nullptr, "pitch %lld is less than a row of %lld bytes", (long long)pitch, (long long)rowBytes);
    }
    const int64_t needed = pitch * (height - 1) + rowBytes;
    if (available < needed) {
        return Fail(image, nullptr, "pixel data is truncated (%lld of %lld bytes)", (long long)available, (long long)needed);
    }
    if (!AllocateBaseImage(*image, width, height, pitch)) {
        return Fail(image, nullptr, "cannot allocate a %lld x %lld image", (long long)width, (long long)height);
    }
    if (!ReadExactly(ops, stream, image->pixels, size_t(std::min(available, pitch * height)))) {
        return Fail(image, nullptr, "pixel data is truncated");
    }
    return 0;
}

}  // namespace qv
