// Raw "BGRA" decoder: 8 and 16 bits a channel, and a table of damaged and
// foreign files.
#include <string>
#include <vector>

#include "decode_test_support.h"

namespace {

using namespace decodetest;

// Lays out the 16-byte header: the tag, one word of channel widths, then width and height. A
// negative size keeps its bits through the cast and is reported back as -1.
Bytes Header(uint32_t channels, int32_t width, int32_t height) {
    Bytes out;
    PutText(out, "BGRA");
    Put32(out, channels);
    Put32(out, uint32_t(width));
    Put32(out, uint32_t(height));
    return out;
}

class BgraDecodeTest : public DecodeTest {};

TEST_F(BgraDecodeTest, EightBitChannelsArePixelsAsTheyAre) {
    Bytes file = Header(0x08080808, 3, 2);
    // 3 x 2 pixels of 4 bytes each make 24 bytes after the header, expected unchanged with a pitch
    // of 3 * 4 = 12.
    for (int i = 0; i < 3 * 2 * 4; ++i) file.push_back(uint8_t(i * 41 + 7));
    Decoded d(qv::DecodeBgra, file);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.image.width, 3);
    EXPECT_EQ(d.image.height, 2);
    EXPECT_EQ(d.image.pitch, 12u);
    EXPECT_EQ(d.image.color.bitDepth, 32);
    EXPECT_EQ(d.image.color.alphaMask, 0xFF000000u);
    EXPECT_EQ(d.image.color.redMask, 0x00FF0000u);
    EXPECT_EQ(std::memcmp(d.image.pixels, file.data() + 16, 24), 0);
}

TEST_F(BgraDecodeTest, SixteenBitChannelsKeepTheirHighBytes) {
    // Tall enough that the rows are read in more than one piece.
    const int width = 256, height = 600;
    Bytes file = Header(0x10101010, width, height);
    // Each channel takes two bytes, so a pixel is 8 bytes in the file and 4 in the image.
    for (int i = 0; i < width * height * 4; ++i) Put16(file, uint32_t(i * 2654435761u >> 7));
    Decoded d(qv::DecodeBgra, file);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.image.pitch, uint32_t(width * 4));
    EXPECT_EQ(d.image.color.alphaMask, 0xFF000000u);
    // Sampling every 37th row and 13th column reaches rows of every piece without checking all
    // 153600 pixels.
    for (int y = 0; y < height; y += 37) {
        for (int x = 0; x < width; x += 13) {
            // Pixel (x, y) starts at 16 + (y * width + x) * 8. The odd-offset bytes are the high
            // bytes of each channel, packed blue first, so alpha lands at 0xFF000000.
            const size_t at = 16 + (size_t(y) * width + x) * 8;
            const uint32_t expected = uint32_t(file[at + 1]) | uint32_t(file[at + 3]) << 8 | uint32_t(file[at + 5]) << 16 |
                                      uint32_t(file[at + 7]) << 24;
            ASSERT_EQ(Raw(d.image, x, y), expected) << x << "," << y;
        }
    }
}

TEST_F(BgraDecodeTest, DamagedAndForeignFiles) {
    // Pads a header with 0x33 bytes to give it the wanted number of pixel bytes.
    const auto withPixels = [](Bytes header, size_t bytes) {
        header.resize(header.size() + bytes, 0x33);
        return header;
    };
    const struct {
        const char* name;
        Bytes bytes;
        std::string line;
    } cases[] = {
        {"not raw", {'B', 'G', 'R', 'X', 8, 8, 8, 8}, ""},
        {"too short to tell", {'B', 'G'}, ""},
        {"header cut short", Bytes{'B', 'G', 'R', 'A', 8, 8, 8, 8, 1, 0}, "BGRA: the file ends inside its header"},
        {"other channel widths", withPixels(Header(0x08080800, 1, 1), 4), "BGRA: channel widths 08080800 are not supported"},
        {"zero width", Header(0x08080808, 0, 1), "BGRA: image size 0 x 1 is outside 1 to 16384"},
        {"negative height", Header(0x08080808, 1, -1), "BGRA: image size 1 x -1 is outside 1 to 16384"},
        {"too wide", Header(0x08080808, 16385, 1), "BGRA: image size 16385 x 1 is outside 1 to 16384"},
        {"8 bits cut short", withPixels(Header(0x08080808, 2, 2), 15), "BGRA: pixel data is truncated (15 of 16 bytes)"},
        {"16 bits cut short", withPixels(Header(0x10101010, 2, 2), 31), "BGRA: pixel data is truncated (31 of 32 bytes)"},
        {"large from a small file", Header(0x08080808, 16384, 16384), "BGRA: pixel data is truncated (0 of 1073741824 bytes)"},
    };
    // An empty line means the bytes are not taken for this format and nothing is logged. Sizes are
    // checked before pixels are read, so 16384 * 16384 * 4 = 1073741824 bytes are named as needed
    // with none present.
    for (const auto& c : cases) ExpectRejected(qv::DecodeBgra, c.bytes, c.line, c.name);

    // With the limit at 15 bytes, a 2 x 2 image needing 16 is refused at allocation even though
    // all its pixels are there.
    qv::GetImageLimits().maxBytes = 15;
    ExpectRejected(qv::DecodeBgra, withPixels(Header(0x08080808, 2, 2), 16), "BGRA: cannot allocate a 2 x 2 image", "over the byte limit");
}

}  // namespace
