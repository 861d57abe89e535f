// Masks and the mask screen: mask handles, combining masks into the mask
// screen (AND, OR, copy, tiled fill, raw bytes) with their clipping, and
// drawing under the mask, which changes exactly the pixels the mask allows.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QvLib.h"
#include "draw_fixture.h"
#include "graphics/handle_tables.h"
#include "graphics/masks.h"
#include "image_fixtures.h"

namespace {

using drawtest::Picture;
using drawtest::Read;
using Bytes = std::vector<uint8_t>;

// 64 × 48 makes the mask screen 3072 bytes, few enough to check byte by byte.
constexpr int kWidth = 64, kHeight = 48;

class Masks : public drawtest::DrawTest {
protected:
    void StartSmall() {
        // Every Masks test but the one without a mask screen starts here: engine at 64 × 48,
        // target -2, and a mask screen made.
        Start(kWidth, kHeight);
        ASSERT_EQ(SetTargetScreen(-2), 0);
        ASSERT_EQ(CreateMaskScreen(), 0);
    }
};

// The mask screen's bytes, row after row without padding.
Bytes ScreenMask() {
    qv::MaskBits bits;
    // Without a mask screen the test records a failure and gets an empty vector.
    if (!qv::GetMaskScreenBits(&bits)) {
        ADD_FAILURE() << "no mask screen";
        return {};
    }
    Bytes out;
    for (int y = 0; y < bits.height; ++y) {
        // Rows are pitch bytes apart and only width bytes of each are kept, so y × width + x
        // addresses byte (x, y).
        const uint8_t* row = bits.data + y * bits.pitch;
        out.insert(out.end(), row, row + bits.width);
    }
    return out;
}

// Bytes for the whole mask screen, set through the public call.
void SetScreenMask(const std::function<uint8_t(int x, int y)>& value) {
    Bytes bytes(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) bytes[size_t(y) * kWidth + x] = value(x, y);
    }
    // Type 2 copies every byte, zeros included, so the whole mask screen takes exactly the given
    // values.
    ASSERT_EQ(DrawMaskToDirectData(0, 0, kWidth, kHeight, bytes.data(), 2), 0);
}

int MakeMaskOf(int width, int height, const std::function<uint8_t(int x, int y)>& value) {
    const int mask = MakeMask(width, height);
    // EXPECT rather than ASSERT because the helper returns a value. A failed MakeMask still
    // returns -1 to the caller.
    EXPECT_NE(mask, -1);
    Bytes bytes(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) bytes[size_t(y) * width + x] = value(x, y);
    }
    EXPECT_EQ(SetMaskData(width, height, bytes.data(), mask), 0);
    return mask;
}

// Values wrap modulo 256. Pattern(0, 0) is 1, and Pattern(3, 2) is 111 + 22 + 1 = 134.
uint8_t Pattern(int x, int y) { return uint8_t(x * 37 + y * 11 + 1); }

TEST_F(Masks, MakeMaskRefusesSizesOfZeroOrLessAndGivesZeroedMasksOfKindEight) {
    StartSmall();
    // 100000 × 100000 is refused as well as every size of zero or less.
    const std::pair<int, int> refused[] = {{0, 5}, {5, 0}, {-1, 3}, {3, -7}, {100000, 100000}};
    for (const auto& [w, h] : refused) EXPECT_EQ(MakeMask(w, h), -1) << w << " x " << h;
    const int mask = MakeMask(5, 3);
    ASSERT_NE(mask, -1);
    // Handles carry a kind in the bits from 27 upward, and masks are kind 8.
    EXPECT_EQ(mask >> 27, 8);
    int w = 0, h = 0;
    ASSERT_EQ(GetMaskSize(&w, &h, mask), 0);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    // Fill 1 sets every byte to 0xFF, as the check outside the rectangle shows.
    FillMaskScreen(1);
    // Copying the new mask over (10, 10) writes its 5 × 3 bytes, and all must be 0, so a fresh
    // mask starts zeroed.
    ASSERT_EQ(DrawMask(10, 10, mask, 2), 0);
    const Bytes screen = ScreenMask();
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool inside = x >= 10 && x < 15 && y >= 10 && y < 13;
            ASSERT_EQ(screen[size_t(y) * kWidth + x], inside ? 0 : 0xFF) << x << ", " << y;
        }
    }
    EXPECT_EQ(DeleteMask(mask), 0);
    // A second delete of the same handle fails, and so does any later use of it.
    EXPECT_EQ(DeleteMask(mask), -1);
    EXPECT_EQ(GetMaskSize(&w, &h, mask), -1);
    // With the first mask deleted no mask is live, so 512 fit and the 513th is refused.
    for (int i = 0; i < 512; ++i) ASSERT_NE(MakeMask(1, 1), -1) << i;
    EXPECT_EQ(MakeMask(1, 1), -1) << "512 masks at most";
}

TEST_F(Masks, SetMaskDataWithAnotherSizeFailsAndCopiesNothing) {
    StartSmall();
    const int mask = MakeMask(4, 2);
    const Bytes bytes(64, 0x55);
    // 2 × 4 has the same 8 bytes as 4 × 2 but is still refused, because both dimensions must
    // match.
    EXPECT_EQ(SetMaskData(2, 4, bytes.data(), mask), -1);
    EXPECT_EQ(SetMaskData(4, 3, bytes.data(), mask), -1);
    EXPECT_EQ(SetMaskData(4, 2, nullptr, mask), -1);
    ASSERT_EQ(DrawMask(0, 0, mask, 2), 0);
    // The three refused calls must have copied nothing, so the mask is still all zeros.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(ScreenMask()[x], 0);
    EXPECT_EQ(SetMaskData(4, 2, bytes.data(), mask), 0);
    ASSERT_EQ(DrawMask(0, 0, mask, 2), 0);
    // Byte (3, 1) sits at kWidth + 3 in the unpadded copy.
    EXPECT_EQ(ScreenMask()[kWidth + 3], 0x55);
}

// Each type at odd places and widths (so that rows end in 1-3 single bytes),
// also cut by the screen's edges and by the draw area, against the rule
// worked byte by byte.
TEST_F(Masks, DrawMaskAndsOrsOrCopiesByteForByteWithinTheDrawArea) {
    StartSmall();
    struct Case {
        int x, y, width, height;
        qv::PixelRect area;
    };
    // Widths are 7, 9, 6, 11, 13 and 4. The third and fourth cases hang over the top-left and
    // bottom-right edges, and the fifth is cut by a 6 × 4 draw area.
    const Case cases[] = {
        {5, 3, 7, 3, {0, 0, kWidth, kHeight}},    {1, 1, 9, 2, {0, 0, kWidth, kHeight}},
        {-3, -2, 6, 5, {0, 0, kWidth, kHeight}},  {kWidth - 5, kHeight - 2, 11, 4, {0, 0, kWidth, kHeight}},
        {2, 2, 13, 9, {5, 4, 11, 8}},             {0, 0, 4, 1, {0, 0, kWidth, kHeight}},
    };
    const auto screenByte = [](int x, int y) {
        // Bytes vary with position, with 0xF0 added on every third column, so AND, OR and copy
        // give different results.
        return uint8_t(((x * 5 + y * 3) & 0xFF) | (x % 3 == 0 ? 0xF0 : 0));
    };
    for (int type = 0; type < 3; ++type) {
        for (const Case& c : cases) {
            // The full-screen clip is restored before the whole-screen write, or the previous
            // case's draw area would cut it.
            ASSERT_EQ(SetClipArea(0, 0, kWidth, kHeight), 0);
            SetScreenMask(screenByte);
            const int mask = MakeMaskOf(c.width, c.height, Pattern);
            ASSERT_EQ(SetClipArea(c.area.left, c.area.top, c.area.right, c.area.bottom), 0);
            ASSERT_EQ(DrawMask(c.x, c.y, mask, type), 0);
            const Bytes screen = ScreenMask();
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    uint8_t want = screenByte(x, y);
                    // A byte changes only inside both the mask's rectangle and the draw area,
                    // right and bottom edges exclusive. In the fifth case that is x 5–10 and y
                    // 4–7, which is 24 bytes.
                    const bool covered = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height &&
                                         x >= c.area.left && x < c.area.right && y >= c.area.top &&
                                         y < c.area.bottom;
                    if (covered) {
                        const uint8_t m = Pattern(x - c.x, y - c.y);
                        // Type 0 ANDs, 1 ORs and 2 copies the mask byte found at the same offset
                        // from the mask's corner.
                        want = type == 0 ? want & m : type == 1 ? want | m : m;
                    }
                    ASSERT_EQ(screen[size_t(y) * kWidth + x], want)
                        << "type " << type << " at (" << c.x << ", " << c.y << ") " << c.width << " x " << c.height
                        << ", byte (" << x << ", " << y << ")";
                }
            }
            // Each pass deletes its mask, so the 18 passes never hold more than one mask live.
            DeleteMask(mask);
        }
    }
}

TEST_F(Masks, AndWithZerosClearsTheCoveredPartAndOrWithZerosChangesNothing) {
    StartSmall();
    // A fresh 6 × 4 mask, so all of its bytes are zero.
    const int zeros = MakeMask(6, 4);
    FillMaskScreen(1);
    // OR with zeros (type 1) must leave the all-0xFF screen unchanged.
    ASSERT_EQ(DrawMask(3, 2, zeros, 1), 0);
    for (uint8_t b : ScreenMask()) ASSERT_EQ(b, 0xFF);
    ASSERT_EQ(DrawMask(3, 2, zeros, 0), 0);
    const Bytes screen = ScreenMask();
    int cleared = 0;
    for (uint8_t b : screen) cleared += b == 0;
    // AND clears exactly the 6 × 4 = 24 covered bytes, from (3, 2) to (8, 5).
    EXPECT_EQ(cleared, 24);
    EXPECT_EQ(screen[2 * kWidth + 3], 0);
    EXPECT_EQ(screen[5 * kWidth + 8], 0);
}

// The pattern's top-left sits on (x1, y1) wherever the fill is cut: by the
// screen's edge (negative corner), by the draw area, or not at all.
TEST_F(Masks, FillMaskRepeatsThePatternAnchoredAtTheRectanglesCornerEvenWhenItIsClipped) {
    StartSmall();
    struct Case {
        qv::PixelRect rect;
        qv::PixelRect area;
    };
    const Case cases[] = {
        {{2, 3, 20, 14}, {0, 0, kWidth, kHeight}},
        {{-4, -5, 10, 9}, {0, 0, kWidth, kHeight}},
        {{-7, -1, 30, 30}, {6, 5, 25, 17}},
        {{50, 40, 90, 90}, {0, 0, kWidth, kHeight}},
    };
    const int pw = 3, ph = 2;
    const int mask = MakeMaskOf(pw, ph, Pattern);
    // The same tile as raw bytes, so the data call can be held to the same expectations as the
    // handle call.
    Bytes raw(pw * ph);
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) raw[y * pw + x] = Pattern(x, y);
    }
    const std::function<int(const qv::PixelRect&)> fills[] = {
        [&](const qv::PixelRect& r) { return DrawFillMask(r.left, r.top, r.right, r.bottom, mask); },
        [&](const qv::PixelRect& r) {
            return DrawFillMaskFromData(r.left, r.top, r.right, r.bottom, pw, ph, raw.data());
        },
    };
    for (const auto& fill : fills) {
        for (const Case& c : cases) {
            ASSERT_EQ(SetClipArea(0, 0, kWidth, kHeight), 0);
            FillMaskScreen(0);
            ASSERT_EQ(SetClipArea(c.area.left, c.area.top, c.area.right, c.area.bottom), 0);
            ASSERT_EQ(fill(c.rect), 0);
            const Bytes screen = ScreenMask();
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const bool covered = x >= c.rect.left && x < c.rect.right && y >= c.rect.top &&
                                         y < c.rect.bottom && x >= c.area.left && x < c.area.right &&
                                         y >= c.area.top && y < c.area.bottom;
                    // The tile is indexed by the offset from the rectangle's corner, not from the
                    // clipped start. For the rectangle from (-4, -5), byte (0, 0) gets Pattern(4 %
                    // 3, 5 % 2) = Pattern(1, 1) = 49.
                    const uint8_t want = covered ? Pattern((x - c.rect.left) % pw, (y - c.rect.top) % ph) : 0;
                    ASSERT_EQ(screen[size_t(y) * kWidth + x], want) << "fill from (" << c.rect.left << ", "
                                                                    << c.rect.top << ") byte " << x << ", " << y;
                }
            }
        }
    }
    // A tile width of 0 is refused.
    EXPECT_EQ(DrawFillMaskFromData(0, 0, 9, 9, 0, 2, raw.data()), -1);
}

TEST_F(Masks, DirectDataCopiesAllBytesWithTypeTwoAndOnlyNonZeroOnesWithTypeZero) {
    StartSmall();
    const uint8_t bytes[] = {0, 7, 0, 9, 5, 0};
    for (int type : {2, 0}) {
        FillMaskScreen(1);
        // Placed at column 62, so the third byte of each row falls past the right edge.
        ASSERT_EQ(DrawMaskToDirectData(kWidth - 2, 4, 3, 2, bytes, type), 0);
        const Bytes screen = ScreenMask();
        // Type 2 copies the zero meant for (62, 4), while type 0 skips zero bytes and keeps the
        // 0xFF from the fill.
        const uint8_t kept = type == 2 ? 0 : 0xFF;
        EXPECT_EQ(screen[4 * kWidth + kWidth - 2], kept);
        EXPECT_EQ(screen[4 * kWidth + kWidth - 1], 7);
        EXPECT_EQ(screen[5 * kWidth + kWidth - 2], 9);
        EXPECT_EQ(screen[5 * kWidth + kWidth - 1], 5);
        // The bytes cut at the edge must not wrap into the next row.
        EXPECT_EQ(screen[5 * kWidth + 0], 0xFF) << "the row is cut at the screen's edge";
    }
    // Type 1 is refused for raw data.
    EXPECT_EQ(DrawMaskToDirectData(0, 0, 3, 2, bytes, 1), -1);
}

TEST_F(Masks, GetMaskDataCopiesTheScreenRectangleClippedToTheScreenIntoAMaskOfThatSize) {
    StartSmall();
    SetScreenMask(Pattern);
    const int mask = MakeMask(4, 3);
    // The rectangle from (60, 45) to (74, 58) is cut to the screen's 4 × 3, which matches the
    // mask. An uncut 5 × 3 does not match and is refused.
    EXPECT_EQ(GetMaskData(kWidth - 4, kHeight - 3, kWidth + 10, kHeight + 10, mask), 0);
    EXPECT_EQ(GetMaskData(0, 0, 5, 3, mask), -1);
    FillMaskScreen(0);
    ASSERT_EQ(DrawMask(0, 0, mask, 2), 0);
    const Bytes screen = ScreenMask();
    for (int y = 0; y < 3; ++y) {
        // Mask byte (x, y) holds the screen byte from (60 + x, 45 + y).
        for (int x = 0; x < 4; ++x) EXPECT_EQ(screen[size_t(y) * kWidth + x], Pattern(kWidth - 4 + x, kHeight - 3 + y));
    }
}

TEST_F(Masks, WithoutAMaskScreenMaskCallsDoNothingAndInvalidHandlesFail) {
    // No mask screen is made here.
    Start(kWidth, kHeight);
    const int mask = MakeMask(2, 2);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // With no mask screen the mask calls do nothing and still return 0.
    EXPECT_EQ(DrawMask(0, 0, mask, 0), 0);
    EXPECT_EQ(DrawFillMask(0, 0, 9, 9, mask), 0);
    EXPECT_EQ(FillMaskScreen(1), 0);
    EXPECT_EQ(DrawMaskToDirectData(0, 0, 2, 2, bytes, 2), 0);
    EXPECT_EQ(GetMaskData(0, 0, 2, 2, mask), 0);
    qv::MaskBits bits;
    EXPECT_FALSE(qv::GetMaskScreenBits(&bits));
    // Argument checks come first even so: type 3, handle -1 and a handle whose kind bits were
    // changed to 1 are all refused.
    EXPECT_EQ(DrawMask(0, 0, mask, 3), -1);
    EXPECT_EQ(DrawMask(0, 0, -1, 0), -1);
    EXPECT_EQ(DrawMask(0, 0, (mask & ~(15 << 27)) | (1 << 27), 0), -1) << "a handle of another kind";
    // 0x40000000 >> 27 is 8, the mask kind, but index 77 was never made, so the handle is refused.
    EXPECT_EQ(DrawFillMask(0, 0, 9, 9, 0x40000000 | 77), -1);
}

TEST_F(Masks, LoadMaskTakesTheBlueByteAndLoadDivMaskCutsCellsOrDeletesWhatItMade) {
    StartSmall();
    imgtest::PngPicture png;
    png.width = 6;
    png.height = 4;
    for (int y = 0; y < 4; ++y) {
        imgtest::Bytes row;
        for (int x = 0; x < 6; ++x) {
            // Red and green vary while blue holds Pattern(x, y), so the match below shows that
            // only the blue byte is taken.
            row.push_back(uint8_t(200 - x));
            row.push_back(uint8_t(100 + y));
            row.push_back(Pattern(x, y));
        }
        png.rows.push_back(row);
    }
    imgtest::WriteBytes("mask.png", imgtest::EncodePng(png));
    const int whole = LoadMask("mask.png");
    ASSERT_NE(whole, -1);
    FillMaskScreen(0);
    ASSERT_EQ(DrawMask(0, 0, whole, 2), 0);
    Bytes screen = ScreenMask();
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) EXPECT_EQ(screen[size_t(y) * kWidth + x], Pattern(x, y));
    }
    EXPECT_EQ(LoadMask("missing.png"), -1);

    int cells[4] = {-1, -1, -1, -1};
    // Four cells, two across and two down, each 3 × 2. Cell 3 is the lower-right one, with its
    // corner at (3, 2).
    ASSERT_EQ(LoadDivMask("mask.png", 4, 2, 2, 3, 2, cells), 0);
    ASSERT_EQ(DrawMask(10, 10, cells[3], 2), 0);
    screen = ScreenMask();
    // Cell byte (0, 0) is image (3, 2), and byte (2, 1) drawn at (12, 11) is image (5, 3).
    EXPECT_EQ(screen[10 * kWidth + 10], Pattern(3, 2));
    EXPECT_EQ(screen[11 * kWidth + 12], Pattern(5, 3));

    const int live = qv::g_maskHandles.Count();
    int tooMany[3] = {-1, -1, -1};
    // Three 3-wide cells need 9 columns but the image has 6. The count check after shows that any
    // cells already made were deleted again.
    EXPECT_EQ(LoadDivMask("mask.png", 3, 3, 1, 3, 2, tooMany), -1) << "the third cell lies outside";
    EXPECT_EQ(qv::g_maskHandles.Count(), live);
    // Five cells asked of a 2 × 2 grid are refused too.
    EXPECT_EQ(LoadDivMask("mask.png", 5, 2, 2, 3, 2, tooMany), -1);
}

TEST_F(Masks, MasksAndTheMaskScreenGoWhenGraphicsEnd) {
    StartSmall();
    MakeMask(3, 3);
    MakeMask(8, 1);
    ASSERT_EQ(SetUseMaskScreenFlag(1), 0);
    // A draw under masking runs before the engine ends, so the masking path has been used.
    ASSERT_EQ(DrawRectangle(0, 0, 9, 9, 0xFFFF, 1), 0);
    EXPECT_EQ(qv::g_maskHandles.Count(), 2);
    EndEngine();
    // EndEngine must free both live masks along with the mask screen.
    EXPECT_EQ(qv::g_maskHandles.Count(), 0);
    EXPECT_FALSE(qv::MaskDrawing());
    EXPECT_EQ(Log().find("file:QvMask"), std::string::npos);  // nothing left in the allocation dump
}

// ---------------------------------------------------------------------------
// Drawing under the mask
// ---------------------------------------------------------------------------

using Call = std::function<int()>;

class MaskedDrawing : public Masks {
protected:
    void SetUp() override {
        // SetUp already makes the mask screen, through StartSmall, plus a 5 × 4 chip and a 20 × 14
        // graphic to draw.
        Masks::SetUp();
        StartSmall();
        // Values stay within 16 bits and are never 0: the largest is 0x0841 × 11 = 23243.
        chip_ = drawtest::MakeGraph(5, 4, [](int x, int y) { return uint32_t(0x0841 * (x + 2 * y + 1)); });
        graph_ = drawtest::MakeGraph(20, 14, [](int x, int y) { return uint32_t((x * 2113 + y * 977) & 0xFFFF); });
    }

    std::vector<std::pair<const char*, Call>> DrawCalls() {
        static const int map[] = {0, 1, -1, 0, 5, 1};
        const int g = graph_;
        const int chips[] = {chip_, graph_};
        // Several calls reach past the screen (negative corners, the triangle far beyond), so
        // masking is checked together with clipping.
        return {
            {"DrawGraphAt", [=] { return DrawGraphAt(-3, 5, g, 0); }},
            {"DrawGraphStretched", [=] { return DrawGraphStretched(50, 40, 10, 2, g, 0); }},
            {"DrawGraphRotated", [=] { return DrawGraphRotated(30, 20, 1.5, 0.7, g, 0, 0); }},
            {"DrawGraphRotatedAbout", [=] { return DrawGraphRotatedAbout(30, 20, 0, 0, 1.2, 2.5, g, 0, 1); }},
            {"DrawGraphQuad", [=] { return DrawGraphQuad(3, 2, 60, 8, 50, 45, 1, 30, g, 0); }},
            {"DrawRectangle", [] { return DrawRectangle(-5, 4, 70, 30, 0x1234, 1); }},
            {"DrawRectangle outline", [] { return DrawRectangle(4, 4, 40, 30, 0xFFFF, 0); }},
            {"DrawCircle", [] { return DrawCircle(30, 24, 17, 0x7777, 1); }},
            {"DrawLine", [] { return DrawLine(0, 47, 63, 0, 0xF800); }},
            {"DrawTriangle", [] { return DrawTriangle(-20, -20, 100, 10, 10, 90, 0x07E0, 1); }},
            {"DrawChipMap", [=] { return DrawChipMap(7, 9, 3, 2, map, 3, 2, chips, 0); }},
        };
    }

    int chip_ = -1, graph_ = -1;
};

Picture Background() {
    Picture p;
    p.width = kWidth;
    p.height = kHeight;
    for (int y = 0; y < kHeight; ++y) {
        // 16-bit values that vary across the whole screen, so any change a call makes is visible.
        for (int x = 0; x < kWidth; ++x) p.pixels.push_back(uint32_t((x * 31 + y * 1021 + 7) & 0xFFFF));
    }
    return p;
}

void Paint(const Picture& p) { drawtest::Write(-2, [&](int x, int y) { return p.at(x, y); }); }

// What the call draws with no mask at all, over the background.
Picture Unmasked(const Call& call) {
    // Masking is turned off only for this call and then put back. The background is painted first,
    // so the result lines up with a masked run.
    const int use = GetUseMaskScreenFlag();
    SetUseMaskScreenFlag(0);
    Paint(Background());
    EXPECT_EQ(call(), 0);
    SetUseMaskScreenFlag(use);
    return Read(-2);
}

// Zero where (x / 3 + y / 2) % 3 is 0, otherwise 0xFF or 1 by the parity of x + y. So (0, 0) gives
// 0, (3, 0) gives 0xFF and (4, 0) gives 1, and both non-zero values are tested.
uint8_t Stripes(int x, int y) { return uint8_t(((x / 3) + (y / 2)) % 3 == 0 ? 0 : (x + y) % 2 ? 0xFF : 1); }

// Every pixel the mask allows takes what the call draws without a mask;
// every other pixel keeps the background. Either way round.
TEST_F(MaskedDrawing, EachDrawCallChangesExactlyThePixelsTheMaskAllows) {
    ASSERT_EQ(SetUseMaskScreenFlag(1), 0);
    SetScreenMask(Stripes);
    const Picture background = Background();
    for (int reverse = 0; reverse < 2; ++reverse) {
        // Without reverse, zero bytes allow drawing; with reverse, non-zero bytes do.
        ASSERT_EQ(SetMaskReverseEffectFlag(reverse), 0);
        for (const auto& [name, call] : DrawCalls()) {
            const Picture free = Unmasked(call);
            // The call must change the background at all, or the masked comparison would prove
            // nothing.
            ASSERT_NE(free, background) << name << " draws something";
            Paint(background);
            ASSERT_EQ(call(), 0) << name;
            const Picture masked = Read(-2);
            int shown = 0;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const bool allowed = (Stripes(x, y) == 0) != (reverse == 1);
                    const uint32_t want = allowed ? free.at(x, y) : background.at(x, y);
                    ASSERT_EQ(masked.at(x, y), want) << name << " reverse " << reverse << " at " << x << ", " << y;
                    shown += allowed && free.at(x, y) != background.at(x, y);
                }
            }
            // The mask must also leave some of the drawing visible.
            EXPECT_GT(shown, 0) << name << " shows somewhere";
        }
    }
}

TEST_F(MaskedDrawing, AFullMaskBlocksEveryCallAndAnEmptyOneBlocksNone) {
    ASSERT_EQ(SetUseMaskScreenFlag(1), 0);
    const Picture background = Background();
    for (const auto& [name, call] : DrawCalls()) {
        // Fill 1 blocks every pixel, so the screen must stay the background.
        FillMaskScreen(1);
        Paint(background);
        ASSERT_EQ(call(), 0) << name;
        EXPECT_EQ(Read(-2), background) << name;
        // Fill 0 allows every pixel, so the result must equal the unmasked drawing.
        FillMaskScreen(0);
        const Picture free = Unmasked(call);
        Paint(background);
        ASSERT_EQ(call(), 0) << name;
        EXPECT_EQ(Read(-2), free) << name;
    }
}

// Black is 0 on the screen, the value a colour-keyed copy-back would take
// for "blocked": drawn black must show all the same.
TEST_F(MaskedDrawing, BlackDrawnWhereTheMaskAllowsStaysBlack) {
    ASSERT_EQ(SetUseMaskScreenFlag(1), 0);
    FillMaskScreen(0);
    // A white background, so the black rectangle shows where it lands.
    drawtest::Write(-2, [](int, int) { return 0xFFFFu; });
    ASSERT_EQ(DrawRectangle(10, 10, 20, 20, 0, 1), 0);
    const Picture after = Read(-2);
    // (10, 10) and (19, 19) are inside the rectangle, and (20, 20) is outside because right and
    // bottom are exclusive.
    EXPECT_EQ(after.at(10, 10), 0u);
    EXPECT_EQ(after.at(19, 19), 0u);
    EXPECT_EQ(after.at(20, 20), 0xFFFFu);
}

TEST_F(MaskedDrawing, MaskingNeedsBothTheScreenAndTheFlagAndEndsWithDeleteMaskScreen) {
    // The mask screen from SetUp now blocks everything, but the flag is still off.
    FillMaskScreen(1);
    const Picture background = Background();
    const Call box = [] { return DrawRectangle(0, 0, kWidth, kHeight, 0xFFFF, 1); };
    Paint(background);
    box();
    // A mask screen alone does not mask.
    EXPECT_NE(Read(-2), background) << "not in use yet";
    ASSERT_EQ(SetUseMaskScreenFlag(1), 0);
    EXPECT_EQ(GetUseMaskScreenFlag(), 1);
    Paint(background);
    box();
    EXPECT_EQ(Read(-2), background);
    // Deleting the mask screen also turns the flag back to 0, so drawing shows again.
    ASSERT_EQ(DeleteMaskScreen(), 0);
    EXPECT_EQ(GetUseMaskScreenFlag(), 0);
    box();
    EXPECT_NE(Read(-2), background);
}

// Masking also guards a graphic as the draw target, at the same coordinates.
TEST_F(MaskedDrawing, ADrawableGraphicTargetIsMaskedLikeTheScreen) {
    ASSERT_EQ(SetUseMaskScreenFlag(1), 0);
    // Columns 0–3 allow drawing and the rest block it.
    SetScreenMask([](int x, int) { return uint8_t(x < 4 ? 0 : 0xFF); });
    const int target = drawtest::MakeTarget(8, 2);
    ASSERT_EQ(SetTargetScreen(target), 0);
    ASSERT_EQ(DrawRectangle(0, 0, 8, 2, 0xFFFF, 1), 0);
    const Picture p = Read(target);
    // Columns 4–7 of the target are expected to keep 0.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(p.at(x, 1), x < 4 ? 0xFFFFu : 0u) << x;
}

TEST_F(MaskedDrawing, TheMaskScreenIsMadeAgainAtTheNewSizeAfterAScreenModeChange) {
    ASSERT_EQ(SetUseMaskScreenFlag(1), 0);
    ASSERT_EQ(SetScreenMode(80, 60, 16, 60), 0);
    // The draw target is set to -2 again after the mode change.
    ASSERT_EQ(SetTargetScreen(-2), 0);
    // The flag survives the change.
    EXPECT_EQ(GetUseMaskScreenFlag(), 1);
    ASSERT_EQ(FillMaskScreen(1), 0);
    qv::MaskBits bits;
    ASSERT_TRUE(qv::GetMaskScreenBits(&bits));
    // The mask screen has been made again at 80 × 60.
    EXPECT_EQ(bits.width, 80);
    EXPECT_EQ(bits.height, 60);
    drawtest::Write(-2, [](int, int) { return 0u; });
    ASSERT_EQ(DrawRectangle(0, 0, 80, 60, 0xFFFF, 1), 0);
    const Picture after = Read(-2);
    for (uint32_t v : after.pixels) ASSERT_EQ(v, 0u) << "blocked everywhere, beyond the old size too";
}

}  // namespace
