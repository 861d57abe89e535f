// Writes a small seed corpus for the decoder fuzz targets: a few valid files
// of every layout each decoder reads, one folder per format.
//   make_seeds OUTPUT_FOLDER
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "seed_bytes.h"

namespace {

using namespace seeds;

// Builds a BMP file: the 14-byte file header, an info header of headerSize bytes, then the palette
// and the pixel data. A headerSize of 12 takes the short layout, with 16-bit width and height and
// 3-byte palette entries. Any other size takes the 32-bit layout.
Bytes Bmp(int headerSize, int width, int height, int bits, uint32_t compression, int colors, const Bytes& masks,
          const Bytes& data) {
    Bytes info;
    if (headerSize == 12) {
        Put32(info, 12), Put16(info, width), Put16(info, height), Put16(info, 1), Put16(info, bits);
    } else {
        Put32(info, headerSize), Put32(info, width), Put32(info, height), Put16(info, 1), Put16(info, bits);
        Put32(info, compression), Put32(info, uint32_t(data.size())), Put32(info, 0), Put32(info, 0);
        Put32(info, colors), Put32(info, 0);
        // With the 40-byte header, the masks follow it as extra bytes. With a larger header, the
        // masks sit inside it, padded to 16 bytes, and the resize fills the rest with zeros. For
        // rgb32v5, the 40 fixed bytes plus 16 mask bytes are padded out to 124.
        if (headerSize == 40) Append(info, masks);
        Bytes header = masks;
        header.resize(16, 0);
        if (headerSize > 40) Append(info, header);
        info.resize(size_t(headerSize) + (headerSize == 40 ? masks.size() : 0), 0);
    }
    for (int i = 0; i < colors; ++i) {
        Put8(info, i * 50), Put8(info, i * 90), Put8(info, 255 - i * 20);
        if (headerSize != 12) Put8(info, 0);
    }
    Bytes out;
    // Both the file size and the pixel offset count the palette inside info. pal8 has 40 + 4 × 4 =
    // 56 info bytes, so its pixels start at 70 and the file is 82 bytes.
    Append(out, "BM"), Put32(out, uint32_t(14 + info.size() + data.size())), Put32(out, 0);
    Put32(out, uint32_t(14 + info.size()));
    Append(out, info);
    Append(out, data);
    return out;
}

// Builds a TGA file: the header with no image ID, a colour map for types 1 and 9, the pixel or run
// data, and an optional footer of two zero offsets and the signature. For the mapped types, bits
// sets the map entry size and each pixel is an 8-bit index.
Bytes Tga(int type, int width, int height, int bits, int descriptor, int mapFirst, int mapLength, const Bytes& data,
          bool footer) {
    const bool mapped = type == 1 || type == 9;
    Bytes out;
    Put8(out, 0), Put8(out, mapped ? 1 : 0), Put8(out, type);
    Put16(out, mapFirst), Put16(out, mapped ? mapLength : 0), Put8(out, mapped ? bits : 0);
    Put16(out, 0), Put16(out, 0), Put16(out, width), Put16(out, height);
    Put8(out, mapped ? 8 : bits), Put8(out, descriptor);
    // The map holds mapLength entries of bits / 8 bytes each. The mapped seed's 4 entries of 24
    // bits take 12 bytes.
    if (mapped) Append(out, Pattern(size_t(mapLength) * bits / 8));
    Append(out, data);
    if (footer) Put32(out, 0), Put32(out, 0), Append(out, "TRUEVISION-XFILE."), Put8(out, 0);
    return out;
}

// Builds a DDS file: the magic, then a header whose writes add up to the 124 its size field
// states. That is 16 bytes of size, flags, height and width, 56 zero bytes, a 32-byte pixel format
// with masks padded to 16, the caps value and 16 more zero bytes.
Bytes Dds(int width, int height, uint32_t formatFlags, uint32_t fourCC, uint32_t bits, const Bytes& masks, const Bytes& data) {
    Bytes out;
    Append(out, "DDS "), Put32(out, 124), Put32(out, 0x1007), Put32(out, height), Put32(out, width);
    for (int i = 0; i < 14; ++i) Put32(out, 0);
    Put32(out, 32), Put32(out, formatFlags), Put32(out, fourCC), Put32(out, bits);
    Bytes m = masks;
    m.resize(16, 0);
    Append(out, m);
    Put32(out, 0x1000);
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    Append(out, data);
    return out;
}

// Pixels take 4 bytes each for 0x08080808 and 8 for any other channels value, so bgra16 at 2 × 2
// carries 32 bytes.
Bytes Bgra(uint32_t channels, int width, int height) {
    Bytes out;
    Append(out, "BGRA"), Put32(out, channels), Put32(out, width), Put32(out, height);
    Append(out, Pattern(size_t(width) * height * (channels == 0x08080808 ? 4 : 8)));
    return out;
}

// Packs four characters with the first in the low byte, the order a little-endian file stores them
// in.
uint32_t Code(const char* text) { return uint32_t(text[0]) | uint32_t(text[1]) << 8 | uint32_t(text[2]) << 16 | uint32_t(text[3]) << 24; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string root = argv[1];
    const Bytes mask565 = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    const Bytes mask32 = {0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
    const Bytes rle8 = {3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 1, 2, 7, 0, 0, 0, 5, 9, 8, 7, 6, 5, 0, 1, 4, 0, 1};
    const Bytes rle4 = {5, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 1, 1, 0, 5, 0x67, 0x89, 0xA0, 0, 2, 0xBC, 0, 1};
    const Bytes tgaRle = {0x82, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9, 0x80, 10, 11, 12};
    const Bytes dxt1 = {0x1F, 0, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
    // Repeated four times for the 5 × 6 DXT5 seed, whose pixels span two 4 × 4 blocks across and
    // two down.
    const Bytes dxt5 = {10, 251, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA, 0xFF, 0xFF, 0, 0, 0x1B, 0x6C, 0xB1, 0xE4};
    const struct {
        const char* folder;
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"bmp", "pal1", Bmp(40, 9, 2, 1, 0, 2, {}, Pattern(16))},
        {"bmp", "pal4", Bmp(40, 5, 2, 4, 0, 16, {}, Pattern(8))},
        {"bmp", "pal8", Bmp(40, 4, 3, 8, 0, 4, {}, Bytes(12, 2))},
        {"bmp", "pal8os2", Bmp(12, 4, 3, 8, 0, 256, {}, Pattern(12))},
        {"bmp", "rgb24topdown", Bmp(40, 3, -2, 24, 0, 0, {}, Pattern(24))},
        {"bmp", "rgb16bf", Bmp(40, 3, 2, 16, 3, 0, mask565, Pattern(16))},
        {"bmp", "rgb32v5", Bmp(124, 2, 2, 32, 3, 0, mask32, Pattern(16))},
        {"bmp", "rle8", Bmp(40, 8, 4, 8, 1, 16, {}, rle8)},
        {"bmp", "rle4", Bmp(40, 8, 3, 4, 2, 16, {}, rle4)},
        {"tga", "rgb32footer", Tga(2, 3, 2, 32, 0x20, 0, 0, Pattern(24), true)},
        {"tga", "rgb16", Tga(2, 3, 2, 16, 0x10, 0, 0, Pattern(12), false)},
        {"tga", "rle24", Tga(10, 3, 2, 24, 0, 0, 0, tgaRle, true)},
        {"tga", "mapped", Tga(1, 3, 2, 24, 0x30, 2, 4, {2, 3, 4, 5, 2, 3}, false)},
        {"tga", "mappedrle", Tga(9, 3, 2, 16, 0x20, 0, 8, {0x83, 1, 0x01, 2, 3}, false)},
        {"dds", "dxt1", Dds(4, 4, 4, Code("DXT1"), 0, {}, dxt1)},
        {"dds", "dxt3", Dds(4, 4, 4, Code("DXT3"), 0, {}, Pattern(16))},
        {"dds", "dxt5", Dds(5, 6, 4, Code("DXT5"), 0, {}, [&] { Bytes b; for (int i = 0; i < 4; ++i) Append(b, dxt5); return b; }())},
        {"dds", "rgb565", Dds(3, 2, 0x40, 0, 16, mask565, Pattern(12))},
        {"dds", "a8r8g8b8", Dds(2, 2, 4, 21, 0, {}, Pattern(16))},
        {"bgra", "bgra8", Bgra(0x08080808, 3, 2)},
        {"bgra", "bgra16", Bgra(0x10101010, 2, 2)},
    };
    // The root itself is not made here, so it must already exist. A folder that cannot be made
    // shows up as a failed write.
    for (const char* folder : {"bmp", "tga", "dds", "bgra"}) mkdir((root + "/" + folder).c_str(), 0755);
    for (const auto& s : seeds) {
        // The first seed that fails ends the run with status 1; the seeds written before it stay
        // on disk.
        if (!Write(root + "/" + s.folder + "/" + s.name, s.bytes)) {
            std::fprintf(stderr, "make_seeds: cannot write %s/%s/%s\n", root.c_str(), s.folder, s.name);
            return 1;
        }
    }
    return 0;
}
