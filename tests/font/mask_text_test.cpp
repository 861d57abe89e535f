// Text and the mask: strings drawn while masking is on change exactly the
// pixels the mask allows, whichever path they take, and text written into the
// mask screen sets the bytes under its glyphs.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "QvLib.h"
#include "graphics/masks.h"
#include "render/draw_state.h"
#include "text_fixture.h"

namespace {

using drawtest::Picture;
using texttest::kBlue;
using texttest::kRed;
using texttest::kWhite;

// Both the screen and its mask screen are this size; every loop below indexes y * kWidth + x into
// pictures and into ScreenMask's packed bytes.
constexpr int kWidth = 64, kHeight = 48;

class MaskText : public texttest::TextTest {
protected:
    // ASSERT_EQ inside a helper returns only from the helper, so a failed mask creation is
    // recorded but the test body still runs on.
    void StartMasked() {
        Start(kWidth, kHeight);
        ASSERT_EQ(CreateMaskScreen(), 0);
    }
};

// Copies the mask screen row by row, reading at y * pitch but packing at y * width, so the result
// has no row padding; with no mask screen it records a failure and returns an empty vector.
std::vector<uint8_t> ScreenMask() {
    qv::MaskBits bits;
    if (!qv::GetMaskScreenBits(&bits)) {
        ADD_FAILURE() << "no mask screen";
        return {};
    }
    std::vector<uint8_t> out;
    for (int y = 0; y < bits.height; ++y) {
        for (int x = 0; x < bits.width; ++x) out.push_back(bits.data[y * bits.pitch + x]);
    }
    return out;
}

// A checker of two-pixel-wide cells: (0, 0) gives (0 + 0) % 2 = 0, (2, 0) gives 1 and so 0xFF, and
// (3, 1) gives (1 + 1) % 2 = 0 again.
uint8_t Checks(int x, int y) { return uint8_t((x / 2 + y) % 2 ? 0xFF : 0); }

TEST_F(MaskText, StringsChangeExactlyThePixelsTheMaskAllowsOnEveryPath) {
    StartMasked();
    const int plain = MakeFont(FontTypeNormal);
    const int edged = MakeFont(FontTypeEdge);
    const int smooth = MakeFont(FontTypeAntialiasing);
    using Call = std::function<void()>;
    // One call per drawing path: plain, edged and antialiased fonts, vertical, scaled, and
    // formatted text with the default font.
    const std::vector<std::pair<const char*, Call>> calls = {
        {"straight", [&] { DrawTextToHandle(3, 5, "AB", kRed, plain, 0, 0); }},
        {"edged", [&] { DrawTextToHandle(3, 5, "AB", kRed, edged, kWhite, 0); }},
        {"composed", [&] { DrawTextToHandle(3, 5, "AB", kRed, smooth, 0, 0); }},
        {"vertical", [&] { DrawVTextToHandle(30, 2, "AB", kRed, plain, 0); }},
        {"scaled", [&] { DrawExtendTextToHandle(2, 2, 3.0, 4.0, "AB", kRed, plain, 0, 0); }},
        {"formatted", [&] { DrawFormattedText(1, 20, kRed, "%d", 42); }},
    };
    std::vector<uint8_t> bytes(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) bytes[y * kWidth + x] = Checks(x, y);
    }
    // The pattern is written once before the loop, and nothing below changes the mask, so every
    // call meets the same mask.
    ASSERT_EQ(DrawMaskToDirectData(0, 0, kWidth, kHeight, bytes.data(), 2), 0);
    for (const auto& [name, call] : calls) {
        SetUseMaskScreenFlag(0);
        const Picture background = Drawn(kBlue, [] {});
        const Picture free = Drawn(kBlue, call);
        // A call that drew nothing would pass the masked comparison trivially, so each one must
        // change the unmasked picture.
        ASSERT_NE(free, background) << name;
        SetUseMaskScreenFlag(1);
        const Picture masked = Drawn(kBlue, call);
        int shown = 0, blocked = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool allowed = Checks(x, y) == 0;
                // A mask byte of 0 lets the string's pixel through; 0xFF keeps the background's
                // pixel.
                ASSERT_EQ(masked.at(x, y), allowed ? free.at(x, y) : background.at(x, y))
                    << name << " at " << x << ", " << y;
                const bool changed = free.at(x, y) != background.at(x, y);
                shown += allowed && changed;
                blocked += !allowed && changed;
            }
        }
        // Both counts above zero show that the string crossed allowed and blocked pixels, so the
        // mask really decided something.
        EXPECT_GT(shown, 0) << name;
        EXPECT_GT(blocked, 0) << name;
    }
}

// The mask bytes a string sets are the pixels it draws: white text on black
// drawn at the same place shows them.
TEST_F(MaskText, MaskStringSetsTheBytesUnderBodyAndEdgeAndClearsThemWithFlagZero) {
    StartMasked();
    for (const int type : {FontTypeNormal, FontTypeEdge}) {
        const int font = MakeFont(type);
        // White body with a white edge on black: every nonzero pixel is one the string draws, with
        // the edge included for the edged font.
        const Picture drawn = Drawn(0, [&] { DrawTextToHandle(5, 7, "AB", kWhite, font, kWhite, 0); });
        FillMaskScreen(0);
        ASSERT_EQ(DrawMaskString(5, 7, 1, font, "AB"), 0);
        std::vector<uint8_t> mask = ScreenMask();
        int set = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // With flag 1, each byte under a drawn pixel becomes 0xFF and every other byte
                // keeps the 0 from FillMaskScreen(0).
                ASSERT_EQ(mask[y * kWidth + x], drawn.at(x, y) != 0 ? 0xFF : 0) << "type " << type << " at " << x
                                                                                 << ", " << y;
                set += drawn.at(x, y) != 0;
            }
        }
        EXPECT_GT(set, 0);
        FillMaskScreen(1);
        // The reverse case: after FillMaskScreen(1) every byte reads 0xFF, and flag 0 clears
        // exactly the bytes under the drawn pixels.
        ASSERT_EQ(DrawMaskString(5, 7, 0, font, "AB"), 0);
        mask = ScreenMask();
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) ASSERT_EQ(mask[y * kWidth + x], drawn.at(x, y) != 0 ? 0 : 0xFF);
        }
    }
}

TEST_F(MaskText, FormattedMaskStringsAndTheDefaultFontWriteAsThePlainCall) {
    StartMasked();
    FillMaskScreen(0);
    // A font of -1 succeeds here and sets bytes, so it selects the default font.
    ASSERT_EQ(DrawMaskString(2, 3, 1, -1, "x=12"), 0);
    const std::vector<uint8_t> plain = ScreenMask();
    int set = 0;
    for (uint8_t b : plain) set += b == 0xFF;
    EXPECT_GT(set, 0);
    FillMaskScreen(0);
    // The format expands to the same "x=12", so the mask must match byte for byte; a null format
    // is refused with -1.
    ASSERT_EQ(DrawFormattedMaskString(2, 3, 1, -1, "%s=%d", "x", 12), 0);
    EXPECT_EQ(ScreenMask(), plain);
    EXPECT_EQ(DrawFormattedMaskString(2, 3, 1, -1, nullptr), -1);
}

TEST_F(MaskText, MaskStringsKeepToTheDrawAreaAndRefuseAnInvalidFont) {
    StartMasked();
    const int font = MakeFont(FontTypeNormal);
    FillMaskScreen(0);
    // Limits drawing to the columns left of x 8: the four A's run past it, yet no mask byte at x 8
    // or beyond may be set.
    ASSERT_EQ(SetClipArea(0, 0, 8, kHeight), 0);
    ASSERT_EQ(DrawMaskString(0, 0, 1, font, "AAAA"), 0);
    const std::vector<uint8_t> mask = ScreenMask();
    int inside = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (x >= 8) {
                ASSERT_EQ(mask[y * kWidth + x], 0) << x << ", " << y;
            } else {
                inside += mask[y * kWidth + x] == 0xFF;
            }
        }
    }
    EXPECT_GT(inside, 0);
    DeleteFontToHandle(font);
    // The deleted handle is now refused with -1.
    EXPECT_EQ(DrawMaskString(0, 0, 1, font, "A"), -1);
    DeleteMaskScreen();
    // Without a mask screen, the call with the default font still reports success.
    EXPECT_EQ(DrawMaskString(0, 0, 1, -1, "A"), 0);
}

}  // namespace
