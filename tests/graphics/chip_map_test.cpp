// Chip maps: cells drawn as the chips their values name, empty and unknown
// values and invalid chips skipped, the gates every drawing call has, and a
// region of a larger map cut to the map's edges.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "QvLib.h"
#include "draw_fixture.h"

namespace {

using drawtest::Picture;
using drawtest::Read;

// The screen size passed to Start.
constexpr int kWidth = 64, kHeight = 48;
constexpr int kCellW = 4, kCellH = 3;
// The fill every test starts from; any cell left undrawn still shows it.
constexpr uint32_t kBackground = 0x1111;

class ChipMaps : public drawtest::DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        Start(kWidth, kHeight);
        ASSERT_EQ(SetTargetScreen(-2), 0);
        for (int i = 0; i < 3; ++i) {
            // Chip i's pixel (x, y) reads 0x2000 × (i + 1) + x + 8y, so the top-left pixels of
            // chips 0 and 2 read 0x2000 and 0x6000.
            const auto raw = [i](int x, int y) { return uint32_t(0x2000 * (i + 1) + x + 8 * y); };
            chips[i] = drawtest::MakeGraph(kCellW, kCellH, raw);
        }
    }

    // Fills screen -2 with kBackground before each drawing.
    static void Clear() { drawtest::Write(-2, [](int, int) { return kBackground; }); }

    // The picture of the cells drawn one by one with DrawGraphAt: value v
    // of row r and column c at (x + c * w, y + r * h), skipping what names no chip.
    Picture Expected(int x, int y, int across, int down, const int* map, int pitch) {
        Clear();
        for (int r = 0; r < down; ++r) {
            for (int c = 0; c < across; ++c) {
                const int v = map[r * pitch + c];
                // Only values 0 to 2 name a chip; negative and larger ones leave their cell alone.
                if (v >= 0 && v < 3) DrawGraphAt(x + c * kCellW, y + r * kCellH, chips[v], 0);
            }
        }
        return Read(-2);
    }

    Picture Drawn(int x, int y, int across, int down, const int* map, int pitch) {
        Clear();
        EXPECT_EQ(DrawChipMap(x, y, across, down, map, pitch, 3, chips, 0), 0);
        return Read(-2);
    }

    int chips[3] = {-1, -1, -1};
};

TEST_F(ChipMaps, CellsShowTheirChipsWhileEmptyAndUnknownValuesLeaveTheBackground) {
    // Pitch 5: the last column of every row is not part of the block.
    const int map[] = {0, 1, 2, -1, 9,
                       -1, 3, -7, 1, 9,
                       2, INT_MAX, INT_MIN, 0, 9};
    const Picture drawn = Drawn(6, 5, 4, 3, map, 5);
    EXPECT_EQ(drawn, Expected(6, 5, 4, 3, map, 5));
    EXPECT_EQ(drawn.at(6 + 3 * kCellW, 5), kBackground) << "-1 leaves its cell alone";
    // Row 1, column 1 holds 3, one past the last of the three chips.
    EXPECT_EQ(drawn.at(6 + kCellW, 5 + kCellH), kBackground) << "a value past the chips is skipped";
    EXPECT_EQ(drawn.at(6 + 4 * kCellW, 5), kBackground) << "the column past the block";
    EXPECT_EQ(drawn.at(6, 5), 0x2000u);
}

TEST_F(ChipMaps, InvalidChipsAreSkippedAndOnlyAnInvalidFirstChipFails) {
    const int map[] = {0, 1, 2};
    // Chip 1 becomes invalid while chips 0 and 2 stay.
    DeleteGraph(chips[1]);
    Clear();
    EXPECT_EQ(DrawChipMap(0, 0, 3, 1, map, 3, 3, chips, 0), 0);
    const Picture drawn = Read(-2);
    EXPECT_EQ(drawn.at(0, 0), 0x2000u);
    EXPECT_EQ(drawn.at(kCellW, 0), kBackground);
    EXPECT_EQ(drawn.at(2 * kCellW, 0), 0x6000u);
    const int badFirst[] = {-1, chips[2]};
    // The call fails with -1 only when the first chip is invalid, when the chip count is 0, or
    // when there are no chips at all.
    EXPECT_EQ(DrawChipMap(0, 0, 3, 1, map, 3, 2, badFirst, 0), -1);
    EXPECT_EQ(DrawChipMap(0, 0, 3, 1, map, 3, 0, chips, 0), -1);
    EXPECT_EQ(DrawChipMap(0, 0, 3, 1, map, 3, 3, nullptr, 0), -1);
}

TEST_F(ChipMaps, ALockedScreenOrAnEmptyDrawAreaDrawsNothingAndSucceeds) {
    const int map[] = {0, 0};
    const int badFirst[] = {-1};
    Clear();
    // Left 10 and right 10 leave the draw area zero pixels wide.
    ASSERT_EQ(SetClipArea(10, 10, 10, 30), 0);
    EXPECT_EQ(DrawChipMap(10, 10, 2, 1, map, 2, 3, chips, 0), 0);
    // Even an invalid first chip succeeds here, so the empty area is checked before the chips.
    EXPECT_EQ(DrawChipMap(10, 10, 2, 1, map, 2, 1, badFirst, 0), 0);
    ASSERT_EQ(SetClipArea(0, 0, kWidth, kHeight), 0);
    int pitch = 0;
    void* pixels = nullptr;
    const ColorData* format = nullptr;
    // While the screen is locked the draw still reports 0 but leaves every pixel as it was.
    ASSERT_EQ(LockGraph(-2, &pitch, &pixels, &format), 0);
    EXPECT_EQ(DrawChipMap(10, 10, 2, 1, map, 2, 3, chips, 0), 0);
    UnlockGraph(-2);
    for (uint32_t v : Read(-2).pixels) ASSERT_EQ(v, kBackground);
}

TEST_F(ChipMaps, TheDrawAreaClipsTheMap) {
    const int map[] = {0, 1, 2, 0, 1, 2};
    // The area covers x 5 to 10 and y 4 to 5; right and bottom are exclusive.
    ASSERT_EQ(SetClipArea(5, 4, 11, 6), 0);
    // The cells cover x 2 to 13 and y 2 to 7, running past the area on every side.
    const Picture drawn = Drawn(2, 2, 3, 2, map, 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool outside = x < 5 || x >= 11 || y < 4 || y >= 6;
            if (outside) {
                ASSERT_EQ(drawn.at(x, y), kBackground) << x << ", " << y;
            }
        }
    }
    ASSERT_EQ(SetClipArea(0, 0, kWidth, kHeight), 0);
    const Picture whole = Drawn(2, 2, 3, 2, map, 3);
    // Inside the area the clipped drawing matches the unclipped one.
    EXPECT_EQ(drawn.at(5, 4), whole.at(5, 4));
    EXPECT_EQ(drawn.at(10, 5), whole.at(10, 5));
}

// A 4 × 3 map with every value its own cell's chip; each region is checked
// against the same cells drawn with DrawChipMap by hand.
TEST_F(ChipMaps, ARegionIsCutToTheMapsEdgesAndMovesAlongByTheCellsCutAway) {
    const int map[] = {0, 1, 2, 0,
                       1, 2, 0, 1,
                       2, 0, 1, 2};
    struct Case {
        const char* name;
        int firstX, firstY, across, down, x, y;
        int wantX, wantY, wantColumn, wantRow, wantAcross, wantDown;  // wantAcross 0: nothing drawn
    };
    // Cells cut away on the left or top shift the drawing right or down by one cell each: first x
    // -2 leaves 2 of 4 columns, drawn 2 × kCellW further right.
    const Case cases[] = {
        {"inside", 1, 1, 2, 2, 8, 6, 8, 6, 1, 1, 2, 2},
        {"first cell x -2", -2, 0, 4, 1, 8, 6, 8 + 2 * kCellW, 6, 0, 0, 2, 1},
        {"first cell y -1", 0, -1, 2, 3, 8, 6, 8, 6 + kCellH, 0, 0, 2, 2},
        {"past the right and bottom", 2, 1, 9, 9, 8, 6, 8, 6, 2, 1, 2, 2},
        {"both ways at once", -1, -2, 9, 9, 0, 0, kCellW, 2 * kCellH, 0, 0, 4, 3},
        {"right of the map", 4, 0, 2, 2, 8, 6, 0, 0, 0, 0, 0, 0},
        {"below the map", 0, 3, 2, 2, 8, 6, 0, 0, 0, 0, 0, 0},
        {"left of the map", -3, 0, 2, 2, 8, 6, 0, 0, 0, 0, 0, 0},
        {"no cells across", 0, 0, 0, 2, 8, 6, 0, 0, 0, 0, 0, 0},
        {"cells down negative", 0, 0, 2, -4, 8, 6, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Clear();
        if (c.wantAcross > 0) {
            // The expected picture is the surviving block drawn directly, starting at its first
            // kept cell of the 4-wide map.
            ASSERT_EQ(DrawChipMap(c.wantX, c.wantY, c.wantAcross, c.wantDown, map + c.wantRow * 4 + c.wantColumn, 4,
                                  3, chips, 0),
                      0);
        }
        const Picture want = Read(-2);
        Clear();
        EXPECT_EQ(DrawChipMapRegion(4, 3, map, 3, chips, 0, c.firstX, c.firstY, c.across, c.down, c.x, c.y), 0)
            << c.name;
        EXPECT_EQ(Read(-2), want) << c.name;
    }
    // A chip count of 0 fails with -1.
    EXPECT_EQ(DrawChipMapRegion(4, 3, map, 0, chips, 0, 0, 0, 2, 2, 0, 0), -1);
}

}  // namespace
