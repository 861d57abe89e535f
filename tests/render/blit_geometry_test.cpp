// The scaled, rotated and quadrilateral blits: each is compared with
// DrawMemImg of a source resampled by hand, so that the per-pixel arithmetic
// is the plain blit's and only the geometry is under test. Clipped, huge and
// invalid geometry must leave everything outside the draw area untouched,
// and triangles that share an edge draw each pixel once.
#include "render/blit_geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mem_image_fixture.h"
#include "render/blit.h"
#include "render/draw_state.h"
#include "render/mem_image.h"

namespace {

using qv::MemImg;
using qv::PixelRect;
using qv::QuadPoints;
using qv::TriangleVertex;

// Every destination is 40 × 30, and each test's draw state is reset to that size.
constexpr int kDestW = 40, kDestH = 30;
constexpr double kPi = std::numbers::pi;

// An image that releases itself.
struct Image {
    MemImg m;
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    // Copying is deleted, so each MemImg is released exactly once, when its Image goes.
    ~Image() { qv::ReleaseMemImg(&m); }
};

// Kind 0 stores 16-bit colours and kind 1 24-bit ones, as the masks below use; alpha and palette
// choose the pixel layout CreateMemImg makes.
struct SourceKind {
    const char* name;
    int kind;
    bool alpha, palette;
};
// This covers every pair of colour kind and layout, so each loop over it runs all six.
const SourceKind kSourceKinds[] = {
    {"5:6:5", 0, false, false},        {"5:6:5 with alpha", 0, true, false}, {"5:6:5 palette", 0, false, true},
    {"8:8:8", 1, false, false},        {"8:8:8 with alpha", 1, true, false}, {"8:8:8 palette", 1, false, true},
};

uint32_t Get(const MemImg& m, int x, int y) { return qv::GetMemImgPixel(&m, x, y); }

// Put writes only the image's bytes per pixel, taken from the start of v's storage (its low-order
// bytes on a little-endian machine).
void Put(MemImg& m, int x, int y, uint32_t v) {
    const int bytes = qv::GetMemImgBytesPerPixel(&m);
    // The pixel's address is the row at y × pitch plus x × bytes per pixel.
    std::memcpy(m.pixels + y * m.body->pitch + x * bytes, &v, bytes);
}

// The transparent colour of every source: a fifth of the pixels take it.
constexpr uint32_t kKeyColor = 0x0003;

// Reproducible random pixels of the kind: alpha sources mix alpha 0, 255
// and values between; palette sources index 16 random entries.
void MakeSource(Image& image, const SourceKind& k, int w, int h, uint32_t seed) {
    // The image gets kKeyColor as its transparent colour, plus the kind's palette and alpha
    // settings.
    ASSERT_EQ(qv::CreateMemImg(&image.m, w, h, -1, kKeyColor, k.kind, k.palette, k.alpha, false, nullptr), 0);
    std::mt19937 rng(seed);
    if (k.palette) {
        // All 256 entries get colours, and secondPalette gets a copy, though the pixels below use
        // only the first 16.
        for (int i = 0; i < 256; ++i) image.m.body->palette[i] = rng() & (k.kind == 0 ? 0xFFFF : 0xFFFFFF);
        std::memcpy(image.m.body->secondPalette, image.m.body->palette, 256 * sizeof(uint32_t));
        image.m.body->paletteCount = 16;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t v;
            if (k.palette) {
                v = rng() % 16;
            } else {
                v = rng() & (k.kind == 0 ? 0xFFFF : 0xFFFFFF);
                // In the plain colour kinds, about one pixel in five is set to the key colour, so
                // transparent draws skip some pixels.
                if (!k.alpha && rng() % 5 == 0) v = kKeyColor;
            }
            if (k.alpha) {
                const uint32_t choice = rng() % 3;
                // Alpha 0, alpha 255 and a random alpha each have a one-in-three chance.
                const uint32_t alpha = choice == 0 ? 0 : choice == 1 ? 255 : rng() % 256;
                // Alpha sits above the colour: at bit 16 for 16-bit colours and at bit 24 for
                // 24-bit ones.
                v |= alpha << (k.kind == 0 ? 16 : 24);
            }
            Put(image.m, x, y, v);
        }
    }
}

// A copy of the source's kind whose pixel (x, y) is the source's pixel at
// from(x, y): the resampling a geometric blit should do.
using Mapping = std::function<std::pair<int, int>(int x, int y)>;
void Resample(const Image& src, int w, int h, const Mapping& from, Image& out) {
    const qv::MemImgBody& b = *src.m.body;
    // out takes src's transparent colour, kind, palette and alpha flags, so DrawMemImg treats its
    // pixels as it would treat src's.
    ASSERT_EQ(qv::CreateMemImg(&out.m, w, h, -1, b.transparentColor, b.kind, b.usePalette, b.useAlpha, false, nullptr),
              0);
    if (b.usePalette) {
        // The palette data is copied so that indices read from src mean the same colours in out.
        std::memcpy(out.m.body->palette, b.palette, 2 * 256 * sizeof(uint32_t));
        out.m.body->paletteCount = b.paletteCount;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto [sx, sy] = from(x, y);
            // Stored values are copied unchanged, alpha bits and palette indices included.
            Put(out.m, x, y, Get(src.m, sx, sy));
        }
    }
}

void MirrorX(const Image& src, Image& out) {
    const int w = src.m.width;
    // Column x takes source column w − 1 − x: a left-right mirror at the same size.
    Resample(src, w, src.m.height, [w](int x, int y) { return std::pair{w - 1 - x, y}; }, out);
}

// A destination of the colour kind with a reproducible random background.
void MakeDest(Image& image, int kind, uint32_t seed = 7) {
    // The image has no palette and no alpha, and its transparent colour is 0.
    ASSERT_EQ(qv::CreateMemImg(&image.m, kDestW, kDestH, -1, 0, kind, false, false, false, nullptr), 0);
    // The default seed gives expected and actual the same background, so any difference comes from
    // the blits alone.
    std::mt19937 rng(seed);
    for (int y = 0; y < kDestH; ++y)
        for (int x = 0; x < kDestW; ++x) Put(image.m, x, y, rng() & (kind == 0 ? 0xFFFF : 0xFFFFFF));
}

std::vector<uint32_t> Pixels(const MemImg& m) {
    std::vector<uint32_t> out;
    // Pixels come out in row-major order, which is how UntouchedOutside and ChangedPixels index
    // them.
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) out.push_back(Get(m, x, y));
    return out;
}

// Equal pixels, or the first that differs.
testing::AssertionResult SameImage(const MemImg& actual, const MemImg& expected) {
    // The loop runs over expected's size and reports the first differing pixel in hex.
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            if (Get(actual, x, y) != Get(expected, x, y)) {
                return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is 0x" << std::hex
                                                   << Get(actual, x, y) << ", expected 0x" << Get(expected, x, y);
            }
        }
    }
    return testing::AssertionSuccess();
}

int ChangedPixels(const MemImg& image, const std::vector<uint32_t>& before) {
    const std::vector<uint32_t> now = Pixels(image);
    int changed = 0;
    // Each differing pixel adds 1, as the bool converts to int.
    for (size_t i = 0; i < now.size(); ++i) changed += now[i] != before[i];
    return changed;
}

// Pixels outside rect that differ from before.
testing::AssertionResult UntouchedOutside(const MemImg& image, const std::vector<uint32_t>& before,
                                          const PixelRect& rect) {
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // The rect is half-open, so right and bottom lie outside it.
            const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            if (!inside && Get(image, x, y) != before[size_t(y) * image.width + x]) {
                return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") outside the draw area changed";
            }
        }
    }
    return testing::AssertionSuccess();
}

QuadPoints Rectangle(int left, int top, int right, int bottom) {
    // Corners run top-left, top-right, bottom-right, bottom-left, with x in the first array and y
    // in the second; passing right < left or bottom < top gives a mirrored quadrilateral.
    return QuadPoints{{left, right, right, left}, {top, top, bottom, bottom}};
}

class BlitGeometryTest : public qvtest::MemImgTest {
protected:
    void SetUp() override {
        MemImgTest::SetUp();
        // Each test starts from the draw state for a 40 × 30 destination; tests that set
        // Draw().area narrow what may be drawn.
        qv::ResetDrawState(kDestW, kDestH);
    }
    // Blits read the blend mode and parameter from the shared draw state, so this must run before
    // the draw.
    static void SetBlend(int mode, int param) {
        qv::Draw().blendMode = mode;
        qv::Draw().blendParam = param;
    }
};

// The blend arithmetic each comparison runs under: the geometry must not
// change it.
struct Blend {
    const char* name;
    int mode, param;
};
const Blend kBlends[] = {
    {"none", qv::kBlendNone, 255}, {"alpha 100", qv::kBlendAlpha, 100}, {"add 200", qv::kBlendAdd, 200}};
// The modes in which a blend image's strength takes part.
const Blend kBlendsWithStrength[] = {{"none", qv::kBlendNone, 255}, {"alpha 100", qv::kBlendAlpha, 100}};

// ---------------------------------------------------------------------------
// DrawMemImgExtend
// ---------------------------------------------------------------------------

TEST_F(BlitGeometryTest, ExtendAtTheSourceSizeDrawsLikeDrawMemImg) {
    // The positions lie inside, partly off the top-left edge, partly off the bottom-right edge,
    // and at the origin, with and without transparency.
    const struct {
        int x, y;
        bool transparent;
    } cases[] = {{3, 4, true}, {-2, -1, false}, {35, 27, true}, {0, 0, false}};
    for (const auto& kind : kSourceKinds) {
        for (const auto& blend : kBlends) {
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << kind.name << ", " << blend.name << ", at " << c.x << "," << c.y);
                SetBlend(blend.mode, blend.param);
                Image src, expected, actual;
                MakeSource(src, kind, 7, 5, 11);
                MakeDest(expected, kind.kind);
                MakeDest(actual, kind.kind);
                const std::vector<uint32_t> background = Pixels(expected.m);
                qv::DrawMemImg(&expected.m, &src.m, c.x, c.y, c.transparent, nullptr);
                // The reference draw must change pixels, or the comparison would pass for a blit
                // that draws nothing.
                ASSERT_GT(ChangedPixels(expected.m, background), 0);
                // The rectangle is exactly 7 × 5, the source size, at the same place.
                qv::DrawMemImgExtend(&actual.m, &src.m, PixelRect{c.x, c.y, c.x + 7, c.y + 5}, c.transparent, nullptr);
                EXPECT_TRUE(SameImage(actual.m, expected.m));
            }
        }
    }
}

// Source columns and rows by the 16.16 rule: step = trunc(size × 65536 ÷
// source size), column = trunc(k × 65536 ÷ step), k counted from the edge
// that shows the first source column.
TEST_F(BlitGeometryTest, ExtendPicksSourcePixelsByItsFixedPointSteps) {
    // For "4 to 10": step = trunc(10 × 65536 ÷ 4) = 163840, and column k = trunc(k × 65536 ÷
    // 163840) = trunc(0.4k), giving 0,0,0,1,1,2,2,2,3,3. For "5 to 3", step 39321 gives 0, 1, 3. A
    // rectangle given with left > right or top > bottom is drawn mirrored.
    const struct {
        const char* what;
        int srcW, srcH;
        PixelRect rect;
        std::vector<int> columns, rows;
        bool transparent = true;
    } cases[] = {
        {"twice the size doubles every pixel", 3, 2, {5, 6, 11, 10}, {0, 0, 1, 1, 2, 2}, {0, 0, 1, 1}},
        {"mirrored left to right", 3, 2, {8, 3, 5, 5}, {2, 1, 0}, {0, 1}},
        {"mirrored top to bottom", 3, 2, {5, 5, 8, 3}, {0, 1, 2}, {1, 0}},
        {"mirrored both ways", 3, 2, {8, 5, 5, 3}, {2, 1, 0}, {1, 0}},
        {"mirrored at twice the size", 3, 2, {11, 10, 5, 6}, {2, 2, 1, 1, 0, 0}, {1, 1, 0, 0}},
        {"4 to 10 columns, 3 to 6 rows", 4, 3, {2, 1, 12, 7}, {0, 0, 0, 1, 1, 2, 2, 2, 3, 3}, {0, 0, 1, 1, 2, 2}},
        {"4 to 10 mirrored", 4, 3, {12, 1, 2, 7}, {3, 3, 2, 2, 2, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 2, 2}},
        {"5 to 3 columns", 5, 4, {1, 1, 4, 5}, {0, 1, 3}, {0, 1, 2, 3}},
        {"one pixel of the whole", 5, 4, {9, 9, 10, 10}, {0}, {0}, false},
        {"only the height changes", 5, 2, {1, 1, 6, 5}, {0, 1, 2, 3, 4}, {0, 0, 1, 1}},
    };
    for (const auto& kind : kSourceKinds) {
        for (const auto& blend : kBlends) {
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << kind.name << ", " << blend.name << ": " << c.what);
                SetBlend(blend.mode, blend.param);
                Image src, resampled, expected, actual;
                MakeSource(src, kind, c.srcW, c.srcH, 23);
                // The expected picture is the source resampled, at 1:1, to the listed columns and
                // rows.
                Resample(src, int(c.columns.size()), int(c.rows.size()),
                         [&c](int x, int y) { return std::pair{c.columns[x], c.rows[y]}; }, resampled);
                MakeDest(expected, kind.kind);
                MakeDest(actual, kind.kind);
                const std::vector<uint32_t> background = Pixels(expected.m);
                // DrawMemImg draws it at the rectangle's top-left corner, whichever order the
                // corners come in.
                qv::DrawMemImg(&expected.m, &resampled.m, std::min(c.rect.left, c.rect.right),
                               std::min(c.rect.top, c.rect.bottom), c.transparent, nullptr);
                ASSERT_GT(ChangedPixels(expected.m, background), 0);
                qv::DrawMemImgExtend(&actual.m, &src.m, c.rect, c.transparent, nullptr);
                EXPECT_TRUE(SameImage(actual.m, expected.m));
            }
        }
    }
}

// A clipped stretched draw shows the part of the unclipped picture that lies
// inside the draw area, and nothing else.
TEST_F(BlitGeometryTest, ExtendClippedTouchesOnlyTheDrawAreaAndKeepsTheUnclippedColumns) {
    // The areas cut the picture in the middle, at the top-left, from inside out to the far edges,
    // and down to one column.
    const std::vector<int> columns = {0, 0, 0, 1, 1, 2, 2, 2, 3, 3};  // 4 to 10
    const std::vector<int> rows = {0, 0, 1, 1, 2, 2};                  // 3 to 6
    const PixelRect areas[] = {{5, 3, 9, 6}, {0, 0, 6, 4}, {7, 5, 40, 30}, {4, 0, 5, 30}};
    for (const bool mirror : {false, true}) {
        for (const PixelRect& area : areas) {
            SCOPED_TRACE(testing::Message() << (mirror ? "mirrored, " : "") << "area " << area.left << ","
                                            << area.top << "," << area.right << "," << area.bottom);
            Image src, actual;
            // kSourceKinds[3] is the plain 8:8:8 kind; with transparency off, every picture pixel
            // inside the area is drawn.
            MakeSource(src, kSourceKinds[3], 4, 3, 5);
            MakeDest(actual, 1);
            const std::vector<uint32_t> background = Pixels(actual.m);
            qv::Draw().area = area;
            // The picture is 10 × 6 at (2, 1), mirrored both ways when its corners are swapped.
            const PixelRect rect = mirror ? PixelRect{12, 7, 2, 1} : PixelRect{2, 1, 12, 7};
            qv::DrawMemImgExtend(&actual.m, &src.m, rect, false, nullptr);
            EXPECT_TRUE(UntouchedOutside(actual.m, background, area));
            // Only pixels inside both the picture and the area are checked here.
            for (int y = std::max(1, area.top); y < std::min(7, area.bottom); ++y) {
                for (int x = std::max(2, area.left); x < std::min(12, area.right); ++x) {
                    // i and j index the unclipped picture. When mirrored, x = 11 gives i = 0: the
                    // rightmost pixel shows source column 0.
                    const int i = mirror ? 9 - (x - 2) : x - 2, j = mirror ? 5 - (y - 1) : y - 1;
                    ASSERT_EQ(Get(actual.m, x, y), Get(src.m, columns[i], rows[j]) & 0xFFFFFF) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(BlitGeometryTest, ExtendWithHugeOrNegativeRectanglesStaysInsideTheDrawArea) {
    // The area leaves margins on all four sides, so any write past it shows.
    const PixelRect area{3, 2, 31, 25};
    const struct {
        const char* what;
        PixelRect rect;
        bool coversArea;
    } cases[] = {
        {"the whole int range", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, true},
        {"the whole int range mirrored", {INT_MAX, INT_MAX, INT_MIN, INT_MIN}, true},
        {"far left to far right, a few rows", {-1000000000, -3, 1000000000, 27}, true},
        {"one pixel wide at the far left", {INT_MIN, 0, INT_MIN + 1, 30}, false},
        {"one pixel at the far right", {INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX}, false},
        {"zero width", {5, 5, 5, 9}, false},
        {"zero height", {5, 5, 9, 5}, false},
        {"wholly above and left", {-50, -50, -40, -40}, false},
        {"wholly below and right", {31, 25, 60, 70}, false},
        {"crossing the top-left corner", {-7, -9, 8, 6}, false},
    };
    // Corners at the int limits give widths and heights such as INT_MAX − INT_MIN that do not fit
    // in an int; the draw must still keep inside the area.
    for (const auto& kind : kSourceKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << kind.name << ": " << c.what);
            Image src, dest;
            MakeSource(src, kind, 4, 3, 9);
            MakeDest(dest, kind.kind);
            const std::vector<uint32_t> background = Pixels(dest.m);
            qv::Draw().area = area;
            qv::DrawMemImgExtend(&dest.m, &src.m, c.rect, false, nullptr);
            EXPECT_TRUE(UntouchedOutside(dest.m, background, area));
            if (c.coversArea) {
                // More than half of the 28 × 23 = 644 area pixels must change, which leaves room
                // for random colours that happen to match the background.
                EXPECT_GT(ChangedPixels(dest.m, background), (28 * 23) / 2);
            }
        }
    }
}

// A source far wider than 65536 destination pixels gives a step below 1;
// the smallest step reads columns 65536 apart, the last one clamped into the
// source.
TEST_F(BlitGeometryTest, ExtendOfAVeryWideSourceKeepsItsColumnsInsideTheSource) {
    constexpr int kWide = 200000;
    Image src, dest;
    ASSERT_EQ(qv::CreateMemImg(&src.m, kWide, 1, -1, 0, 1, false, false, false, nullptr), 0);
    // Each pixel stores its own column number, so a drawn value names the column that was read.
    for (int x = 0; x < kWide; ++x) Put(src.m, x, 0, uint32_t(x));
    MakeDest(dest, 1);
    // Five columns wide: step = trunc(5 × 65536 ÷ 200000) = trunc(1.6384) = 1, so column k = k ×
    // 65536. That gives 0, 65536, 131072, 196608 and 262144, the last clamped to 199999.
    qv::DrawMemImgExtend(&dest.m, &src.m, PixelRect{4, 4, 9, 6}, false, nullptr);
    const uint32_t expected[5] = {0, 65536, 131072, 196608, kWide - 1};
    for (int y = 4; y < 6; ++y)
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Get(dest.m, 4 + i, y), expected[i]) << i << "," << y;
}

// ---------------------------------------------------------------------------
// DrawMemImgRota
// ---------------------------------------------------------------------------

// Pixels are sampled at their centres and the image spans the centre plus
// and minus half its size: an odd size puts both edges on pixel centres, and
// the left and top one is drawn. So the image's top-left pixel lands at
// (centre - ceil(size / 2)).
TEST_F(BlitGeometryTest, RotaAtAngleZeroAndScaleOneDrawsLikeDrawMemImg) {
    // Each expected corner is the centre minus ceil(size ÷ 2): 4 × 2 about (20, 15) lands at (18,
    // 14), 5 × 3 at (17, 13), and 6 × 5 about (1, 2) at (−2, −1).
    const struct {
        int w, h, cx, cy;
        bool transparent;
        int expectedX, expectedY;
    } cases[] = {
        {4, 2, 20, 15, true, 18, 14},  {5, 3, 20, 15, false, 17, 13}, {1, 1, 10, 10, false, 9, 9},
        {6, 5, 1, 2, true, -2, -1},    {7, 4, 39, 29, true, 35, 27},
    };
    for (const auto& kind : kSourceKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << kind.name << ", " << c.w << "x" << c.h << " about " << c.cx << ","
                                            << c.cy);
            // One blend is enough here, since the Extend tests run all three.
            SetBlend(qv::kBlendAlpha, 100);
            Image src, expected, actual;
            MakeSource(src, kind, c.w, c.h, 3);
            MakeDest(expected, kind.kind);
            MakeDest(actual, kind.kind);
            const std::vector<uint32_t> background = Pixels(expected.m);
            qv::DrawMemImg(&expected.m, &src.m, c.expectedX, c.expectedY, c.transparent, nullptr);
            ASSERT_GT(ChangedPixels(expected.m, background), 0);
            qv::DrawMemImgRota(&actual.m, &src.m, c.cx, c.cy, 1.0, 0.0, c.transparent, false, nullptr);
            EXPECT_TRUE(SameImage(actual.m, expected.m));
        }
    }
}

// Angles grow clockwise on the screen (y points down). A 3 × 2 picture turned
// about (10, 10); with its odd width the tie of the edges on pixel centres
// falls to the side the source's first column comes to lie on.
TEST_F(BlitGeometryTest, RotaByQuarterTurnsGivesTheTurnedPicture) {
    constexpr int w = 3, h = 2;
    // For "90 clockwise" the 3 × 2 picture becomes 2 × 3. Its even width puts the left edge at 10
    // − 1 = 9, and its odd height puts the top at 8; turned pixel (x, y) shows source (y, 1 − x).
    const struct {
        const char* what;
        double angle;
        int outW, outH, x, y;
        Mapping from;
    } cases[] = {
        {"0", 0.0, w, h, 8, 9, [](int x, int y) { return std::pair{x, y}; }},
        {"90 clockwise", kPi / 2, h, w, 9, 8, [](int x, int y) { return std::pair{y, h - 1 - x}; }},
        {"180", kPi, w, h, 9, 9, [](int x, int y) { return std::pair{w - 1 - x, h - 1 - y}; }},
        {"270 clockwise", 3 * kPi / 2, h, w, 9, 9, [](int x, int y) { return std::pair{w - 1 - y, x}; }},
        {"90 anticlockwise", -kPi / 2, h, w, 9, 9, [](int x, int y) { return std::pair{w - 1 - y, x}; }},
    };
    for (const auto& kind : kSourceKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << kind.name << ", " << c.what);
            Image src, turned, expected, actual;
            MakeSource(src, kind, w, h, 17);
            Resample(src, c.outW, c.outH, c.from, turned);
            MakeDest(expected, kind.kind);
            MakeDest(actual, kind.kind);
            qv::DrawMemImg(&expected.m, &turned.m, c.x, c.y, false, nullptr);
            // This draws at scale 1 about (10, 10), with no transparency and no turn flag.
            qv::DrawMemImgRota(&actual.m, &src.m, 10, 10, 1.0, c.angle, false, false, nullptr);
            EXPECT_TRUE(SameImage(actual.m, expected.m));
        }
    }
}

// At scale 2 the picture spans [centre - size, centre + size): the same
// pixels a stretched draw of that rectangle picks.
TEST_F(BlitGeometryTest, RotaAtScaleTwoDrawsLikeExtendToTwiceTheSize) {
    // Odd sizes are included, and at scale 2 they too span whole pixels.
    const struct {
        int w, h;
    } sizes[] = {{4, 2}, {3, 3}, {5, 4}};
    for (const auto& kind : kSourceKinds) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << kind.name << ", " << size.w << "x" << size.h);
            Image src, expected, actual;
            MakeSource(src, kind, size.w, size.h, 29);
            MakeDest(expected, kind.kind);
            MakeDest(actual, kind.kind);
            // At scale 2, a w × h picture about (15, 12) spans [15 − w, 15 + w) × [12 − h, 12 +
            // h), which Extend draws at twice the size.
            qv::DrawMemImgExtend(&expected.m, &src.m, PixelRect{15 - size.w, 12 - size.h, 15 + size.w, 12 + size.h},
                                 true, nullptr);
            qv::DrawMemImgRota(&actual.m, &src.m, 15, 12, 2.0, 0.0, true, false, nullptr);
            EXPECT_TRUE(SameImage(actual.m, expected.m));
        }
    }
}

// The turned image goes through the quadrilateral path. Where no pixel
// centre lies on an edge (even sizes) it shows what the unturned path draws
// of a mirrored copy, at every quarter turn; at angle 0 odd sizes agree too.
TEST_F(BlitGeometryTest, RotaTurnedDrawsTheMirroredPictureInTheSamePlace) {
    // Every quarter turn is tried for even sizes, and angle 0 for odd ones; the 1 × 1 case draws
    // without transparency.
    const struct {
        int w, h;
        double angle;
        bool transparent = true;
    } cases[] = {{4, 2, 0.0},        {4, 2, kPi / 2}, {4, 2, kPi},           {4, 2, 3 * kPi / 2},
                 {6, 4, kPi / 2},    {5, 3, 0.0},     {1, 1, 0.0, false},    {4, 6, -kPi / 2}};
    for (const auto& kind : kSourceKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << kind.name << ", " << c.w << "x" << c.h << " at " << c.angle);
            Image src, mirrored, expected, actual;
            MakeSource(src, kind, c.w, c.h, 31);
            MirrorX(src, mirrored);
            MakeDest(expected, kind.kind);
            MakeDest(actual, kind.kind);
            const std::vector<uint32_t> background = Pixels(expected.m);
            // The reference is the plain rotation of a left-right mirrored copy; the turn flag set
            // on the actual draw must produce the same pixels.
            qv::DrawMemImgRota(&expected.m, &mirrored.m, 20, 14, 1.0, c.angle, c.transparent, false, nullptr);
            ASSERT_GT(ChangedPixels(expected.m, background), 0);
            qv::DrawMemImgRota(&actual.m, &src.m, 20, 14, 1.0, c.angle, c.transparent, true, nullptr);
            EXPECT_TRUE(SameImage(actual.m, expected.m));
        }
    }
}

// Any rotation keeps to the turned rectangle: a 45-degree turn of a uniform
// 8 × 8 square about the pixel corner (20, 15) puts its corners 4·√2 ≈ 5.66
// away on the axes. Pixel centres lie at whole distances |dx| + |dy| from
// it: those at 5 or less are drawn (60 pixels), those at 6 or more not.
TEST_F(BlitGeometryTest, RotaByFortyFiveDegreesDrawsADiamond) {
    Image src, dest;
    // The source is an 8 × 8 white square, and the destination uses the 24-bit kind.
    ASSERT_EQ(qv::CreateMemImg(&src.m, 8, 8, -1, 0, 1, false, false, false, nullptr), 0);
    qv::FillMemImg(&src.m, nullptr, 0xFFFFFF);
    ASSERT_EQ(qv::CreateMemImg(&dest.m, kDestW, kDestH, -1, 0, 1, false, false, false, nullptr), 0);
    qv::DrawMemImgRota(&dest.m, &src.m, 20, 15, 1.0, kPi / 4, false, false, nullptr);
    int drawn = 0;
    for (int y = 0; y < kDestH; ++y) {
        for (int x = 0; x < kDestW; ++x) {
            const bool on = Get(dest.m, x, y) != 0;
            drawn += on;
            // This is the taxicab distance of the pixel centre (x + 0.5, y + 0.5) from (20, 15),
            // in which a square turned 45 degrees is a diamond.
            const double distance = std::abs(x + 0.5 - 20) + std::abs(y + 0.5 - 15);
            EXPECT_EQ(on, distance <= 5) << x << "," << y;
        }
    }
    // Centres lie at half-pixel offsets: at distances 1 to 5 there are 4, 8, 12, 16 and 20 of
    // them, 60 in all.
    EXPECT_EQ(drawn, 60);
}

TEST_F(BlitGeometryTest, RotaWithHugeOrInvalidValuesStaysInsideTheDrawArea) {
    const PixelRect area{3, 2, 31, 25};
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // A scale that is zero, negative, NaN or infinite, or an angle that is NaN or infinite, draws
    // nothing. In the last case the half-width 1e10 × 2 = 2e10 exceeds 2^31, so a centre at
    // INT_MIN still reaches the area.
    const struct {
        const char* what;
        int cx, cy;
        double scale, angle;
        bool drawsSomething;
    } cases[] = {
        {"a scale that covers everything", 17, 13, 1e300, 0.5, true},
        {"a scale of 10^12", 17, 13, 1e12, 1.0, true},
        {"a tiny scale", 17, 13, 1e-12, 0.0, false},
        {"scale 0", 17, 13, 0.0, 0.0, false},
        {"a negative scale", 17, 13, -1.0, 0.0, false},
        {"scale NaN", 17, 13, nan, 0.0, false},
        {"scale infinite", 17, 13, inf, 0.0, false},
        {"angle NaN", 17, 13, 1.0, nan, false},
        {"angle infinite", 17, 13, 1.0, -inf, false},
        {"a huge angle", 17, 13, 1.0, 1e18, true},
        {"centre at the int minimum", INT_MIN, INT_MIN, 1.0, 0.3, false},
        {"centre at the int maximum", INT_MAX, INT_MAX, 1.0, 0.3, false},
        {"centre far off, scale reaching back", INT_MIN, 13, 1e10, 0.0, true},
    };
    for (const bool turn : {false, true}) {
        for (const auto& kind : kSourceKinds) {
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << kind.name << (turn ? ", turned: " : ": ") << c.what);
                Image src, dest;
                MakeSource(src, kind, 4, 3, 13);
                MakeDest(dest, kind.kind);
                const std::vector<uint32_t> background = Pixels(dest.m);
                qv::Draw().area = area;
                // The eighth argument is the turn flag, which both loops set.
                qv::DrawMemImgRota(&dest.m, &src.m, c.cx, c.cy, c.scale, c.angle, false, turn, nullptr);
                EXPECT_TRUE(UntouchedOutside(dest.m, background, area));
                if (c.drawsSomething) {
                    EXPECT_GT(ChangedPixels(dest.m, background), 0);
                } else {
                    // Invalid or far-off values must leave every pixel alone, inside the area too.
                    EXPECT_EQ(ChangedPixels(dest.m, background), 0);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// DrawMemImgModi and DrawMemImgTriangle
// ---------------------------------------------------------------------------

TEST_F(BlitGeometryTest, ModiOfAnAxisAlignedRectangleDrawsLikeDrawMemImgOfTheResampledSource) {
    constexpr int w = 5, h = 4;
    // For "a quarter turn clockwise", the source's top-left corner lands at (20, 5) and its
    // top-right at (20, 10). The result is a picture 4 wide and 5 tall at (16, 5), whose pixel (x,
    // y) shows source (y, 3 − x).
    const struct {
        const char* what;
        QuadPoints corners;
        int x, y, outW, outH;
        Mapping from;
    } cases[] = {
        {"the source's size", Rectangle(6, 3, 6 + w, 3 + h), 6, 3, w, h,
         [](int x, int y) { return std::pair{x, y}; }},
        {"partly above and left", Rectangle(-2, -2, -2 + w, -2 + h), -2, -2, w, h,
         [](int x, int y) { return std::pair{x, y}; }},
        {"partly below and right", Rectangle(37, 28, 37 + w, 28 + h), 37, 28, w, h,
         [](int x, int y) { return std::pair{x, y}; }},
        {"mirrored left to right", Rectangle(6 + w, 3, 6, 3 + h), 6, 3, w, h,
         [](int x, int y) { return std::pair{w - 1 - x, y}; }},
        {"mirrored top to bottom", Rectangle(6, 3 + h, 6 + w, 3), 6, 3, w, h,
         [](int x, int y) { return std::pair{x, h - 1 - y}; }},
        {"twice the size", Rectangle(6, 3, 6 + 2 * w, 3 + 2 * h), 6, 3, 2 * w, 2 * h,
         [](int x, int y) { return std::pair{x / 2, y / 2}; }},
        {"a quarter turn clockwise", QuadPoints{{20, 20, 16, 16}, {5, 10, 10, 5}}, 16, 5, h, w,
         [](int x, int y) { return std::pair{y, h - 1 - x}; }},
    };
    for (const auto& kind : kSourceKinds) {
        for (const auto& blend : kBlends) {
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << kind.name << ", " << blend.name << ": " << c.what);
                SetBlend(blend.mode, blend.param);
                Image src, resampled, expected, actual;
                MakeSource(src, kind, w, h, 37);
                Resample(src, c.outW, c.outH, c.from, resampled);
                MakeDest(expected, kind.kind);
                MakeDest(actual, kind.kind);
                const std::vector<uint32_t> background = Pixels(expected.m);
                // Both draws use transparency, so key-colour and alpha-0 pixels are skipped the
                // same way.
                qv::DrawMemImg(&expected.m, &resampled.m, c.x, c.y, true, nullptr);
                ASSERT_GT(ChangedPixels(expected.m, background), 0);
                qv::DrawMemImgModi(&actual.m, &src.m, c.corners, true, nullptr);
                EXPECT_TRUE(SameImage(actual.m, expected.m));
            }
        }
    }
}

// Additive drawing of 1 per channel counts how often each pixel is drawn.
class DrawCountTest : public BlitGeometryTest {
protected:
    void SetUp() override {
        BlitGeometryTest::SetUp();
        // Additive blending at full strength adds the source's 1 per channel to each drawn pixel
        // of an all-zero destination.
        SetBlend(qv::kBlendAdd, 255);
        ASSERT_EQ(qv::CreateMemImg(&src_.m, 4, 4, -1, 0, 1, false, false, false, nullptr), 0);
        qv::FillMemImg(&src_.m, nullptr, 0x010101);
        ASSERT_EQ(qv::CreateMemImg(&dest_.m, kDestW, kDestH, -1, 0, 1, false, false, false, nullptr), 0);
        qv::FillMemImg(&dest_.m, nullptr, 0);
    }
    void TearDown() override {
        qv::ReleaseMemImg(&src_.m);
        qv::ReleaseMemImg(&dest_.m);
        BlitGeometryTest::TearDown();
    }
    // The low byte holds the count, which is good for up to 255 draws.
    int Count(int x, int y) const { return int(Get(dest_.m, x, y) & 0xFF); }
    void Triangle(int x0, int y0, int x1, int y1, int x2, int y2) {
        // Each vertex carries a screen position and a source position; the source is uniform, so
        // which source pixel is read never changes the count.
        const TriangleVertex v[3] = {{x0, y0, 0, 0}, {x1, y1, 1 << 18, 0}, {x2, y2, 0, 1 << 18}};
        qv::DrawMemImgTriangle(&dest_.m, &src_.m, v, false, nullptr);
    }
    Image src_, dest_;
};

// A fan of triangles about an inner point tiles the rectangle
// [3, 37) × [2, 27): every pixel inside is drawn exactly once, none outside,
// whatever the slopes of the shared edges and the order of the corners.
TEST_F(DrawCountTest, TrianglesSharingEdgesDrawEachPixelOnce) {
    using Point = std::pair<int, int>;
    // Nine rim points run clockwise round the border, including (20, 2) and (3, 6) partway along
    // its sides, so adjacent triangles share edges of many slopes.
    const std::vector<Point> rim = {{3, 2},   {20, 2},  {37, 2},  {37, 15}, {37, 27},
                                    {30, 27}, {9, 27},  {3, 27},  {3, 6}};
    const struct {
        Point inner;
        bool reversed;
    } cases[] = {{{17, 11}, false}, {{17, 11}, true}, {{4, 25}, false}, {{36, 3}, true}, {{20, 14}, false},
                 {{5, 26}, true}};
    // Inner points near the corners make thin triangles; reversed flips the winding of every
    // triangle.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "inner " << c.inner.first << "," << c.inner.second
                                        << (c.reversed ? ", corners reversed" : ""));
        qv::FillMemImg(&dest_.m, nullptr, 0);
        for (size_t i = 0; i < rim.size(); ++i) {
            // Each rim edge and the inner point form one triangle, and the last edge joins (3, 6)
            // back to (3, 2).
            const Point a = rim[i], b = rim[(i + 1) % rim.size()];
            if (c.reversed) {
                Triangle(b.first, b.second, a.first, a.second, c.inner.first, c.inner.second);
            } else {
                Triangle(c.inner.first, c.inner.second, a.first, a.second, b.first, b.second);
            }
        }
        for (int y = 0; y < kDestH; ++y) {
            for (int x = 0; x < kDestW; ++x) {
                const bool inside = x >= 3 && x < 37 && y >= 2 && y < 27;
                // A count of 2 marks a double draw on a shared edge, and 0 marks a gap.
                ASSERT_EQ(Count(x, y), inside ? 1 : 0) << x << "," << y;
            }
        }
    }
}

// Quadrilaterals that share edges (each drawn as two triangles that share a
// diagonal) tile their union without double draws or gaps.
TEST_F(DrawCountTest, QuadrilateralsSharingEdgesDrawEachPixelOnce) {
    // A 3 × 2 grid of skewed cells over the rectangle [2, 38) × [1, 29).
    const int gx[3][4] = {{2, 15, 21, 38}, {2, 9, 27, 38}, {2, 14, 25, 38}};
    // These are the y of the grid rows, while gx gives each row's own x positions.
    const int gy[3] = {1, 17, 29};
    // shift moves the two inner vertices of the middle row, up 3 and down 4, so the shared edges
    // slant; the outer vertices stay put, so the union is still the rectangle.
    const int shift[3][4] = {{0, 0, 0, 0}, {0, -3, 4, 0}, {0, 0, 0, 0}};
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Cell (row, col) takes its four corners, top-left to bottom-left, from the shared
            // vertex grid, so neighbouring cells use identical edges.
            const QuadPoints q{{gx[row][col], gx[row][col + 1], gx[row + 1][col + 1], gx[row + 1][col]},
                               {gy[row] + shift[row][col], gy[row] + shift[row][col + 1],
                                gy[row + 1] + shift[row + 1][col + 1], gy[row + 1] + shift[row + 1][col]}};
            qv::DrawMemImgModi(&dest_.m, &src_.m, q, false, nullptr);
        }
    }
    for (int y = 0; y < kDestH; ++y) {
        for (int x = 0; x < kDestW; ++x) {
            const bool inside = x >= 2 && x < 38 && y >= 1 && y < 29;
            ASSERT_EQ(Count(x, y), inside ? 1 : 0) << x << "," << y;
        }
    }
}

TEST_F(DrawCountTest, DegenerateTrianglesDrawNothing) {
    Triangle(5, 5, 20, 5, 30, 5);    // a line
    Triangle(5, 5, 5, 5, 5, 5);      // a point
    Triangle(2, 2, 10, 10, 18, 18);  // a diagonal line
    // All three triangles have zero area.
    EXPECT_EQ(ChangedPixels(dest_.m, std::vector<uint32_t>(kDestW * kDestH, 0)), 0);
}

TEST_F(BlitGeometryTest, ModiAndTrianglesWithHugeCoordinatesStayInsideTheDrawArea) {
    const PixelRect area{3, 2, 31, 25};
    // The cases include a self-crossing bow tie and a thin sliver across the whole int range.
    const struct {
        const char* what;
        QuadPoints corners;
        bool coversArea;
    } cases[] = {
        {"the whole int range", Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX), true},
        {"the whole int range mirrored", Rectangle(INT_MAX, INT_MAX, INT_MIN, INT_MIN), true},
        {"a bow tie through the area",
         QuadPoints{{INT_MIN, INT_MAX, INT_MIN, INT_MAX}, {INT_MIN, INT_MAX, INT_MAX, INT_MIN}}, false},
        {"a sliver from far left to far right", QuadPoints{{INT_MIN, INT_MAX, INT_MAX, INT_MIN}, {10, 11, 12, 11}},
         false},
        {"far away", Rectangle(INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX), false},
        {"all corners in one point", QuadPoints{{9, 9, 9, 9}, {9, 9, 9, 9}}, false},
    };
    for (const auto& kind : kSourceKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << kind.name << ": " << c.what);
            Image src, dest;
            MakeSource(src, kind, 4, 3, 19);
            MakeDest(dest, kind.kind);
            const std::vector<uint32_t> background = Pixels(dest.m);
            qv::Draw().area = area;
            qv::DrawMemImgModi(&dest.m, &src.m, c.corners, false, nullptr);
            EXPECT_TRUE(UntouchedOutside(dest.m, background, area));
            if (c.coversArea) {
                EXPECT_GT(ChangedPixels(dest.m, background), (28 * 23) / 2);
            }
        }
    }
    // Source positions far outside any source are clamped into it.
    Image src, dest;
    MakeSource(src, kSourceKinds[3], 4, 3, 19);
    MakeDest(dest, 1);
    const std::vector<uint32_t> background = Pixels(dest.m);
    qv::Draw().area = area;
    // Source positions at the int64 limits must be clamped into the 4 × 3 source.
    const TriangleVertex v[3] = {{0, 0, INT64_MIN, INT64_MAX}, {40, 0, INT64_MAX, INT64_MIN}, {0, 30, INT64_MAX, 0}};
    qv::DrawMemImgTriangle(&dest.m, &src.m, v, false, nullptr);
    EXPECT_TRUE(UntouchedOutside(dest.m, background, area));
    EXPECT_GT(ChangedPixels(dest.m, background), 0);
}

// ---------------------------------------------------------------------------
// Blend images
// ---------------------------------------------------------------------------

void MakeBlendImage(Image& image, int w, int h, uint32_t seed) {
    // The image has one 8-bit channel, with values 0 to 255.
    ASSERT_EQ(qv::CreateMemImg(&image.m, w, h, -1, 0, qv::kMemImgChannel8, false, false, false, nullptr), 0);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) Put(image.m, x, y, rng() & 0xFF);
}

// Each destination pixel takes its blend strength from the blend image at
// the source position it shows.
TEST_F(BlitGeometryTest, GeometricBlitsReadTheBlendImageAtTheSourcePositions) {
    constexpr int w = 4, h = 3;
    // Each case draws with the full blend image; the reference uses DrawMemImg with the blend
    // image resampled by the same mapping as the source.
    const struct {
        const char* what;
        std::function<void(MemImg*, const MemImg*, const MemImg*)> draw;
        int x, y, outW, outH;
        Mapping from;
    } cases[] = {
        {"stretched to twice the size",
         [](MemImg* d, const MemImg* s, const MemImg* b) {
             qv::DrawMemImgExtend(d, s, PixelRect{5, 6, 5 + 2 * w, 6 + 2 * h}, true, b);
         },
         5, 6, 2 * w, 2 * h, [](int x, int y) { return std::pair{x / 2, y / 2}; }},
        {"stretched and mirrored",
         [](MemImg* d, const MemImg* s, const MemImg* b) {
             qv::DrawMemImgExtend(d, s, PixelRect{5 + w, 6 + h, 5, 6}, true, b);
         },
         5, 6, w, h, [](int x, int y) { return std::pair{w - 1 - x, h - 1 - y}; }},
        {"turned a quarter clockwise",
         [](MemImg* d, const MemImg* s, const MemImg* b) {
             qv::DrawMemImgRota(d, s, 10, 10, 1.0, kPi / 2, true, false, b);
         },
         9, 8, h, w, [](int x, int y) { return std::pair{y, h - 1 - x}; }},
        {"onto a mirrored rectangle",
         [](MemImg* d, const MemImg* s, const MemImg* b) { qv::DrawMemImgModi(d, s, Rectangle(9, 2, 5, 5), true, b); },
         5, 2, w, h, [](int x, int y) { return std::pair{w - 1 - x, y}; }},
    };
    // These border settings are shared draw state that applies with the blend image, so they are
    // set once for every case.
    qv::Draw().blendBorderParam = 128;
    qv::Draw().blendBorderRange = 255;
    for (const auto& kind : kSourceKinds) {
        for (const auto& blend : kBlendsWithStrength) {
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << kind.name << ", " << blend.name << ": " << c.what);
                SetBlend(blend.mode, blend.param);
                Image src, blendImage, resampled, resampledBlend, expected, actual, unblended;
                MakeSource(src, kind, w, h, 41);
                // The blend image is one column wider than the source, which is allowed, since it
                // is read at source positions.
                MakeBlendImage(blendImage, w + 1, h, 43);
                Resample(src, c.outW, c.outH, c.from, resampled);
                Resample(blendImage, c.outW, c.outH, c.from, resampledBlend);
                MakeDest(expected, kind.kind);
                MakeDest(actual, kind.kind);
                MakeDest(unblended, kind.kind);
                qv::DrawMemImg(&expected.m, &resampled.m, c.x, c.y, true, &resampledBlend.m);
                qv::DrawMemImg(&unblended.m, &resampled.m, c.x, c.y, true, nullptr);
                // The blend image must change the result, or the comparison would not test its
                // use.
                ASSERT_GT(ChangedPixels(expected.m, Pixels(unblended.m)), 0);  // the blend image matters
                c.draw(&actual.m, &src.m, &blendImage.m);
                EXPECT_TRUE(SameImage(actual.m, expected.m));
            }
        }
    }
}

// As for DrawMemImg, a blend image must cover the whole source; a smaller
// one is never read beyond its edge, and nothing is drawn.
TEST_F(BlitGeometryTest, GeometricBlitsWithABlendImageSmallerThanTheSourceDrawNothing) {
    Image src, small, dest;
    MakeSource(src, kSourceKinds[3], 6, 5, 47);
    // A 5 × 5 blend image for a 6 × 5 source is one column short.
    MakeBlendImage(small, 5, 5, 53);
    MakeDest(dest, 1);
    const std::vector<uint32_t> background = Pixels(dest.m);
    // Every geometric blit is tried with the short blend image, Rota both with and without the
    // turn flag.
    qv::DrawMemImgExtend(&dest.m, &src.m, PixelRect{2, 2, 20, 20}, false, &small.m);
    qv::DrawMemImgRota(&dest.m, &src.m, 15, 15, 2.0, 0.5, false, false, &small.m);
    qv::DrawMemImgRota(&dest.m, &src.m, 15, 15, 2.0, 0.5, false, true, &small.m);
    qv::DrawMemImgModi(&dest.m, &src.m, Rectangle(1, 1, 30, 25), false, &small.m);
    const TriangleVertex v[3] = {{0, 0, 0, 0}, {30, 0, 6 << 18, 0}, {0, 20, 0, 5 << 18}};
    qv::DrawMemImgTriangle(&dest.m, &src.m, v, false, &small.m);
    EXPECT_EQ(ChangedPixels(dest.m, background), 0);
}

}  // namespace
