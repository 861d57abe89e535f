// The software blitter: the exact pixel results of each blend mode, the
// special parameter values, transparency and run tables, the clipping rule,
// the lookup tables, and every kernel (plain and fast) against the
// one-pixel-at-a-time formulas of blend_pixel.h on random images.
#include "render/blit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mem_image_fixture.h"
#include "render/blend_pixel.h"
#include "render/blend_tables.h"
#include "render/blit_kernels.h"
#include "render/draw_state.h"

namespace {

using qv::BlendPixelSetup;
using qv::MemImg;
using qv::PixelRect;
using qvtest::Create;

// Fixture for every test here. The state behind qv::Draw() persists between calls, so each test
// starts from ResetDrawState, with a 640 by 480 size and the fast row kernels switched on.
class BlitTest : public qvtest::MemImgTest {
protected:
    void SetUp() override {
        MemImgTest::SetUp();
        // Clears the blend mode, parameter, colour scale and draw area that an earlier test may
        // have left behind.
        qv::ResetDrawState(640, 480);
        qv::SetFastRowKernelsForTests(true);
    }
    void TearDown() override {
        // Tests switch the fast kernels off partway through, and a failed assertion can return
        // early, so teardown switches them back on before the next test runs.
        qv::SetFastRowKernelsForTests(true);
        MemImgTest::TearDown();
    }
};

// An image released at the end of the test.
struct Image {
    // Owned image: it is created in the constructor and released in the destructor. A failed
    // Create is reported with EXPECT, not ASSERT, so the test goes on.
    MemImg image;
    // The extra flag is passed true wherever a run table is later built, and for every palette
    // source in the random cases.
    Image(int w, int h, int kind, bool alpha = false, bool palette = false, bool extra = false,
          uint32_t transparent = 0) {
        EXPECT_EQ(Create(image, w, h, kind, alpha, palette, extra, transparent), 0);
    }
    ~Image() { qv::ReleaseMemImg(&image); }
    // Copying is deleted so that no image is released twice.
    Image(const Image&) = delete;
    int Bytes() const { return qv::GetMemImgBytesPerPixel(&image); }
    // Rows are stepped by the body's pitch, not by width times bytes per pixel, so padded rows and
    // views into a larger body address correctly.
    uint8_t* At(int x, int y) { return image.pixels + y * image.body->pitch + x * Bytes(); }
    // Writes the raw value through StorePixel, including the alpha byte of an alpha source or a
    // palette index, while Get reads back through GetMemImgPixel.
    void Set(int x, int y, uint32_t v) { qv::StorePixel(At(x, y), Bytes(), v); }
    uint32_t Get(int x, int y) const { return qv::GetMemImgPixel(&image, x, y); }
    void Fill(uint32_t v) {
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) Set(x, y, v);
        }
    }
    // Row-major order, so pixel (x, y) sits at index y times width plus x. The expected vectors
    // and the before snapshot below rely on this.
    std::vector<uint32_t> Pixels() const {
        std::vector<uint32_t> out;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) out.push_back(Get(x, y));
        }
        return out;
    }
};

// Writes into the shared draw state, which DrawMemImg reads on its next call.
void SetBlend(int mode, int param) {
    qv::Draw().blendMode = mode;
    qv::Draw().blendParam = param;
}

// A seeded generator whose results do not depend on the standard library.
class Random {
public:
    // Only the raw mt19937 output is used, and the C++ standard fixes that sequence for a given
    // seed; standard distributions are avoided because their results may differ.
    explicit Random(uint32_t seed) : engine_(seed) {}
    uint32_t Next() { return uint32_t(engine_()); }
    // Takes the remainder of one raw draw, so n must be positive; a zero n would divide by zero.
    int Below(int n) { return int(Next() % uint32_t(n)); }
    bool OneIn(int n) { return Below(n) == 0; }

private:
    std::mt19937 engine_;
};

// ---------------------------------------------------------------------------
// Exact pixels
// ---------------------------------------------------------------------------

struct ExactCase {
    const char* name;
    // 0 for 5:6:5 and 1 for 8:8:8, as Describe names them.
    int kind;
    bool alpha;
    // Passed both to DrawMemImg and to the reference setup, so keyed drawing and alpha-0 skipping
    // are judged the same way.
    bool transparent;
    int mode;
    int param;
    uint32_t source;
    uint32_t dest;
    uint32_t expected;
};

// Each case is drawn as a row of 37 equal pixels, so that the fast loops and
// their leftover pixels both take part.
TEST_F(BlitTest, ExactPixelResultsPerModeAndParameter) {
    // Worked case: white 0xFFFF has channels 31, 63 and 31; at 128 these become 15, 31 and 15,
    // which packs to 0x7BEF. Subtracting red 16 from 31 leaves 15, which is 0x7800. Parameter 100
    // gives red 12, the value mix[25][31][0] holds in the table test. In the 8:8:8 alpha case,
    // black at alpha 64 over 255 leaves 255 × 191 / 255 = 191, so 0xBF.
    const ExactCase cases[] = {
        {"white over black at 128 averages", 0, false, false, 1, 128, 0xFFFF, 0x0000, 0x7BEF},
        {"parameter 100 uses the 64-level mix: red 31 gives 12", 0, false, false, 1, 100, 0xF800, 0x0000, 12u << 11},
        {"alpha 255 parameter equals no blending", 0, false, false, 1, 255, 0x1234, 0xFFFF, 0x1234},
        {"add at 255 saturates mid grey to white", 0, false, false, 2, 255, 0x8410, 0x8410, 0xFFFF},
        {"add at 255 drops the lowest green bits", 0, false, false, 2, 255, 0x0020, 0x0020, 0x0000},
        {"add at 254 scales green 1 to 0 and keeps the destination", 0, false, false, 2, 254, 0x0020, 0x0020,
         0x0020},
        {"subtract at 255 takes red 16 from 31", 0, false, false, 3, 255, 0x8000, 0xF800, 0x7800},
        {"multiply white by white", 0, false, false, 4, 0, 0xFFFF, 0xFFFF, 0xF7DE},
        {"inverse of black at 255 is white", 0, false, false, 10, 255, 0x0000, 0x0000, 0xFFFF},
        {"multiply-alpha of white at 255", 0, false, false, 11, 255, 0xFFFF, 0xFFFF, 0xF7DE},
        {"alpha 128 halves red 31 to 15", 0, true, true, 0, 0, 0x0080F800, 0x0000, 0x7800},
        {"alpha 0 is skipped with transparency", 0, true, true, 0, 0, 0x0000F800, 0x001F, 0x001F},
        {"alpha is ignored by a plain copy without transparency", 0, true, false, 0, 0, 0x0000F800, 0x001F, 0xF800},
        {"alpha 0 darkens in multiply", 0, true, true, 4, 0, 0x0000FFFF, 0xFFFF, 0x0000},
        {"8:8:8 white over black at 128 averages", 1, false, false, 1, 128, 0x00FFFFFF, 0x00000000, 0x007F7F7F},
        {"8:8:8 add at 255 saturates each byte exactly", 1, false, false, 2, 255, 0x00FF8001, 0x00018080,
         0x00FFFF81},
        {"8:8:8 alpha 64 over white", 1, true, true, 0, 0, 0x40000000, 0x00FFFFFF, 0x00BFBFBF},
    };
    // Each case is checked twice: once by the one-pixel formula, and once by a real draw through
    // both kernel sets. The formula and the blitter therefore cannot agree on a wrong value
    // unnoticed.
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(c.name);
        BlendPixelSetup setup;
        setup.kind = c.kind;
        setup.mode = c.mode;
        setup.param = c.param;
        setup.alphaSource = c.alpha;
        setup.transparent = c.transparent;
        // No source value in the table equals this key, so keyed cases can only skip pixels
        // through alpha 0.
        setup.transparentColor = 0xFFFFFFFF;
        EXPECT_EQ(qv::BlendPixel(setup, c.dest, c.source, 0), c.expected);

        for (const bool fast : {true, false}) {
            qv::SetFastRowKernelsForTests(fast);
            // Thirty-seven pixels is odd, and two rows make the draw span more than one row.
            Image src(37, 2, c.kind, c.alpha, false, false, 0xFFFFFFFF);
            Image dst(37, 2, c.kind);
            src.Fill(c.source);
            dst.Fill(c.dest);
            SetBlend(c.mode, c.param);
            qv::DrawMemImg(&dst.image, &src.image, 0, 0, c.transparent, nullptr);
            EXPECT_EQ(dst.Pixels(), std::vector<uint32_t>(37 * 2, c.expected)) << (fast ? "fast" : "plain");
        }
    }
}

// A parameter of 0 must leave 0x1234 in every pixel for modes 1, 2 and 3, even with a white
// source.
TEST_F(BlitTest, ParameterZeroDrawsNothingInModesAlphaAddAndSub) {
    for (const int mode : {1, 2, 3}) {
        Image src(5, 3, 0);
        Image dst(5, 3, 0);
        src.Fill(0xFFFF);
        dst.Fill(0x1234);
        SetBlend(mode, 0);
        qv::DrawMemImg(&dst.image, &src.image, 0, 0, false, nullptr);
        EXPECT_EQ(dst.Pixels(), std::vector<uint32_t>(15, 0x1234)) << "mode " << mode;
    }
}

// Modes 5 to 9 have no row kernel, so ChooseRowKernel must refuse them and DrawMemImg must leave
// both pixel kinds unchanged.
TEST_F(BlitTest, ModesFiveToNineLeaveTheDestinationUntouched) {
    for (int mode = 5; mode <= 9; ++mode) {
        for (const int kind : {0, 1}) {
            Image src(5, 3, kind);
            Image dst(5, 3, kind);
            src.Fill(0xFFFF);
            dst.Fill(0x1234);
            SetBlend(mode, 128);
            qv::RowKernel k;
            EXPECT_FALSE(qv::ChooseRowKernel(&dst.image, &src.image, false, false, &k));
            qv::DrawMemImg(&dst.image, &src.image, 0, 0, false, nullptr);
            EXPECT_EQ(dst.Pixels(), std::vector<uint32_t>(15, 0x1234)) << "mode " << mode;
        }
    }
}

// Each draw pairs a source with an unsupported destination: a different pixel kind, an alpha
// destination, or a palette destination. The zero expectations rely on Create returning
// zero-filled pixels.
TEST_F(BlitTest, NothingIsDrawnBetweenDifferentKindsOrIntoPaletteAndAlphaImages) {
    Image src16(4, 4, 0), src32(4, 4, 1);
    Image dst16(4, 4, 0), dstAlpha(4, 4, 0, true), dstPalette(4, 4, 0, false, true);
    src16.Fill(0xFFFF);
    src32.Fill(0xFFFFFF);
    qv::DrawMemImg(&dst16.image, &src32.image, 0, 0, false, nullptr);
    qv::DrawMemImg(&dstAlpha.image, &src16.image, 0, 0, false, nullptr);
    qv::DrawMemImg(&dstPalette.image, &src16.image, 0, 0, false, nullptr);
    EXPECT_EQ(dst16.Pixels(), std::vector<uint32_t>(16, 0));
    EXPECT_EQ(dstAlpha.Pixels(), std::vector<uint32_t>(16, 0));
    EXPECT_EQ(dstPalette.Pixels(), std::vector<uint32_t>(16, 0));
}

// ---------------------------------------------------------------------------
// Transparency and run tables
// ---------------------------------------------------------------------------

TEST_F(BlitTest, TransparencyFlagZeroDrawsEveryPixelDespiteTheRunTable) {
    // Magenta key with a run table built over it. The test shows that only the transparency flag,
    // not the presence of the table, decides whether key pixels are skipped.
    const uint32_t key = 0xF81F;
    Image src(9, 2, 0, false, false, true, key);
    src.Fill(0x07E0);
    src.Set(2, 0, key);
    src.Set(7, 1, key);
    // The run table is built from the current pixels, so it must come after every Set. The
    // assertion makes sure the run-table path is what gets exercised.
    qv::RefreshMemImgAccelerators(&src.image);
    ASSERT_TRUE(src.image.body->runTableValid);

    Image keyed(9, 2, 0), unkeyed(9, 2, 0);
    // The keyed draw leaves the two key positions at the destination's 0. The unkeyed draw copies
    // them along with everything else.
    qv::DrawMemImg(&keyed.image, &src.image, 0, 0, true, nullptr);
    qv::DrawMemImg(&unkeyed.image, &src.image, 0, 0, false, nullptr);
    EXPECT_EQ(keyed.Get(2, 0), 0u);
    EXPECT_EQ(keyed.Get(7, 1), 0u);
    EXPECT_EQ(keyed.Get(3, 0), 0x07E0u);
    EXPECT_EQ(unkeyed.Pixels(), src.Pixels());
}

// A view shows part of a body whose run table describes the whole: drawing
// the view must not follow it.
TEST_F(BlitTest, KeyedSubImageDoesNotFollowItsBodysRunTable) {
    // The halves are swapped between rows: row 0 is key then colours, and row 1 is colours then
    // key. A run table for the whole body therefore disagrees with any offset view.
    const uint32_t key = 0xF81F;
    Image parent(8, 2, 0, false, false, true, key);
    for (int x = 0; x < 8; ++x) {
        parent.Set(x, 0, x < 4 ? key : 0x1000 + x);
        parent.Set(x, 1, x < 4 ? 0x2000 + x : key);
    }
    qv::RefreshMemImgAccelerators(&parent.image);
    MemImg view;
    // The view covers columns 2 to 5. Row 0 gives key, key, 0x1004, 0x1005, and row 1 gives
    // 0x2002, 0x2003, key, key. Keys keep the destination's 0x0001.
    ASSERT_EQ(qv::MakeSubMemImg(&view, &parent.image, 2, 0, 4, 2), 0);
    Image dst(4, 2, 0);
    dst.Fill(0x0001);
    qv::DrawMemImg(&dst.image, &view, 0, 0, true, nullptr);
    EXPECT_EQ(dst.Pixels(), (std::vector<uint32_t>{0x0001, 0x0001, 0x1004, 0x1005, 0x2002, 0x2003, 0x0001, 0x0001}));
    // The view is not owned by an Image, so it is released here, before the parent's destructor
    // runs.
    qv::ReleaseMemImg(&view);
}

// Mode 1 at 255 is drawn by mode 0's rules for every kind of source.
TEST_F(BlitTest, AlphaBlendAtParameter255DrawsExactlyLikeNoBlending) {
    Random rng(77);
    for (const int kind : {0, 1}) {
        for (int form = 0; form < 3; ++form) {
            for (const bool transparent : {false, true}) {
                // The forms are plain, alpha and palette. Seven serves as the key, which is a
                // palette index for form 2 and a colour for the others.
                Image src(13, 5, kind, form == 1, form == 2, false, 7);
                for (int y = 0; y < 5; ++y) {
                    for (int x = 0; x < 13; ++x) {
                        // Palette indices, or colours whose alpha is often 255.
                        src.Set(x, y, form == 2 ? rng.Next() & 15 : rng.Next() | (x & 1 ? 0 : 0xFF000000u));
                    }
                }
                if (form == 2) {
                    // Every palette entry gets a random colour with its top byte cleared.
                    for (int i = 0; i < 256; ++i) src.image.body->palette[i] = rng.Next() & 0xFFFFFF;
                }
                // The source at offset (2, 3) ends at column 15 and row 8, so it lies wholly
                // inside the 17 by 9 destination. No clipping takes part.
                Image a(17, 9, kind), b(17, 9, kind);
                for (int y = 0; y < 9; ++y) {
                    for (int x = 0; x < 17; ++x) {
                        const uint32_t v = rng.Next();
                        a.Set(x, y, v);
                        b.Set(x, y, v);
                    }
                }
                // The same source is drawn over identical destinations, once in mode 1 at 255 and
                // once in mode 0, so any difference comes only from the mode.
                SetBlend(1, 255);
                qv::DrawMemImg(&a.image, &src.image, 2, 3, transparent, nullptr);
                SetBlend(0, 0);
                qv::DrawMemImg(&b.image, &src.image, 2, 3, transparent, nullptr);
                EXPECT_EQ(a.Pixels(), b.Pixels()) << "kind " << kind << " form " << form << " " << transparent;
            }
        }
    }
}

// With key index 3, pixels 0 and 3 keep the destination. Index 5 has the same red but is drawn,
// scaled by the red byte 0x80 of colorScale to 255 × 128 / 255 = 128. Green 255 under scale 0xFF
// stays 0xFF00.
TEST_F(BlitTest, PaletteTransparencyComparesIndicesBeforeColourScaling) {
    // Entries 3 and 5 hold the same colour; only index 3 is the key.
    Image src(4, 1, 1, false, true, false, 3);
    src.image.body->palette[3] = 0x00FF0000;
    src.image.body->palette[5] = 0x00FF0000;
    src.image.body->palette[7] = 0x0000FF00;
    src.Set(0, 0, 3);
    src.Set(1, 0, 5);
    src.Set(2, 0, 7);
    src.Set(3, 0, 3);
    Image dst(4, 1, 1);
    dst.Fill(0x00010203);
    // This is set straight into the shared state; SetUp resets it for the next test.
    qv::Draw().colorScale = 0x80FF40;
    qv::DrawMemImg(&dst.image, &src.image, 0, 0, true, nullptr);
    const uint32_t scaledRed = uint32_t(255 * 0x80 / 255) << 16;
    EXPECT_EQ(dst.Pixels(), (std::vector<uint32_t>{0x00010203, scaledRed, 0x0000FF00, 0x00010203}));
}

// The blend image is one column narrower than the source, so the draw is refused and the
// destination stays zero.
TEST_F(BlitTest, BlendImageSmallerThanTheSourceDrawsNothing) {
    Image src(6, 6, 0), dst(6, 6, 0), blend(5, 6, 2);
    src.Fill(0xFFFF);
    blend.Fill(200);
    qv::DrawMemImg(&dst.image, &src.image, 0, 0, false, &blend.image);
    EXPECT_EQ(dst.Pixels(), std::vector<uint32_t>(36, 0));
}

// ---------------------------------------------------------------------------
// Clipping
// ---------------------------------------------------------------------------

TEST_F(BlitTest, ClipRectRaisesReversedEdgesThenClampsIntoTheClip) {
    // Each case gives an input rectangle, a clip, the expected return value, and the rectangle as
    // ClipRect leaves it. Right and bottom are exclusive, as the inside checks below use them.
    struct Case {
        PixelRect in;
        PixelRect clip;
        bool nonEmpty;
        PixelRect out;
    } cases[] = {
        {{2, 3, 8, 9}, {0, 0, 10, 10}, true, {2, 3, 8, 9}},
        {{-5, -5, 5, 5}, {0, 0, 10, 10}, true, {0, 0, 5, 5}},
        {{5, 5, 20, 20}, {0, 0, 10, 10}, true, {5, 5, 10, 10}},
        {{8, 2, 3, 7}, {0, 0, 10, 10}, false, {8, 2, 8, 7}},
        {{12, 2, 15, 7}, {0, 0, 10, 10}, false, {10, 2, 10, 7}},
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {1, 2, 3, 4}, true, {1, 2, 3, 4}},
        {{4, 4, 4, 9}, {0, 0, 10, 10}, false, {4, 4, 4, 9}},
    };
    // Worked case: {8, 2, 3, 7} has right below left. Right is raised to 8, giving an empty
    // rectangle. {12, 2, 15, 7} clamps both horizontal edges to 10, which is also empty.
    for (const Case& c : cases) {
        PixelRect r = c.in;
        EXPECT_EQ(qv::ClipRect(&r, c.clip), c.nonEmpty);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
    }
}

// Every pixel outside the draw area keeps its value; inside, the source
// lands where it was placed.
TEST_F(BlitTest, DrawsTouchOnlyPixelsInsideTheDrawArea) {
    // Positions fall outside on each side, straddle corners, or lie near the int limits. Near the
    // limits, placement arithmetic on the source size leaves the int range.
    struct Case {
        int x, y;
    } cases[] = {{-3, -2}, {15, 12}, {-7, 14}, {17, -4}, {5, 5}, {-20, 5}, {40, 40}, {INT_MAX - 3, 2},
                 {2, INT_MIN + 1}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}};
    // The draw area is smaller than the 21 by 19 destination on every side, so area clipping and
    // destination clipping are both checked.
    const PixelRect area{3, 2, 17, 15};
    for (const int kind : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
            Image src(9, 7, kind);
            for (int y = 0; y < 7; ++y) {
                // Every source value is distinct, nonzero and at most 105, so a misplaced, missing
                // or extra pixel cannot be mistaken for the 0xABCD background.
                for (int x = 0; x < 9; ++x) src.Set(x, y, uint32_t(1 + x + 16 * y));
            }
            Image dst(21, 19, kind);
            dst.Fill(0xABCD);
            qv::Draw().area = area;
            qv::DrawMemImg(&dst.image, &src.image, c.x, c.y, false, nullptr);
            for (int y = 0; y < 19; ++y) {
                for (int x = 0; x < 21; ++x) {
                    // The offsets are worked out in 64 bits so that the reference check itself
                    // cannot wrap for the extreme positions.
                    const int64_t sx = int64_t(x) - c.x, sy = int64_t(y) - c.y;
                    const bool inside = x >= area.left && x < area.right && y >= area.top && y < area.bottom &&
                                        sx >= 0 && sx < 9 && sy >= 0 && sy < 7;
                    const uint32_t expected = inside ? uint32_t(1 + sx + 16 * sy) : 0xABCD;
                    // ASSERT ends the test at the first wrong pixel rather than flooding the log.
                    ASSERT_EQ(dst.Get(x, y), expected) << "at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(BlitTest, EmptyDrawAreaDrawsNothing) {
    Image src(4, 4, 0), dst(8, 8, 0);
    src.Fill(0xFFFF);
    // The three areas are zero width, zero height, and reversed. Each one receives both an unkeyed
    // draw and a keyed, offset draw.
    for (const PixelRect area : {PixelRect{2, 2, 2, 8}, PixelRect{0, 5, 8, 5}, PixelRect{6, 6, 1, 1}}) {
        qv::Draw().area = area;
        qv::DrawMemImg(&dst.image, &src.image, 0, 0, false, nullptr);
        qv::DrawMemImg(&dst.image, &src.image, 3, 3, true, nullptr);
    }
    EXPECT_EQ(dst.Pixels(), std::vector<uint32_t>(64, 0));
}

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

TEST_F(BlitTest, LookupTablesHoldTheirFormulas) {
    // delta[p][e + 255] holds p × e / 255 with C++ truncation toward zero. Thus 100 × 31 / 255 =
    // 12.15 gives 12, and −31 gives −12. scale[254][1] truncates 254 / 255 to 0, which the "add at
    // 254" exact case depends on. In mix, level 63 returns the first value and level 0 the second.
    const qv::BlendLookupTables& t = qv::GetBlendLookupTables();
    EXPECT_EQ(t.delta[100][255 + 31], 12);
    EXPECT_EQ(t.delta[100][255 - 31], -12);
    EXPECT_EQ(t.delta[255][0], -255);
    EXPECT_EQ(t.scale[254][1], 0u);
    EXPECT_EQ(t.scale[255][200], 200u);
    EXPECT_EQ(t.scale[128][255], 128u);
    EXPECT_EQ(t.mix[25][31][0], 12);
    EXPECT_EQ(t.mix[63][40][3], 40);
    EXPECT_EQ(t.mix[0][40][3], 3);
    for (int p = 0; p < 256; p += 17) {
        // A sampled sweep over every 17th parameter and every 7th signed difference, checked
        // against the truncating formula.
        for (int e = -255; e <= 255; e += 7) ASSERT_EQ(t.delta[p][e + 255], p * e / 255);
    }
}

TEST_F(BlitTest, ThresholdTableFollowsTheBorderParameterAndRange) {
    struct Case {
        int a, r, i, expected;
    } cases[] = {
        {128, 255, 0, 0}, {128, 255, 77, 77}, {128, 255, 255, 255},  // a2 = 256: the identity
        {0, 0, 0, 255},   {0, 0, 200, 255},                          // range 0, parameter 0: all on
        {255, 0, 254, 0}, {255, 0, 255, 1},                          // a2 = 65535
        {64, 127, 10, 20 - 192 + 256},                               // b 128: a2 = 64 × 768 / 256
    };
    for (const Case& c : cases) {
        // The table lookup and the direct BlendThreshold call must agree for every case.
        const uint8_t* table = qv::GetBlendThresholdTable(c.a, c.r);
        EXPECT_EQ(table[c.i], c.expected) << c.a << " " << c.r << " " << c.i;
        EXPECT_EQ(qv::BlendThreshold(c.a, c.r, c.i), c.expected);
    }
    // Out-of-range parameters are clamped, not read past the table.
    EXPECT_EQ(qv::GetBlendThresholdTable(999, -4)[9], qv::BlendThreshold(255, 0, 9));
}

// ---------------------------------------------------------------------------
// Every kernel against the formulas
// ---------------------------------------------------------------------------

struct RandomCase {
    int kind;
    int mode;
    // Form 2 draws palette indices, and the key is then an index rather than a colour.
    int form;  // 0 plain, 1 alpha, 2 palette
    bool transparent;
    // Draws with a random colorScale instead of 0xFFFFFF.
    bool scaled;
    // Passes a blend image, whose byte per pixel the formula receives as its last argument.
    bool blend;
};

// How a random source is drawn: through its run table, as a view of part
// of a larger body, from pixels in long stretches of one class.
struct RandomShape {
    bool runs, view, stretches, block;
};

// Builds the failure message, naming every choice so that a failing combination can be recognised.
std::string Describe(const RandomCase& c, int param, const RandomShape& shape, bool fast) {
    static const char* forms[] = {"plain", "alpha", "palette"};
    return std::string(c.kind == 0 ? "5:6:5" : "8:8:8") + " mode " + std::to_string(c.mode) + " P " +
           std::to_string(param) + " " + forms[c.form] + (c.transparent ? " keyed" : "") +
           (c.scaled ? " scaled" : "") + (c.blend ? " blend-image" : "") + (shape.runs ? " run-table" : "") +
           (shape.view ? " sub-image" : "") + (shape.stretches ? " stretches" : "") +
           (shape.block ? " one-span" : "") + (fast ? " fast" : " plain-loops");
}

// pick 0: transparent (the key, or alpha 0), 1: opaque, 2: translucent, 3: any.
uint32_t RandomSourcePixel(Random& rng, const RandomCase& c, uint32_t key, int pick) {
    // Pick 3 draws a class anew for each pixel. If that draw is 3 again, the pixel is anything,
    // with the key in one case of five.
    if (pick == 3) pick = rng.Below(4);
    if (c.form == 2) {
        if (pick == 0 || (pick == 3 && rng.OneIn(5))) return key;
        const uint32_t index = uint32_t(rng.Below(256));
        // A random index that hits the key is moved up by one and wraps past 255, so only pick 0
        // or the one-in-five chance produce the key.
        return index == key ? (index + 1) & 255 : index;
    }
    if (c.form == 1) {
        const uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : pick == 2 ? 1 + rng.Below(254) : rng.Next() & 0xFF;
        // For 5:6:5 the alpha sits in bits 16 to 23, above the 16 colour bits.
        if (c.kind == 0) return (rng.Next() & 0xFF00FFFF) | a << 16;  // the top byte is unused
        return (rng.Next() & 0xFFFFFF) | a << 24;
    }
    if (pick == 0 || (pick == 3 && rng.OneIn(5))) return key;
    const uint32_t v = c.kind == 0 ? rng.Next() & 0xFFFF : rng.Next();
    // Flipping the low bit keeps a random colour from equalling the key by chance.
    return v == key ? v ^ 1 : v;
}

int RandomParam(Random& rng) {
    // Half the draws use a special value: 0, or values next to the extremes and next to 128 and
    // 255, which have loops of their own.
    static const int special[] = {0, 1, 127, 129, 254};
    return rng.OneIn(2) ? special[rng.Below(5)] : rng.Below(256);
}

// Draws one random case and compares every destination pixel with the
// formula; the first difference is reported.
void CheckRandomCase(Random& rng, const RandomCase& c, int param, bool fast) {
    qv::SetFastRowKernelsForTests(fast);
    // Odd widths leave every fast loop a remainder. Unpadded rows as wide as
    // the destination let the blit treat the whole block as one span.
    RandomShape shape{};
    // One draw in four is a single-span block. Run tables come only with keyed, non-block draws,
    // views only with run tables, and stretches only outside blocks.
    shape.block = rng.OneIn(4);
    shape.runs = c.transparent && !shape.block && rng.OneIn(2);
    shape.view = shape.runs && rng.OneIn(3);
    shape.stretches = !shape.block && rng.OneIn(2);
    // Stretches longer than a run byte holds, and rows wider than two.
    const int w = shape.block ? 8 * (1 + rng.Below(4)) : shape.stretches ? 1 + rng.Below(150) : 1 + 2 * rng.Below(24);
    // Heights are odd, from 1 to 11.
    const int h = 1 + 2 * rng.Below(6);
    const bool alpha = c.form == 1, palette = c.form == 2;
    // A palette source keys on a random index. Otherwise the key is fixed magenta in the source's
    // pixel kind.
    const uint32_t key = palette ? uint32_t(rng.Below(256)) : c.kind == 0 ? 0xF81F : 0x00FF00FF;
    const int viewX = shape.view ? rng.Below(5) : 0, viewY = shape.view ? rng.Below(3) : 0;
    // The body is larger than the view by the offset plus up to 4 more columns and 2 more rows, so
    // the view's rows are strides into a wider body.
    const int bodyW = shape.view ? w + viewX + rng.Below(5) : w, bodyH = shape.view ? h + viewY + rng.Below(3) : h;
    Image body(bodyW, bodyH, c.kind, alpha, palette, shape.runs || palette, key);
    if (palette) {
        for (int i = 0; i < 256; ++i) {
            // Palette entries are limited to the colour bits of the pixel kind.
            body.image.body->palette[i] = c.kind == 0 ? rng.Next() & 0xFFFF : rng.Next() & 0xFFFFFF;
        }
    }
    for (int y = 0; y < bodyH; ++y) {
        // When the counter runs out, a new class is chosen with 1 to 80 or 1 to 12 more pixels.
        // The check happens before the decrement, so a new stretch begins at x 0.
        int pick = 3, left = 0;
        for (int x = 0; x < bodyW; ++x) {
            if (shape.stretches && left-- == 0) {
                pick = rng.Below(4);
                left = rng.Below(rng.OneIn(4) ? 80 : 12);
            }
            body.Set(x, y, RandomSourcePixel(rng, c, key, pick));
        }
    }
    // The table must be built after the pixels are written, since it describes them.
    if (shape.runs) qv::RefreshMemImgAccelerators(&body.image);
    MemImg view;
    if (shape.view) {
        EXPECT_EQ(qv::MakeSubMemImg(&view, &body.image, viewX, viewY, w, h), 0);
    }
    const MemImg& src = shape.view ? view : body.image;
    // Reads go through the drawn image, the view when there is one, so its own coordinates start
    // at 0.
    auto sourceAt = [&](int x, int y) { return qv::GetMemImgPixel(&src, x, y); };

    // A non-block destination is six columns wider and every destination four rows taller, leaving
    // room for clipped placements.
    const int dw = shape.block ? w : w + 6, dh = h + 4;
    Image dst(dw, dh, c.kind);
    for (int y = 0; y < dh; ++y) {
        for (int x = 0; x < dw; ++x) dst.Set(x, y, c.kind == 0 ? rng.Next() & 0xFFFF : rng.Next());
    }
    // The blend image is up to two larger than the source in each direction, never smaller, so the
    // draw is not refused and blend.Get below stays in range.
    Image blend(w + rng.Below(3), h + rng.Below(3), 2);
    for (int y = 0; y < blend.image.height; ++y) {
        for (int x = 0; x < blend.image.width; ++x) blend.Set(x, y, rng.Next() & 0xFF);
    }

    // The reference setup must carry exactly the values written to the draw state below. Any field
    // set only on one side would make the comparison meaningless.
    BlendPixelSetup setup;
    setup.kind = c.kind;
    setup.mode = c.mode;
    setup.param = param;
    setup.colorScale = c.scaled ? rng.Next() & 0xFFFFFF : 0xFFFFFF;
    setup.alphaSource = alpha;
    setup.palette = palette ? body.image.body->palette : nullptr;
    setup.transparent = c.transparent;
    setup.transparentColor = key;
    setup.blendImage = c.blend;
    setup.borderParam = rng.Below(256);
    // A third of the draws use the full range 255, and the rest use a random range.
    setup.borderRange = rng.OneIn(3) ? 255 : rng.Below(256);

    qv::DrawState& state = qv::Draw();
    state.blendMode = c.mode;
    state.blendParam = setup.param;
    state.colorScale = setup.colorScale;
    state.blendBorderParam = setup.borderParam;
    state.blendBorderRange = setup.borderRange;
    // Run-table draws land mostly inside, a share clipped at some edge.
    const bool whole = shape.runs && !rng.OneIn(4);
    // A block sits at x 0 over a full area. Other draws start anywhere from 6 columns or 4 rows
    // outside to near the far edge.
    const int x = whole ? rng.Below(7) : shape.block ? 0 : rng.Below(dw + 4) - 6;
    const int y = whole ? rng.Below(5) : rng.Below(dh + 4) - 4;
    // The area is inset by up to two pixels on the left, top and right, and keeps the full height.
    state.area = whole || shape.block ? PixelRect{0, 0, dw, dh}
                                      : PixelRect{rng.Below(3), rng.Below(3), dw - rng.Below(3), dh};

    // The snapshot supplies the destination value the formula blends over, and the expected value
    // outside the drawn region.
    const std::vector<uint32_t> before = dst.Pixels();
    qv::DrawMemImg(&dst.image, &src, x, y, c.transparent, c.blend ? &blend.image : nullptr);
    bool same = true;
    for (int py = 0; py < dh && same; ++py) {
        for (int px = 0; px < dw; ++px) {
            const int sx = px - x, sy = py - y;
            uint32_t expected = before[py * dw + px];
            const bool inside = px >= state.area.left && px < state.area.right && py >= state.area.top &&
                                py < state.area.bottom && sx >= 0 && sx < w && sy >= 0 && sy < h;
            if (inside) {
                // Each inside pixel is run through the formula with the same source value, the
                // pre-draw destination and the blend byte at the source position.
                expected = qv::BlendPixel(setup, expected, sourceAt(sx, sy), uint8_t(blend.Get(sx, sy)));
            }
            // Only the first mismatch is reported. The break ends the row, and the flag ends the
            // outer loop.
            if (dst.Get(px, py) != expected) {
                ADD_FAILURE() << Describe(c, setup.param, shape, fast) << " at " << px << "," << py << " source "
                              << std::hex << (inside ? sourceAt(sx, sy) : 0) << " over " << before[py * dw + px]
                              << " gives " << dst.Get(px, py) << ", formula " << expected;
                same = false;
                break;
            }
        }
    }
    // The view is released before the body's destructor.
    if (shape.view) qv::ReleaseMemImg(&view);
}

TEST_F(BlitTest, EveryKernelMatchesTheFormulasOnRandomImages) {
    // A fixed seed makes every run draw the same images and parameters. Modes 5 to 9 are left out
    // because they draw nothing.
    Random rng(20240611);
    for (const int kind : {0, 1}) {
        for (const int mode : {0, 1, 2, 3, 4, 10, 11}) {
            for (int form = 0; form < 3; ++form) {
                for (const bool transparent : {false, true}) {
                    for (const bool scaled : {false, true}) {
                        for (const bool blend : {false, true}) {
                            const RandomCase c{kind, mode, form, transparent, scaled, blend};
                            // Parameters 255 and 128 have loops of their own.
                            for (const int param : {255, 128, RandomParam(rng), RandomParam(rng)}) {
                                // The fast and plain kernels each get a freshly drawn random
                                // image, so each is judged against the formula, not against the
                                // other.
                                CheckRandomCase(rng, c, param, true);
                                CheckRandomCase(rng, c, param, false);
                            }
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
