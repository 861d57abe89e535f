// BMP files written by the engine itself: 8-bit images keep their indices
// and palette, every other depth becomes 24-bit. Channels are widened to 8
// bits by shifting (no low bits replicated), so a 5:6:5 white is (248, 252,
// 248), the values the screen recording's frames carry into the AVI file.
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "file/stream.h"
#include "graphics/base_image.h"
#include "graphics/image_saving.h"
#include "render/pixel_format.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvBaseImage";

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kPaletteBytes = 256 * 4;

}  // namespace

int WriteBmpImage(FILE* file, const BaseImage& image) {
    const bool palette = image.color.bytesPerPixel == 1;
    const uint64_t rowBytes = (uint64_t(image.width) * (palette ? 1 : 3) + 3) / 4 * 4;
    const uint64_t pixelBytes = rowBytes * uint64_t(image.height);
    const uint32_t offset = kFileHeaderBytes + kInfoHeaderBytes + (palette ? kPaletteBytes : 0);
    if (offset + pixelBytes > UINT32_MAX) return AddLogText("ＢＭＰファイルにするには画像が大きすぎます\n");

    // The rows top first, each padded with zero bytes; written bottom first below.
    auto* pixels = static_cast<uint8_t*>(QV_ALLOC_ZEROED(size_t(pixelBytes)));
    if (!pixels) return AddLogText("グラフィック保存用メモリの確保に失敗しました\n");
    if (palette) {
        for (int y = 0; y < image.height; ++y) {
            std::memcpy(pixels + size_t(y) * rowBytes, PixelAt(image, 0, y), size_t(image.width));
        }
    } else {
        const PixelRect whole{0, 0, image.width, image.height};
        ConvertPixels(pixels, int(rowBytes), GetStandardColorData(StandardFormat::FullColor), image.pixels,
                      int(image.pitch), image.color, nullptr, 0, nullptr, 0, 0, whole, ConvertOptions{});
    }

    uint8_t header[kFileHeaderBytes + kInfoHeaderBytes + kPaletteBytes] = {};
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, uint32_t(offset + pixelBytes));
    Put32(header + 10, offset);
    uint8_t* info = header + kFileHeaderBytes;
    Put32(info, kInfoHeaderBytes);
    Put32(info + 4, uint32_t(image.width));
    Put32(info + 8, uint32_t(image.height));  // positive: the bottom row comes first
    Put16(info + 12, 1);
    Put16(info + 14, palette ? 8 : 24);
    if (palette) {
        uint8_t* entries = info + kInfoHeaderBytes;
        for (int i = 0; i < 256; ++i) {
            entries[i * 4] = image.color.palette[i][0];
            entries[i * 4 + 1] = image.color.palette[i][1];
            entries[i * 4 + 2] = image.color.palette[i][2];
        }
    }
    std::fwrite(header, 1, offset, file);
    for (int y = image.height - 1; y >= 0; --y) std::fwrite(pixels + size_t(y) * rowBytes, 1, rowBytes, file);
    FreeMemory(pixels);
    return 0;
}

}  // namespace qv
