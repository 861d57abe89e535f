// BT.601 conversion tables for movie pictures: the luma term 1.164 × (Y - 16),
// the chroma terms 1.596 Cr (red), 0.391 Cb and 0.813 Cr (green) and 2.018 Cb
// (blue), and a clamp table for sums from -512 to 767.
#include "movie/yuv_to_rgb.h"

#include <mutex>

namespace qv {

namespace {

constexpr int kLumaFactor = 19070;
constexpr int kRedFromCr = 26148;
constexpr int kGreenFromCb = 6406;
constexpr int kGreenFromCr = 13320;
constexpr int kBlueFromCb = 33062;
constexpr int kClampLow = -512;
constexpr int kClampHigh = 767;

struct YuvTables {
    int luma[256];
    int redCr[256];
    int greenCb[256];
    int greenCr[256];
    int blueCb[256];
    uint8_t clamp[kClampHigh - kClampLow + 1];
};

YuvTables g_tables;
std::once_flag g_built;

void Build() {
    for (int i = 0; i < 256; ++i) {
        g_tables.luma[i] = kLumaFactor * (i - 16);
        g_tables.redCr[i] = kRedFromCr * (i - 128);
        g_tables.greenCb[i] = kGreenFromCb * (i - 128);
        g_tables.greenCr[i] = kGreenFromCr * (i - 128);
        g_tables.blueCb[i] = kBlueFromCb * (i - 128);
    }
    for (int i = kClampLow; i <= kClampHigh; ++i) g_tables.clamp[i - kClampLow] = uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
}

// Every sum lies within -512 … 767 once divided, so the clamp table covers it.
inline uint8_t Clamp(int sum) { return g_tables.clamp[sum / 16384 - kClampLow]; }

inline uint32_t Pixel(int y, int u, int v) {
    const int luma = g_tables.luma[y];
    const uint32_t r = Clamp(luma + g_tables.redCr[v]);
    const uint32_t g = Clamp(luma - g_tables.greenCb[u] - g_tables.greenCr[v]);
    const uint32_t b = Clamp(luma + g_tables.blueCb[u]);
    return r << 16 | g << 8 | b;
}

// The shift that takes a luma coordinate to the chroma plane's.
int Subsampling(int lumaSize, int chromaSize) { return chromaSize < lumaSize ? 1 : 0; }

}  // namespace

void BuildYuvTables() { std::call_once(g_built, Build); }

uint32_t YuvToRgb(int y, int u, int v) {
    BuildYuvTables();
    return Pixel(y & 255, u & 255, v & 255);
}

void ConvertYuvPicture(const YuvPlane planes[3], int x, int y, int width, int height, uint8_t* out, int pitch) {
    BuildYuvTables();
    const int shiftX = Subsampling(planes[0].width, planes[1].width);
    const int shiftY = Subsampling(planes[0].height, planes[1].height);
    for (int row = 0; row < height; ++row) {
        const int sy = y + row;
        const uint8_t* luma = planes[0].data + ptrdiff_t(sy) * planes[0].stride;
        const uint8_t* cb = planes[1].data + ptrdiff_t(sy >> shiftY) * planes[1].stride;
        const uint8_t* cr = planes[2].data + ptrdiff_t(sy >> shiftY) * planes[2].stride;
        uint32_t* dest = reinterpret_cast<uint32_t*>(out + ptrdiff_t(row) * pitch);
        for (int col = 0; col < width; ++col) {
            const int sx = x + col;
            dest[col] = Pixel(luma[sx], cb[sx >> shiftX], cr[sx >> shiftX]);
        }
    }
}

}  // namespace qv
