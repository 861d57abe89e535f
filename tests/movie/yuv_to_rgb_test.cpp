// The BT.601 conversion of movie pictures: exact values of the fixed-point
// tables, and pictures whose region starts or ends on an odd pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "movie/yuv_to_rgb.h"

namespace {

struct YuvCase {
    int y, u, v;
    uint32_t rgb;
};

TEST(YuvToRgb, GivesTheFixedPointValuesClampedToAByte) {
    const YuvCase cases[] = {
        {16, 128, 128, 0x000000},  // video black
        {235, 128, 128, 0xFEFEFE}, // video white: 219 × 19070 / 16384 truncates to 254
        {0, 128, 128, 0x000000},   // below black clamps to 0
        {255, 128, 128, 0xFFFFFF}, // above white clamps to 255
        {81, 90, 240, 0xFE0000},   // red
        {126, 128, 128, 0x808080}, // 110 × 19070 / 16384 = 128.03
        {41, 240, 110, 0x0000FF},  // blue, clamped above and below
    };
    for (const YuvCase& c : cases) EXPECT_EQ(qv::YuvToRgb(c.y, c.u, c.v), c.rgb) << c.y << "," << c.u << "," << c.v;
}

TEST(YuvToRgb, APictureRegionOfOddPositionAndSizeTakesTheChromaCoveringEachPixel) {
    // A 6 × 4 frame with 3 × 2 chroma; each chroma sample distinct.
    std::vector<uint8_t> luma(24, 126), cb(6), cr(6, 128);
    for (int i = 0; i < 6; ++i) cb[size_t(i)] = uint8_t(100 + 20 * i);
    const qv::YuvPlane planes[3] = {{luma.data(), 6, 4, 6}, {cb.data(), 3, 2, 3}, {cr.data(), 3, 2, 3}};
    // The region (1, 1) of 5 × 3 pixels: it ends on the frame's last row and column.
    std::vector<uint32_t> out(15, 0xDEADBEEF);
    qv::ConvertYuvPicture(planes, 1, 1, 5, 3, reinterpret_cast<uint8_t*>(out.data()), 5 * 4);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 5; ++col) {
            const int fx = 1 + col, fy = 1 + row;
            EXPECT_EQ(out[size_t(row * 5 + col)], qv::YuvToRgb(126, cb[size_t((fy / 2) * 3 + fx / 2)], 128))
                << col << "," << row;
        }
    }
}

}  // namespace
