// What the text tests share: a started headless engine whose glyphs come from
// the synthetic glyph source (or from the real one, for the game's face), a
// small 5:6:5 (or 8:8:8) back buffer as draw target, and its pixels read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "../graphics/draw_fixture.h"
#include "QvLib.h"
#include "engine_fixture.h"
#include "fake_glyph_source.h"
#include "font/font_record.h"

namespace texttest {

using drawtest::Picture;

constexpr uint32_t kWhite = 0xFFFF;
constexpr uint32_t kRed = 0xF800;
constexpr uint32_t kBlue = 0x001F;

// Synthetic faces: a face opened at size 16 has ascent 12 and widest
// advance 15; a glyph without a shape of its own is a 5 × 7 box standing on
// the baseline one pixel right of the pen, advance 8.
class TextTest : public qvtest::HeadlessEngineTest {
protected:
    void Start(int width = 64, int height = 48, bool fakeGlyphs = true, int bits = 16) {
        if (fakeGlyphs) qvtest::InstallFakeGlyphs(glyphs);
        ASSERT_EQ(SetScreenMode(width, height, bits, 60), 0);
        ASSERT_EQ(InitEngine(), 0);
        ASSERT_EQ(SetTargetScreen(-2), 0);
    }
    static int MakeFont(int type, int size = 16) {
        const int font = CreateFontToHandle("FakeSans", size, -1, type, -1, -1, 0, -1, -1);
        EXPECT_NE(font, -1);
        return font;
    }
    // The back buffer after filling it with the background and drawing.
    static Picture Drawn(uint32_t background, const std::function<void()>& draw) {
        drawtest::Write(-2, [&](int, int) { return background; });
        draw();
        return drawtest::Read(-2);
    }

    qvtest::FakeGlyphSource glyphs;
};

// The destination pixel of a glyph's cell pixel (cx, cy) when the glyph is
// drawn across with its pen at (penX, y).
struct Point {
    int x, y;
};
inline Point CellPixelAt(int font, uint16_t code, int penX, int y, int cx, int cy) {
    qv::FontRecord* record = qv::GetFontRecord(font);
    const qv::GlyphCacheEntry* entry = qv::GlyphEntry(record, code);
    return Point{penX + entry->offsetX + cx, y + entry->offsetY + cy};
}

}  // namespace texttest
