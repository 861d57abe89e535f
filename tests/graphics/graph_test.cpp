// Graphic handles: loading, dividing, sub-graphics, deletion, locks and the
// restore after a device loss, on pictures written into a temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "graphics/soft_images.h"
#include "graphics/graph_handles.h"
#include "graphics/surface_data.h"
#include "graphics/handle_tables.h"
#include "archive_writer.h"
#include "image_fixtures.h"
#include "render/display.h"
#include "render/mem_image.h"
#include "core/test_reset.h"

namespace {

using imgtest::Bytes;

// Channel values as plain ints, compared field by field after the 5:6:5 round trip of OnScreen.
struct Rgb {
    int r, g, b;
};

// A width × height RGB picture whose horizontal bands of bandHeight rows and
// vertical stripes of stripeWidth columns each get their own colour.
Bytes BandedPng(int width, int height, int stripeWidth, int bandHeight) {
    // Rows are built as r, g, b bytes per pixel and handed to the PNG encoder; the channel
    // formulas match BandColor, so a test can predict any pixel from its band and stripe.
    imgtest::PngPicture picture;
    picture.width = width;
    picture.height = height;
    for (int y = 0; y < height; ++y) {
        Bytes row;
        for (int x = 0; x < width; ++x) {
            // For BandedPng(64, 48, 8, 12) and pixel (20, 30): band 30 / 12 = 2 and stripe 20 / 8
            // = 2, giving r 140, g 60, b 184.
            const int band = y / bandHeight, stripe = x / stripeWidth;
            row.push_back(uint8_t(40 + 50 * band));
            row.push_back(uint8_t(30 * stripe));
            row.push_back(uint8_t(200 - 8 * stripe));
        }
        picture.rows.push_back(row);
    }
    return imgtest::EncodePng(picture);
}

// The colour BandedPng writes for a band and stripe index; callers work out the indexes
// themselves, as a coordinate divided by band height or stripe width.
Rgb BandColor(int band, int stripe) { return {40 + 50 * band, 30 * stripe, 200 - 8 * stripe}; }

// Each test runs with a started engine and a data folder in the current folder, where the tests
// write their pictures; the helpers read pixels back through LockGraph.
class Graphs : public qvtest::HeadlessEngineTest {
protected:
    void SetUp() override {
        HeadlessEngineTest::SetUp();
        // The result is ignored, so a folder that already exists does not stop the test.
        mkdir("data", 0755);
        ASSERT_EQ(InitEngine(), 0);
    }

    // The colour at (x, y) of a graphic, read through a pixel lock.
    Rgb PixelOf(int graph, int x, int y) {
        // Locks the graphic, copies bytesPerPixel bytes at row y and column x into a zeroed 32-bit
        // value, unlocks, and unpacks it with the format the lock returned; with a pitch of 128
        // and 2 bytes per pixel, (3, 2) starts at byte 2 × 128 + 3 × 2 = 262.
        int pitch = 0;
        void* pixels = nullptr;
        const ColorData* format = nullptr;
        EXPECT_EQ(LockGraph(graph, &pitch, &pixels, &format), 0);
        uint32_t value = 0;
        std::memcpy(&value, static_cast<uint8_t*>(pixels) + y * pitch + x * format->bytesPerPixel,
                    format->bytesPerPixel);
        UnlockGraph(graph);
        Rgb c{};
        qv::UnpackColor(*format, value, &c.r, &c.g, &c.b, nullptr);
        return c;
    }

    // The colour a picture's pixel has after passing through the 5:6:5 screen format.
    Rgb OnScreen(Rgb c) {
        // Packs with alpha 255 and unpacks again, so only what the 5, 6 and 5 bit channels can
        // hold survives.
        const ColorData& format = qv::GetStandardColorData(qv::StandardFormat::RGB565);
        Rgb out{};
        qv::UnpackColor(format, qv::PackColor(format, c.r, c.g, c.b, 255), &out.r, &out.g, &out.b, nullptr);
        return out;
    }

    // The expected colour goes through the same 5:6:5 round trip first, so tests can name exact
    // picture colours; each channel is checked on its own so a failure names it.
    void ExpectColor(int graph, int x, int y, Rgb expected) {
        const Rgb got = PixelOf(graph, x, y);
        const Rgb want = OnScreen(expected);
        EXPECT_EQ(got.r, want.r) << "at " << x << "," << y;
        EXPECT_EQ(got.g, want.g) << "at " << x << "," << y;
        EXPECT_EQ(got.b, want.b) << "at " << x << "," << y;
    }

    // Same size and the same colour at every pixel.
    void ExpectSamePixels(int graph, int twin) {
        // Sizes are asserted equal first because the pixel loop walks the first graphic's width
        // and height over both; the first differing pixel stops the comparison.
        int w = 0, h = 0, tw = 0, th = 0;
        ASSERT_EQ(GetGraphSize(graph, &w, &h), 0);
        ASSERT_EQ(GetGraphSize(twin, &tw, &th), 0);
        ASSERT_EQ(w, tw);
        ASSERT_EQ(h, th);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const Rgb a = PixelOf(graph, x, y), b = PixelOf(twin, x, y);
                ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << "at " << x << "," << y;
            }
        }
    }
};

TEST_F(Graphs, LoadsPngAndJpegAndReportsTheirSize) {
    imgtest::WriteBytes("data/towa.png", BandedPng(64, 48, 8, 12));
    imgtest::JpegPicture jpeg;
    jpeg.width = 40;
    jpeg.height = 30;
    jpeg.components = 3;
    jpeg.pixels = imgtest::MakeRgbPicture(40, 30, 3);
    imgtest::WriteBytes("data/doukutu.jpg", imgtest::EncodeJpeg(jpeg));

    // Written as data/towa.png but asked for with backslashes, and the JPEG is asked for in
    // capitals, so both separator and letter case must be mapped to the file on disk.
    const int png = LoadGraphFromFile("data\\towa.png", 0);
    const int jpg = LoadGraphFromFile("DATA\\DOUKUTU.JPG", 0);
    ASSERT_NE(png, -1);
    ASSERT_NE(jpg, -1);
    int w = 0, h = 0;
    EXPECT_EQ(GetGraphSize(png, &w, &h), 0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(GetGraphSize(jpg, &w, &h), 0);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    // Handle -2 is the screen, which reports a width of 640.
    EXPECT_EQ(GetGraphSize(-2, &w, &h), 0);
    EXPECT_EQ(w, 640);
    // (20, 30) falls in band 30 / 12 = 2 and stripe 20 / 8 = 2.
    ExpectColor(png, 20, 30, BandColor(2, 2));

    EXPECT_EQ(DeleteGraph(png), 0);
    EXPECT_EQ(DeleteGraph(png), -1);  // stale
    // Size queries on a deleted handle fail as well.
    EXPECT_EQ(GetGraphSize(png, &w, &h), -1);
}

TEST_F(Graphs, MissingOrUndecodableFilesFailWithTheirLogLines) {
    EXPECT_EQ(LoadGraphFromFile("data\\none.png", 0), -1);
    imgtest::WriteBytes("data/junk.png", Bytes(100, 0x42));
    EXPECT_EQ(LoadGraphFromFile("data\\junk.png", 0), -1);
    // The lines are matched exactly, including the CR LF endings and, for the undecodable file,
    // the space before them.
    const std::string log = Log();
    EXPECT_NE(log.find("グラフィックファイル data\\none.png がありません\r\n"), std::string::npos);
    EXPECT_NE(log.find("右記のグラフィックファイルのロードに失敗しました：data\\junk.png \r\n"), std::string::npos);
}

TEST_F(Graphs, DivisionMakesCellsInRowOrderSharingOneStore) {
    // 250 × 100 with one stripe across the whole width and four bands of 25 rows, so each cell of
    // the 1 × 4 grid is one band.
    imgtest::WriteBytes("data/ber.png", BandedPng(250, 100, 250, 25));
    int cells[4] = {-1, -1, -1, -1};
    ASSERT_EQ(LoadDivGraphFromFile("data\\ber.png", 4, 1, 4, 250, 25, cells, 0), 0);
    const int store = qv::GraphSurfaceData(cells[0]);
    for (int i = 0; i < 4; ++i) {
        int w = 0, h = 0;
        ASSERT_EQ(GetGraphSize(cells[i], &w, &h), 0);
        EXPECT_EQ(w, 250);
        EXPECT_EQ(h, 25);
        EXPECT_EQ(qv::GraphSurfaceData(cells[i]), store);  // one pixel store, not four
        // Both corners of cell i show band i, stripe 0.
        ExpectColor(cells[i], 0, 0, BandColor(i, 0));
        ExpectColor(cells[i], 249, 24, BandColor(i, 0));
    }
}

TEST_F(Graphs, CountBelowTheGridMakesOnlyThatManyCellsAndMirroringKeepsTheOrder) {
    imgtest::WriteBytes("data/grid.png", BandedPng(40, 20, 10, 10));  // 4 × 2 cells
    int cells[8];
    std::fill(std::begin(cells), std::end(cells), -7);
    // Asking for 5 of 8 cells fills indexes 0–4 in row order: cell i sits at column i % 4 and row
    // i / 4, which with 10-pixel cells are also its stripe and band.
    ASSERT_EQ(LoadDivGraphFromFile("data\\grid.png", 5, 4, 2, 10, 10, cells, 0), 0);
    for (int i = 0; i < 5; ++i) ExpectColor(cells[i], 0, 0, BandColor(i / 4, i % 4));
    // Index 5 keeps the -7 it was filled with, so slots past the count are not written.
    EXPECT_EQ(cells[5], -7);

    int mirrored[8];
    ASSERT_EQ(LoadMirroredDivGraphFromFile("data\\grid.png", 8, 4, 2, 10, 10, mirrored, 0), 0);
    for (int i = 0; i < 8; ++i) {
        // Each handle shows its own cell, mirrored: its left column is the cell's right column.
        ExpectColor(mirrored[i], 0, 0, BandColor(i / 4, i % 4));
        // Each cell is one colour, so matching corners check that mirroring kept every handle on
        // its own cell and in order.
        ExpectColor(mirrored[i], 9, 9, BandColor(i / 4, i % 4));
    }
}

TEST_F(Graphs, FailedDivisionLeavesNothingBehind) {
    imgtest::WriteBytes("data/small.png", BandedPng(20, 20, 10, 10));
    // Blocks counted before the attempt; the failed division must give every block back and leave
    // no live handle.
    const int blocks = GetAllocationCount();
    int cells[6] = {};
    // The third row of cells lies outside the picture.
    EXPECT_EQ(LoadDivGraphFromFile("data\\small.png", 6, 2, 3, 10, 10, cells, 0), -1);
    EXPECT_EQ(GetAllocationCount(), blocks);
    EXPECT_EQ(qv::g_graphHandles.Count(), 0);
    EXPECT_NE(Log().find("グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\r\n"), std::string::npos);
}

TEST_F(Graphs, DivisionUnderAScreenLockFailsInsteadOfPretending) {
    imgtest::WriteBytes("data/small.png", BandedPng(20, 20, 10, 10));
    int pitch = 0;
    void* pixels = nullptr;
    // Screen -2 is locked for direct access; while it is held, both the division and the single
    // load must fail.
    ASSERT_EQ(LockGraph(-2, &pitch, &pixels, nullptr), 0);
    int cells[4] = {};
    EXPECT_EQ(LoadDivGraphFromFile("data\\small.png", 4, 2, 2, 10, 10, cells, 0), -1);
    EXPECT_EQ(LoadGraphFromFile("data\\small.png", 0), -1);
    EXPECT_EQ(UnlockGraph(-2), 0);
    // Neither failure left a handle behind, and once the lock is gone the same division succeeds.
    EXPECT_EQ(qv::g_graphHandles.Count(), 0);
    EXPECT_EQ(LoadDivGraphFromFile("data\\small.png", 4, 2, 2, 10, 10, cells, 0), 0);
}

TEST_F(Graphs, SubGraphStripsShareThePixelsAndOutliveTheirParents) {
    // 320 × 300 in stripes of 80 and bands of 100: the strip at x 80 is stripe 1, and the piece
    // 100 rows down in it is band 1 of that stripe.
    imgtest::WriteBytes("data/jita.png", BandedPng(320, 300, 80, 100));
    const int picture = LoadGraphFromFile("data\\jita.png", 0);
    ASSERT_NE(picture, -1);
    const int strip = CreateSubGraph(80, 0, 80, 300, picture);
    ASSERT_NE(strip, -1);
    const int piece = CreateSubGraph(0, 100, 80, 100, strip);
    ASSERT_NE(piece, -1);
    // A sub-graphic of a sub-graphic still points at the picture's own store.
    EXPECT_EQ(qv::GraphSurfaceData(piece), qv::GraphSurfaceData(picture));

    // With picture and strip deleted, the piece must still read its pixels, so the store lives as
    // long as any graphic using it.
    EXPECT_EQ(DeleteGraph(picture), 0);
    EXPECT_EQ(DeleteGraph(strip), 0);
    ExpectColor(piece, 0, 0, BandColor(1, 1));
    ExpectColor(piece, 79, 99, BandColor(1, 1));
    const int blocks = GetAllocationCount();
    EXPECT_EQ(DeleteGraph(piece), 0);
    EXPECT_LT(GetAllocationCount(), blocks);  // the last user freed the pixels
}

TEST_F(Graphs, SubGraphRectanglesAreClippedOrRefused) {
    const int parent = CreateBlankGraph(100, 50, 0);
    ASSERT_NE(parent, -1);
    struct Case {
        int x, y, w, h;
        int width, height;  // -1: refused
    };
    // Against a 100 × 50 parent: (90, 0) with width 30 would end at 120 and is cut to 100 − 90 =
    // 10; (0, 40) with height 30 is cut to 50 − 40 = 10. Origins at or past the right or bottom
    // edge, negative origins and sizes of 0 or below are refused.
    const Case cases[] = {
        {90, 0, 30, 10, 10, 10},   // past the right edge: narrower
        {0, 40, 10, 30, 10, 10},   // past the bottom: lower
        {100, 0, 10, 10, -1, -1},  // x equal to the width
        {0, 50, 10, 10, -1, -1},
        {120, 0, 10, 10, -1, -1},  // beyond the right edge
        {-5, 0, 10, 10, -1, -1},   // left of the parent
        {0, -1, 10, 10, -1, -1},
        {0, 0, 0, 10, -1, -1},     // no size
        {0, 0, 10, -3, -1, -1},
    };
    for (const Case& c : cases) {
        const int sub = CreateSubGraph(c.x, c.y, c.w, c.h, parent);
        if (c.width == -1) {
            EXPECT_EQ(sub, -1) << c.x << "," << c.y << " " << c.w << "x" << c.h;
            continue;
        }
        int w = 0, h = 0;
        ASSERT_EQ(GetGraphSize(sub, &w, &h), 0);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
    // An unknown parent handle is refused too.
    EXPECT_EQ(CreateSubGraph(0, 0, 10, 10, 12345), -1);

    // A size whose end does not fit in an int is still clipped to the parent.
    int w = 0, h = 0;
    // 10 + INT_MAX does not fit in an int, yet the size comes out as 100 − 10 = 90 by 50 − 5 = 45.
    ASSERT_EQ(GetGraphSize(CreateSubGraph(10, 5, INT_MAX, INT_MAX, parent), &w, &h), 0);
    EXPECT_EQ(w, 90);
    EXPECT_EQ(h, 45);
}

TEST_F(Graphs, DerivationFailureClosesItsLogLineAndGivesTheSlotBack) {
    const int parent = CreateBlankGraph(16, 16, 0);
    ASSERT_NE(parent, -1);
    // Fill the 2D surface table so that the back end has no record left.
    const int store = qv::GraphSurfaceData(parent);
    std::vector<int> surfaces;
    // Adds 1 × 1 surfaces on the parent's store until the table refuses one, keeping each handle
    // so all can be released afterwards.
    for (int s; (s = qv::AddSurface2D(1, 1, 0, 0, store)) != -1;) surfaces.push_back(s);
    const int live = qv::g_graphHandles.Count();
    // The derivation must fail and give back the handle slot it took, leaving the count where it
    // was.
    EXPECT_EQ(CreateSubGraph(0, 0, 8, 8, parent), -1);
    EXPECT_EQ(qv::g_graphHandles.Count(), live);
    // Released before the checks, so the table is emptied again whether or not the expectations
    // below hold.
    for (int s : surfaces) qv::ReleaseSurface2D(s);
    // One more line after the failure lets the check see that the failure message ends in CR LF
    // and that the next entry follows straight after, as MaskTimeStamps leaves it.
    AddLogText("next\n");
    const std::string log = qvtest::MaskTimeStamps(Log());
    EXPECT_NE(log.find("２Ｄグラフィックの量が許容量を越えました\r\n"), std::string::npos);
    EXPECT_NE(log.find("グラフィックの派生に失敗しました終了します\r\nT:"), std::string::npos);
}

TEST_F(Graphs, EngineEndWhileTheScreenIsLockedLeavesNoGraphicBehind) {
    // Division cells, a sub-graphic of cells[3] and a blank graphic are all alive when the engine
    // ends under a screen lock; none may remain.
    imgtest::WriteBytes("data/grid.png", BandedPng(40, 20, 10, 10));
    int cells[8];
    ASSERT_EQ(LoadDivGraphFromFile("data\\grid.png", 8, 4, 2, 10, 10, cells, 0), 0);
    ASSERT_NE(CreateSubGraph(2, 2, 4, 4, cells[3]), -1);
    ASSERT_NE(CreateBlankGraph(8, 8, 0), -1);
    int pitch = 0;
    void* pixels = nullptr;
    ASSERT_EQ(LockGraph(-2, &pitch, &pixels, nullptr), 0);
    EndEngine();
    EXPECT_EQ(qv::g_graphHandles.Count(), 0);
    const std::string log = Log();
    EXPECT_EQ(log.find("file:QvGraphics"), std::string::npos);  // nothing left in the allocation dump
    EXPECT_EQ(log.find("file:QvDraw"), std::string::npos);
}

TEST_F(Graphs, BlackIsTheTransparentColourByDefault) {
    // 16 × 16 in one stripe and one band, so the whole picture is one colour.
    imgtest::WriteBytes("data/name.png", BandedPng(16, 16, 16, 16));
    const int graph = LoadGraphFromFile("data\\name.png", 0);
    ASSERT_NE(graph, -1);
    const qv::MemImg* pixels = qv::SurfaceDataImage(qv::GraphSurfaceData(graph));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->body->transparentColor, 0u);

    // 255, 0, 255 packs in 5:6:5 to 31 << 11 | 31 = 0xF81F; graphics loaded after the call take
    // it, which is why the first graphic was checked before.
    SetTransparentColor(255, 0, 255);
    const int magenta = LoadGraphFromFile("data\\name.png", 0);
    EXPECT_EQ(qv::SurfaceDataImage(qv::GraphSurfaceData(magenta))->body->transparentColor, 0xF81Fu);
}

TEST_F(Graphs, AnAlphaCompanionGivesTheGraphicAnAlphaChannel) {
    imgtest::WriteBytes("data/takara1.png", BandedPng(8, 8, 8, 8));
    // Loaded while no takara1_a.png exists, so the graphic gets no alpha channel.
    const int plain = LoadGraphFromFile("data\\takara1.png", 0);
    EXPECT_FALSE(qv::SurfaceDataImage(qv::GraphSurfaceData(plain))->body->useAlpha);
    imgtest::WriteBytes("data/takara1_a.png", BandedPng(8, 8, 8, 8));
    // Same call and name, but now the companion, with _a before the extension, lies beside the
    // picture.
    const int withAlpha = LoadGraphFromFile("data\\takara1.png", 0);
    EXPECT_TRUE(qv::SurfaceDataImage(qv::GraphSurfaceData(withAlpha))->body->useAlpha);
}

TEST_F(Graphs, LocksAreCountedAndMustBeBalanced) {
    const int graph = CreateBlankGraph(32, 32, 0);
    int pitch1 = 0, pitch2 = 0;
    void *first = nullptr, *second = nullptr;
    // Unlocking a graphic that is not locked answers -1.
    EXPECT_EQ(UnlockGraph(graph), -1);  // not locked
    EXPECT_EQ(LockGraph(graph, &pitch1, &first, nullptr), 0);
    // A second lock answers -2 rather than 0 and hands out the same pointer and pitch as the
    // first.
    EXPECT_EQ(LockGraph(graph, &pitch2, &second, nullptr), -2);
    EXPECT_EQ(first, second);
    EXPECT_EQ(pitch1, pitch2);
    EXPECT_EQ(UnlockGraph(graph), 0);
    EXPECT_EQ(UnlockGraph(graph), 0);  // the last unlock releases it
    EXPECT_EQ(UnlockGraph(graph), -1);
    EXPECT_EQ(LockGraph(graph, &pitch1, &first, nullptr), 0);
    UnlockGraph(graph);
    // A handle that names no graphic cannot be locked.
    EXPECT_EQ(LockGraph(99, &pitch1, &first, nullptr), -1);
}

TEST_F(Graphs, LockingACellHandsOutThatCellsOwnCorner) {
    imgtest::WriteBytes("data/pair.png", BandedPng(20, 10, 10, 10));  // two cells side by side
    const struct {
        const char* what;
        bool firstCellHeld;
        int result;
    } cases[] = {{"the store unlocked", false, 0}, {"the store held through the first cell", true, -2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int cells[2] = {-1, -1};
        // Loaded afresh in each run and deleted at its end, so the second run starts from
        // unwritten cells.
        ASSERT_EQ(LoadDivGraphFromFile("data\\pair.png", 2, 2, 1, 10, 10, cells, 0), 0);
        const Rgb before = PixelOf(cells[0], 0, 0);
        int pitch = 0;
        void* held = nullptr;
        if (c.firstCellHeld) {
            ASSERT_EQ(LockGraph(cells[0], &pitch, &held, nullptr), 0);
        }
        void* pixels = nullptr;
        const ColorData* format = nullptr;
        ASSERT_EQ(LockGraph(cells[1], &pitch, &pixels, &format), c.result);
        // White in whatever format the lock reported, written over the first pixel the lock handed
        // out.
        const uint32_t white = qv::PackColor(*format, 255, 255, 255, 255);
        std::memcpy(pixels, &white, format->bytesPerPixel);
        EXPECT_EQ(UnlockGraph(cells[1]), 0);
        if (c.firstCellHeld) {
            EXPECT_EQ(UnlockGraph(cells[0]), 0);
        }

        // Read only after every lock is released, through PixelOf's own lock.
        const Rgb second = PixelOf(cells[1], 0, 0);
        EXPECT_EQ(second.r + second.g + second.b, 3 * 255) << "the write landed in the second cell";
        const Rgb first = PixelOf(cells[0], 0, 0);
        EXPECT_EQ((std::vector<int>{first.r, first.g, first.b}), (std::vector<int>{before.r, before.g, before.b}))
            << "and not in the first";
        DeleteGraph(cells[0]);
        DeleteGraph(cells[1]);
    }
}

TEST_F(Graphs, TheWorkScreenLocksLikeTheOtherScreens) {
    int pitch = 0, again = 0;
    void *work = nullptr, *same = nullptr, *back = nullptr;
    const ColorData* format = nullptr;
    // -3 is the work screen; its format must equal the screen's, and a row must hold at least 640
    // pixels.
    ASSERT_EQ(LockGraph(-3, &pitch, &work, &format), 0);
    ASSERT_NE(work, nullptr);
    ASSERT_NE(format, nullptr);
    EXPECT_TRUE(qv::ColorDataEqual(*format, qv::GetScreenColorData()));
    EXPECT_GE(pitch, 640 * format->bytesPerPixel);
    // A repeated lock answers -2 with the same pointer and pitch, as graphics do.
    EXPECT_EQ(LockGraph(-3, &again, &same, nullptr), -2);
    EXPECT_EQ(same, work);
    EXPECT_EQ(again, pitch);
    EXPECT_TRUE(qv::IsScreenLocked()) << "a screen lock like the others: nothing is made meanwhile";
    // Screen -2 can be locked alongside it and gives a different buffer.
    ASSERT_EQ(LockGraph(-2, &again, &back, nullptr), 0);
    EXPECT_NE(back, work) << "a screen of its own";
    EXPECT_EQ(UnlockGraph(-2), 0);
    EXPECT_EQ(UnlockGraph(-3), 0);
    // -3 was locked twice and needs two unlocks; a third answers -1, as does handle -1, which
    // cannot be locked either.
    EXPECT_EQ(UnlockGraph(-3), 0);
    EXPECT_EQ(UnlockGraph(-3), -1);
    EXPECT_EQ(UnlockGraph(-1), -1);
    EXPECT_EQ(LockGraph(-1, &pitch, &work, nullptr), -1);
    // With every lock released, the engine no longer counts any screen as locked.
    EXPECT_FALSE(qv::IsScreenLocked());
}

// Reset by the test before the decoder is registered; each call of CountingDecoder adds one.
int g_decodes = 0;
int CountingDecoder(const StreamOperations*, void*, BaseImage*) {
    ++g_decodes;
    return -1;  // counts, then lets the built-in decoders do the work
}

TEST_F(Graphs, DeviceLossRestoresEveryGraphicWithOneDecodePerPicture) {
    imgtest::WriteBytes("data/waku1.png", BandedPng(40, 20, 10, 10));
    int cells[8];
    // Eight 10 × 10 cells of one 40 × 20 picture in one store, plus a blank graphic with no file
    // behind it.
    ASSERT_EQ(LoadDivGraphFromFile("data\\waku1.png", 8, 4, 2, 10, 10, cells, 0), 0);
    const int blank = CreateBlankGraph(8, 8, 0);

    // Scribble over the shared pixels, as a lost device leaves them.
    int pitch = 0;
    void* pixels = nullptr;
    ASSERT_EQ(LockGraph(cells[0], &pitch, &pixels, nullptr), 0);
    // cells[0] is the top-left cell, so its pointer is the store's first pixel; 10 rows of a full
    // pitch cover the whole top row of cells, 0–3.
    std::memset(pixels, 0x5A, size_t(pitch) * 10);
    UnlockGraph(cells[0]);

    g_decodes = 0;
    // The decoder sees every decode during the restore and counts it before the built-in decoders
    // take over.
    ASSERT_EQ(AddImageDecoder(CountingDecoder), 0);
    qv::headless::SimulateDeviceLoss();
    // Pumping messages is what carries out the restore after the simulated loss.
    EXPECT_EQ(PumpMessages(), 0);
    // Removed again so later loads are not seen by it.
    RemoveImageDecoder(CountingDecoder);

    EXPECT_EQ(g_decodes, 1);  // one decode served all eight cells
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(qv::GraphNeedsRestore(cells[i]));
        // Cell i shows band i / 4 and stripe i % 4 again, including cells 0–3, whose pixels were
        // overwritten.
        ExpectColor(cells[i], 0, 0, BandColor(i / 4, i % 4));
    }
    EXPECT_FALSE(qv::GraphNeedsRestore(blank));  // visited, though there is no file to reload
    EXPECT_NE(Log().find("グラフィックを復帰します\r\n"), std::string::npos);
}

TEST_F(Graphs, RestoreLeavesTheCurrentFolderWhereItWas) {
    imgtest::WriteBytes("data/waku2.png", BandedPng(20, 20, 10, 10));
    ASSERT_NE(LoadGraphFromFile("data\\waku2.png", 0), -1);
    // A current folder too long to be remembered in a path buffer.
    std::string deep = dir.path();
    // Folders are added until the path is at least 400 characters; each mkdir must succeed, so
    // every level exists before chdir.
    while (deep.size() < 400) {
        deep += "/folder_with_a_long_name_" + std::to_string(deep.size());
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    ASSERT_EQ(chdir(deep.c_str()), 0);
    qv::headless::SimulateDeviceLoss();
    PumpMessages();
    std::vector<char> now(4096);
    ASSERT_NE(getcwd(now.data(), now.size()), nullptr);
    // The restore ran while the deep folder was current; afterwards getcwd must report exactly
    // that path.
    EXPECT_EQ(std::string(now.data()), deep);
    // Back to the fixture's folder, where the test started.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
}

// The number the callback last received; -1 until a restore calls it.
int g_restoredCount = -1;
void RecordRestore(int live) { g_restoredCount = live; }

TEST_F(Graphs, ARegisteredRestoreCallbackReplacesTheReload) {
    CreateBlankGraph(8, 8, 0);
    CreateBlankGraph(8, 8, 0);
    SetGraphRestoreCallback(RecordRestore);
    qv::headless::SimulateDeviceLoss();
    PumpMessages();
    // Two blank graphics were alive, and that count is what the callback receives.
    EXPECT_EQ(g_restoredCount, 2);
    // The built-in reload's log line is absent, so the callback ran in its place.
    EXPECT_EQ(Log().find("グラフィックを復帰します"), std::string::npos);
}

TEST_F(Graphs, LoadsFromMemoryResourcesAndSoftImages) {
    const Bytes png = BandedPng(12, 6, 6, 3);
    // 12 × 6 in stripes of 6 and bands of 3, so (7, 4) is stripe 1, band 1; no alpha bytes are
    // given.
    const int fromMemory = LoadGraphFromMemory(png.data(), int(png.size()), nullptr, 0, 0);
    ASSERT_NE(fromMemory, -1);
    ExpectColor(fromMemory, 7, 4, BandColor(1, 1));

    EXPECT_EQ(LoadGraphFromResource(77, 0), -1);  // nothing registered
    // Registering the same PNG bytes under 77 makes the load that just failed succeed.
    ASSERT_EQ(RegisterBitmapResource(77, png.data(), int(png.size())), 0);
    const int fromResource = LoadGraphFromResource(77, 0);
    ASSERT_NE(fromResource, -1);
    ExpectColor(fromResource, 0, 0, BandColor(0, 0));

    // A 3 × 2 soft image turned into a graphic keeps its size.
    const int soft = CreateXRGB8SoftImage(3, 2);
    ASSERT_NE(soft, -1);
    int w = 0, h = 0;
    GetGraphSize(CreateGraphFromSoftImage(soft, 0), &w, &h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
}

TEST_F(Graphs, EdgeFillRecoloursTransparentNeighboursWithAlphaZero) {
    // A 3 × 3 picture: black (transparent) around one red pixel.
    imgtest::PngPicture picture;
    // 3 × 3 RGB rows of 9 bytes each; byte 3 of row 1 is the red of pixel (1, 1), and everything
    // else is black.
    picture.width = picture.height = 3;
    for (int y = 0; y < 3; ++y) {
        Bytes row(9, 0);
        if (y == 1) row[3] = 255;
        picture.rows.push_back(row);
    }
    imgtest::WriteBytes("data/dot.png", imgtest::EncodePng(picture));
    // Switched on before the load, so this graphic is built with edge fill.
    SetEdgeFill(1);
    const int graph = LoadGraphFromFile("data\\dot.png", 0);
    ASSERT_NE(graph, -1);
    const qv::MemImg* pixels = qv::SurfaceDataImage(qv::GraphSurfaceData(graph));
    ASSERT_TRUE(pixels->body->useAlpha);
    const ColorData& format = *pixels->body->colorData;
    struct Expect {
        int x, y, red, alpha;
    };
    // The red pixel keeps full alpha; its four side neighbours take its red with alpha 0; the
    // corners (0, 0) and (2, 2) stay black with alpha 0.
    const Expect expected[] = {{1, 1, 255, 255}, {0, 1, 255, 0}, {1, 0, 255, 0}, {2, 1, 255, 0}, {1, 2, 255, 0},
                               {0, 0, 0, 0},     {2, 2, 0, 0}};
    for (const Expect& e : expected) {
        int r = 0, a = 0;
        qv::UnpackColor(format, qv::GetMemImgPixel(pixels, e.x, e.y), &r, nullptr, nullptr, &a);
        // Only the top five bits of red are compared, so a 5-bit red channel still matches: 255 >>
        // 3 = 31.
        EXPECT_EQ(r >> 3, e.red >> 3) << e.x << "," << e.y;
        EXPECT_EQ(a, e.alpha) << e.x << "," << e.y;
    }
}

TEST_F(Graphs, ReloadWritesANewPictureOfTheSameSizeOnly) {
    imgtest::WriteBytes("data/a.png", BandedPng(20, 20, 10, 10));
    // b.png has stripes of 5 instead of 10, so after the reload x 7 is stripe 1, not stripe 0.
    imgtest::WriteBytes("data/b.png", BandedPng(20, 20, 5, 5));
    imgtest::WriteBytes("data/big.png", BandedPng(30, 20, 10, 10));
    const int graph = LoadGraphFromFile("data\\a.png", 0);
    EXPECT_EQ(ReloadGraphFromFile("data\\b.png", graph, 0), graph);
    ExpectColor(graph, 7, 0, BandColor(0, 1));
    // A picture of another size, 30 × 20, is refused, and so is a file that does not exist.
    EXPECT_EQ(ReloadGraphFromFile("data\\big.png", graph, 0), -1);
    EXPECT_EQ(ReloadGraphFromFile("data\\none.png", graph, 0), -1);
    EXPECT_NE(Log().find("右記のグラフィックファイルのリロードに失敗しました：data\\none.png\r\n"), std::string::npos);

    int cells[4];
    ASSERT_EQ(LoadDivGraphFromFile("data\\a.png", 4, 2, 2, 10, 10, cells, 0), 0);
    EXPECT_EQ(ReloadDivGraphFromFile("data\\b.png", 4, 2, 2, 10, 10, cells, 0), 0);
    ExpectColor(cells[1], 0, 0, BandColor(0, 2));  // cell (1, 0) now starts at stripe 2 of b.png
}

TEST_F(Graphs, ReloadTakesTheTransparentColourFromThePictureWhenAsked) {
    imgtest::WriteBytes("data/a.png", BandedPng(20, 20, 10, 10));
    const int graph = LoadGraphFromFile("data\\a.png", 0);
    const qv::MemImg* pixels = qv::SurfaceDataImage(qv::GraphSurfaceData(graph));
    EXPECT_EQ(pixels->body->transparentColor, 0u);  // black, the default
    SetTransparentColorFromImage(1);
    // The MemImg pointer taken before the reload is read again after it, so the reload updates
    // that same image; its corner colour, packed with alpha 0, becomes the transparent colour.
    ASSERT_EQ(ReloadGraphFromFile("data\\a.png", graph, 0), graph);
    const Rgb corner = BandColor(0, 0);
    EXPECT_EQ(pixels->body->transparentColor, qv::PackColor(*pixels->body->colorData, corner.r, corner.g, corner.b, 0));
}

TEST_F(Graphs, ReloadRefusesASmallPictureOrCompanionBeforeWritingAnything) {
    // The graphics have alpha channels, so that a companion is used at all.
    imgtest::WriteBytes("data/a.png", BandedPng(20, 20, 10, 10));
    // The _a companion gives both the graphic and the cells an alpha channel, so the reload cases
    // below also load a companion.
    imgtest::WriteBytes("data/a_a.png", BandedPng(20, 20, 10, 10));
    const int graph = LoadGraphFromFile("data\\a.png", 0);
    int cells[4];
    ASSERT_EQ(LoadDivGraphFromFile("data\\a.png", 4, 2, 2, 10, 10, cells, 0), 0);
    ASSERT_TRUE(qv::SurfaceDataImage(qv::GraphSurfaceData(cells[0]))->body->useAlpha);
    // Pictures of other colours whose companions, or they themselves, are too small.
    const Bytes picture = BandedPng(20, 20, 5, 5);
    for (const char* name : {"short", "narrow", "wide"}) imgtest::WriteBytes(std::string("data/") + name + ".png", picture);
    // Companion sizes: short is 20 × 10, narrow 10 × 20 and wide 30 × 20; small.png itself is 20 ×
    // 15.
    imgtest::WriteBytes("data/short_a.png", BandedPng(20, 10, 5, 5));
    imgtest::WriteBytes("data/narrow_a.png", BandedPng(10, 20, 5, 5));
    imgtest::WriteBytes("data/wide_a.png", BandedPng(30, 20, 5, 5));
    imgtest::WriteBytes("data/small.png", BandedPng(20, 15, 5, 5));
    // Made and deleted at once, so its handle is stale when used as the fourth cell.
    const int stale = CreateBlankGraph(4, 4, 0);
    ASSERT_EQ(DeleteGraph(stale), 0);
    const int withStale[4] = {cells[0], cells[1], cells[2], stale};

    const struct {
        const char* what;
        std::function<int()> reload;
    } cases[] = {
        {"graphic, companion shorter", [&] { return ReloadGraphFromFile("data\\short.png", graph, 0); }},
        {"graphic, companion narrower", [&] { return ReloadGraphFromFile("data\\narrow.png", graph, 0); }},
        {"graphic, companion wider", [&] { return ReloadGraphFromFile("data\\wide.png", graph, 0); }},
        {"graphic, picture smaller", [&] { return ReloadGraphFromFile("data\\small.png", graph, 0); }},
        {"cells, companion shorter", [&] { return ReloadDivGraphFromFile("data\\short.png", 4, 2, 2, 10, 10, cells, 0); }},
        {"cells, companion narrower",
         [&] { return ReloadDivGraphFromFile("data\\narrow.png", 4, 2, 2, 10, 10, cells, 0); }},
        {"cells, picture shorter", [&] { return ReloadDivGraphFromFile("data\\small.png", 4, 2, 2, 10, 10, cells, 0); }},
        {"cells, mirrored, companion narrower",
         [&] { return ReloadDivGraphFromFile("data\\narrow.png", 4, 2, 2, 10, 10, cells, 1); }},
        {"cells, one handle stale", [&] { return ReloadDivGraphFromFile("data\\wide.png", 4, 2, 2, 10, 10, withStale, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.reload(), -1);
        // After each refused reload the graphic and every cell still show a.png: (19, 19) is band
        // 1, stripe 1, and cell i is band i / 2, stripe i % 2 in both corners.
        ExpectColor(graph, 19, 19, BandColor(1, 1));
        for (int i = 0; i < 4; ++i) {
            ExpectColor(cells[i], 0, 0, BandColor(i / 2, i % 2));
            ExpectColor(cells[i], 9, 9, BandColor(i / 2, i % 2));
        }
    }
    // Cells need a picture and companion at least as large as their grid.
    EXPECT_EQ(ReloadDivGraphFromFile("data\\wide.png", 4, 2, 2, 10, 10, cells, 0), 0);
    // With wide.png's stripes of 5, cells[3]'s pixel (9, 9) lies at (19, 19) of the picture: band
    // 19 / 5 = 3, stripe 3; a wider companion is accepted here though refused for a single
    // graphic.
    ExpectColor(cells[3], 9, 9, BandColor(3, 3));
}

// Every loading variant divides and mirrors like the file it stands for.
TEST_F(Graphs, LoadingVariantsGiveTheCellsOfTheirFileTwins) {
    const Bytes png = BandedPng(40, 20, 5, 10);  // two stripes in every 10 × 10 cell
    imgtest::WriteBytes("data/grid.png", png);
    const int size = int(png.size());
    // The same bytes become resource 5 and a soft image, so every source holds one picture.
    ASSERT_EQ(RegisterBitmapResource(5, png.data(), size), 0);
    const int soft = LoadSoftImageFromMemory(png.data(), size);
    ASSERT_NE(soft, -1);
    const BaseImage* image = qv::GetSoftImageBase(soft);

    int plain[8], mirrored[8];
    ASSERT_EQ(LoadDivGraphFromFile("data\\grid.png", 8, 4, 2, 10, 10, plain, 0), 0);
    ASSERT_EQ(LoadMirroredDivGraphFromFile("data\\grid.png", 8, 4, 2, 10, 10, mirrored, 0), 0);
    // plain[1] starts at x 10, stripe 10 / 5 = 2; mirrored, its left column is x 19, stripe 3.
    ExpectColor(plain[1], 0, 0, BandColor(0, 2));
    ExpectColor(mirrored[1], 0, 0, BandColor(0, 3));  // its own cell, mirrored
    // Whole-picture twins, plain and mirrored, for the single-graphic variants below.
    const int whole = LoadGraphFromFile("data\\grid.png", 0);
    const int wholeMirrored = LoadMirroredGraphFromFile("data\\grid.png", 0);

    using Divide = std::function<int(int*)>;
    const struct {
        const char* what;
        Divide divide;
        const int* twin;
    } divisions[] = {
        {"memory", [&](int* g) { return LoadDivGraphFromMemory(png.data(), size, nullptr, 0, 8, 4, 2, 10, 10, g, 0); },
         plain},
        {"memory, mirrored",
         [&](int* g) { return LoadMirroredDivGraphFromMemory(png.data(), size, nullptr, 0, 8, 4, 2, 10, 10, g, 0); },
         mirrored},
        {"resource", [&](int* g) { return LoadDivGraphFromResource(5, 8, 4, 2, 10, 10, g, 0); }, plain},
        {"resource, mirrored", [&](int* g) { return LoadMirroredDivGraphFromResource(5, 8, 4, 2, 10, 10, g, 0); },
         mirrored},
        {"soft image", [&](int* g) { return CreateDivGraphFromSoftImage(soft, 8, 4, 2, 10, 10, g, 0); }, plain},
        {"soft image, mirrored", [&](int* g) { return CreateMirroredDivGraphFromSoftImage(soft, 8, 4, 2, 10, 10, g, 0); },
         mirrored},
        {"decoded image", [&](int* g) { return CreateDivGraphFromGraphImage(image, nullptr, 8, 4, 2, 10, 10, g, 1, 0); },
         plain},
        {"decoded image, mirrored",
         [&](int* g) { return CreateDivGraphFromGraphImage(image, nullptr, 8, 4, 2, 10, 10, g, 1, 1); }, mirrored},
    };
    // Each variant fills eight cells that must share one store and match, cell by cell, the
    // file-loaded twins.
    for (const auto& d : divisions) {
        SCOPED_TRACE(d.what);
        int cells[8] = {};
        ASSERT_EQ(d.divide(cells), 0);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(qv::GraphSurfaceData(cells[i]), qv::GraphSurfaceData(cells[0]));
            ExpectSamePixels(cells[i], d.twin[i]);
        }
    }

    const struct {
        const char* what;
        std::function<int()> load;
        int twin;
    } singles[] = {
        {"memory, mirrored", [&] { return LoadMirroredGraphFromMemory(png.data(), size, nullptr, 0, 0); }, wholeMirrored},
        {"resource, mirrored", [&] { return LoadMirroredGraphFromResource(5, 0); }, wholeMirrored},
        {"soft image, mirrored", [&] { return CreateMirroredGraphFromSoftImage(soft, 0); }, wholeMirrored},
        {"soft image", [&] { return CreateGraphFromSoftImage(soft, 0); }, whole},
    };
    // Each single-graphic variant must equal the file-loaded whole picture or its mirrored twin.
    for (const auto& s : singles) {
        SCOPED_TRACE(s.what);
        const int graph = s.load();
        ASSERT_NE(graph, -1);
        ExpectSamePixels(graph, s.twin);
    }
    // Mirroring a soft image leaves the soft image as it was.
    int r = 0, g = 0, b = 0;
    // Pixel (0, 0) of the soft image still has band 0, stripe 0, so the mirrored creations above
    // left it unmirrored.
    ASSERT_EQ(ReadSoftImagePixel(soft, 0, 0, &r, &g, &b, nullptr), 0);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{BandColor(0, 0).r, BandColor(0, 0).g, BandColor(0, 0).b}));
}

TEST_F(Graphs, LoadingVariantsWithAnAlphaImageOrNothingToLoad) {
    const Bytes png = BandedPng(20, 10, 5, 10);
    const int size = int(png.size());
    int cells[4] = {};
    // The same bytes passed as the alpha image give the cells an alpha channel; the mirrored load
    // without one then fills the same array with cells that have none.
    ASSERT_EQ(LoadDivGraphFromMemory(png.data(), size, png.data(), size, 2, 2, 1, 10, 10, cells, 0), 0);
    EXPECT_TRUE(qv::SurfaceDataImage(qv::GraphSurfaceData(cells[0]))->body->useAlpha);
    ASSERT_EQ(LoadMirroredDivGraphFromMemory(png.data(), size, nullptr, 0, 2, 2, 1, 10, 10, cells, 0), 0);
    EXPECT_FALSE(qv::SurfaceDataImage(qv::GraphSurfaceData(cells[0]))->body->useAlpha);

    // Each failure below must leave this handle count as it is.
    const int live = qv::g_graphHandles.Count();
    const BaseImage empty{};
    // The 10-high picture cannot hold a second row of 10-high cells, a count of 0 asks for no
    // cells, and the two bytes BM hold no picture; all must fail.
    const struct {
        const char* what;
        std::function<int()> load;
    } failures[] = {
        {"unregistered resource", [&] { return LoadDivGraphFromResource(404, 2, 2, 1, 10, 10, cells, 0); }},
        {"unregistered resource, mirrored", [&] { return LoadMirroredGraphFromResource(404, 0); }},
        {"stale soft image", [&] { return CreateDivGraphFromSoftImage(12345, 2, 2, 1, 10, 10, cells, 0); }},
        {"stale soft image, mirrored", [&] { return CreateMirroredGraphFromSoftImage(12345, 0); }},
        {"no image", [&] { return CreateDivGraphFromGraphImage(nullptr, nullptr, 2, 2, 1, 10, 10, cells, 1, 0); }},
        {"an image without pixels", [&] { return CreateDivGraphFromGraphImage(&empty, nullptr, 2, 2, 1, 10, 10, cells, 1, 0); }},
        {"no bytes", [&] { return LoadDivGraphFromMemory(png.data(), 0, nullptr, 0, 2, 2, 1, 10, 10, cells, 0); }},
        {"no picture in the bytes", [&] { return LoadMirroredGraphFromMemory("BM", 2, nullptr, 0, 0); }},
        {"a row of cells below the picture",
         [&] { return LoadDivGraphFromMemory(png.data(), size, nullptr, 0, 4, 2, 2, 10, 10, cells, 0); }},
        {"no cells", [&] { return LoadMirroredDivGraphFromMemory(png.data(), size, nullptr, 0, 0, 2, 1, 10, 10, cells, 0); }},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(f.load(), -1);
        EXPECT_EQ(qv::g_graphHandles.Count(), live);
    }
}

// A screen locked for direct access makes nothing: every creator says -1,
// a division fills nothing, and deletion does nothing.
TEST_F(Graphs, EveryCreatorFailsWhileTheScreenIsLocked) {
    const Bytes png = BandedPng(20, 20, 10, 10);
    const int size = int(png.size());
    imgtest::WriteBytes("data/small.png", png);
    ASSERT_EQ(RegisterBitmapResource(3, png.data(), size), 0);
    const int soft = LoadSoftImageFromMemory(png.data(), size);
    const BaseImage* image = qv::GetSoftImageBase(soft);
    const int parent = CreateBlankGraph(20, 20, 0);
    ASSERT_NE(parent, -1);
    int cells[4];

    const struct {
        const char* what;
        std::function<int()> make;
        bool divides;
    } creators[] = {
        {"LoadGraphFromFile", [&] { return LoadGraphFromFile("data\\small.png", 0); }, false},
        {"LoadMirroredGraphFromFile", [&] { return LoadMirroredGraphFromFile("data\\small.png", 0); }, false},
        {"LoadDivGraphFromFile", [&] { return LoadDivGraphFromFile("data\\small.png", 4, 2, 2, 10, 10, cells, 0); }, true},
        {"LoadMirroredDivGraphFromFile",
         [&] { return LoadMirroredDivGraphFromFile("data\\small.png", 4, 2, 2, 10, 10, cells, 0); }, true},
        {"LoadGraphFromMemory", [&] { return LoadGraphFromMemory(png.data(), size, nullptr, 0, 0); }, false},
        {"LoadMirroredGraphFromMemory", [&] { return LoadMirroredGraphFromMemory(png.data(), size, nullptr, 0, 0); }, false},
        {"LoadDivGraphFromMemory",
         [&] { return LoadDivGraphFromMemory(png.data(), size, nullptr, 0, 4, 2, 2, 10, 10, cells, 0); }, true},
        {"LoadMirroredDivGraphFromMemory",
         [&] { return LoadMirroredDivGraphFromMemory(png.data(), size, nullptr, 0, 4, 2, 2, 10, 10, cells, 0); }, true},
        {"LoadGraphFromResource", [&] { return LoadGraphFromResource(3, 0); }, false},
        {"LoadMirroredGraphFromResource", [&] { return LoadMirroredGraphFromResource(3, 0); }, false},
        {"LoadDivGraphFromResource", [&] { return LoadDivGraphFromResource(3, 4, 2, 2, 10, 10, cells, 0); }, true},
        {"LoadMirroredDivGraphFromResource", [&] { return LoadMirroredDivGraphFromResource(3, 4, 2, 2, 10, 10, cells, 0); },
         true},
        {"CreateGraphFromSoftImage", [&] { return CreateGraphFromSoftImage(soft, 0); }, false},
        {"CreateMirroredGraphFromSoftImage", [&] { return CreateMirroredGraphFromSoftImage(soft, 0); }, false},
        {"CreateDivGraphFromSoftImage", [&] { return CreateDivGraphFromSoftImage(soft, 4, 2, 2, 10, 10, cells, 0); }, true},
        {"CreateMirroredDivGraphFromSoftImage",
         [&] { return CreateMirroredDivGraphFromSoftImage(soft, 4, 2, 2, 10, 10, cells, 0); }, true},
        {"CreateDivGraphFromGraphImage",
         [&] { return CreateDivGraphFromGraphImage(image, nullptr, 4, 2, 2, 10, 10, cells, 1, 0); }, true},
        {"CreateSubGraph", [&] { return CreateSubGraph(0, 0, 10, 10, parent); }, false},
        {"CreateBlankGraph", [&] { return CreateBlankGraph(8, 8, 0); }, false},
    };
    // Each of the screens -2, -3 and -4 is locked in turn and every creator tried under it.
    for (int screen : {-2, -3, -4}) {
        int pitch = 0;
        void* pixels = nullptr;
        ASSERT_EQ(LockGraph(screen, &pitch, &pixels, nullptr), 0);
        const int live = qv::g_graphHandles.Count();
        for (const auto& c : creators) {
            SCOPED_TRACE(std::string(c.what) + " under a lock of screen " + std::to_string(screen));
            // Cells are filled with 7 before each call, so a division that writes any slot is
            // caught.
            std::fill(std::begin(cells), std::end(cells), 7);
            EXPECT_EQ(c.make(), -1);
            EXPECT_EQ(qv::g_graphHandles.Count(), live);
            if (c.divides) {
                EXPECT_EQ(std::vector<int>(cells, cells + 4), std::vector<int>(4, 7));
            }
        }
        // Delete and discard both answer 0 under the lock, yet leave the handle count unchanged.
        EXPECT_EQ(DeleteGraph(parent), 0);
        EXPECT_EQ(DiscardGraph(parent, 1), 0);
        EXPECT_EQ(qv::g_graphHandles.Count(), live);
        EXPECT_EQ(UnlockGraph(screen), 0);
    }
    // The parent survived three deletes and three discards made under locks, so it can still be
    // derived from.
    EXPECT_NE(CreateSubGraph(0, 0, 10, 10, parent), -1);
    EXPECT_EQ(DeleteGraph(parent), 0);
}

// A 3-byte pixel is the 16-bit value at its start plus its third byte << 16,
// wherever it is read; the byte after it never counts.
TEST_F(Graphs, AThreeBytePixelReadsTheSameThroughEveryPath) {
    const int soft = CreateRGB8SoftImage(4, 1);  // the last pixel ends the buffer
    ASSERT_NE(soft, -1);
    // Pixels 1 and 3 hold 0xA1B2C3 and the others 0xFFFFFF, so a read that took a fourth byte from
    // the next pixel would see 0xFF; pixel 3 has no next pixel at all.
    for (int x = 0; x < 4; ++x) ASSERT_EQ(WriteSoftImagePixelRaw(soft, x, 0, x == 1 || x == 3 ? 0xA1B2C3 : 0xFFFFFF), 0);
    const BaseImage* image = qv::GetSoftImageBase(soft);
    const int wide = CreateXRGB8SoftImage(4, 1);
    // Copying into an XRGB8 image fills its fourth byte, read back as 0xFF above the colour.
    ASSERT_EQ(BltSoftImage(0, 0, 4, 1, soft, 0, 0, wide), 0);
    const int graph = CreateGraphFromSoftImage(soft, 0);
    ASSERT_NE(graph, -1);
    for (int x : {1, 3}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(ReadSoftImagePixelRaw(soft, x, 0), 0xA1B2C3);
        int r = 0, g = 0, b = 0;
        ASSERT_EQ(ReadSoftImagePixel(soft, x, 0, &r, &g, &b, nullptr), 0);
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0xA1, 0xB2, 0xC3}));
        EXPECT_EQ(GetBaseImagePixel(image, x, 0), 0xA1B2C3u);
        EXPECT_EQ(uint32_t(ReadSoftImagePixelRaw(wide, x, 0)), 0xFFA1B2C3u);  // the unused byte set
        ExpectColor(graph, x, 0, Rgb{0xA1, 0xB2, 0xC3});
    }
}

// An archive member with a name and the bytes it holds.
qvarc::Node Member(const std::string& name, const Bytes& data) {
    qvarc::Node n;
    n.name = name;
    n.data = data;
    return n;
}

// The game's pictures come from data.twa beside an empty data folder.
TEST_F(Graphs, TheGamesCallsWorkOnPicturesFromTheArchive) {
    imgtest::JpegPicture cave;
    cave.width = 64;
    cave.height = 48;
    cave.pixels = imgtest::MakeRgbPicture(64, 48, 3);
    qvarc::Node data;
    // A folder node holding five pictures; the member names mix letter case, and one is not ASCII.
    data.folder = true;
    data.children = {Member("title.png", BandedPng(64, 48, 16, 12)), Member("ber.PNG", BandedPng(250, 100, 250, 25)),
                     Member("jita.png", BandedPng(320, 300, 80, 100)), Member("doukutu.jpg", imgtest::EncodeJpeg(cave)),
                     Member("背景0.PNG", BandedPng(32, 32, 16, 16))};
    Bytes archive;
    std::string error;
    qvarc::WriteOptions options;
    // The archive is written with key string twa, the same key given to the engine below.
    options.keyString = "twa";
    ASSERT_TRUE(qvarc::WriteArchive(data, options, archive, error)) << error;
    imgtest::WriteBytes("data.twa", archive);
    // Archive use, the twa extension and the key are all set before the first load, so the data
    // folder's files are found in data.twa.
    SetArchiveUse(1);
    SetArchiveExtension("twa");
    SetArchiveKeyString("twa");

    const int title = LoadGraphFromFile("data\\title.png", 0);
    ASSERT_NE(title, -1);
    // 64 × 48 in stripes of 16 and bands of 12: (20, 13) is stripe 1, band 1.
    ExpectColor(title, 20, 13, BandColor(1, 1));
    EXPECT_NE(LoadGraphFromFile("data\\doukutu.jpg", 0), -1);
    EXPECT_NE(LoadGraphFromFile("data\\背景0.PNG", 0), -1);

    int bars[4];
    // ber.PNG is asked for with the capitals it was stored with; each of the four 250 × 25 cells
    // is one band.
    ASSERT_EQ(LoadDivGraphFromFile("data\\ber.PNG", 4, 1, 4, 250, 25, bars, 0), 0);
    for (int i = 0; i < 4; ++i) ExpectColor(bars[i], 100, 10, BandColor(i, 0));

    const int jita = LoadGraphFromFile("data\\jita.png", 0);
    for (int s = 0; s < 4; ++s) {
        // Strip s covers x s × 80 to s × 80 + 79, which is stripe s; row 250 lies in band 250 /
        // 100 = 2.
        const int strip = CreateSubGraph(s * 80, 0, 80, 300, jita);
        int w = 0, h = 0;
        ASSERT_EQ(GetGraphSize(strip, &w, &h), 0);
        EXPECT_EQ(w, 80);
        EXPECT_EQ(h, 300);
        ExpectColor(strip, 0, 250, BandColor(2, s));
        EXPECT_EQ(DeleteGraph(strip), 0);
    }
    EXPECT_EQ(DeleteGraph(jita), 0);
}

// Runs without the fixture on a fresh headless engine with no screen, so making the graphic's
// pixels fails and the slot taken for it must be given back.
TEST(GraphsWithoutScreen, BackEndFailureGivesTheSlotBack) {
    qvtest::UseFreshHeadlessEngine();
    BaseImage image{};
    qv::MakeRGB565ColorData(&image.color);
    // A 4 × 4 RGB565 image is allocated so that the failure comes from the back end and not from
    // the image.
    ASSERT_TRUE(qv::AllocateBaseImage(image, 4, 4));
    EXPECT_EQ(qv::CreateGraphFromImage(&image, nullptr, false, false), -1);  // no screen: no pixels
    EXPECT_EQ(qv::g_graphHandles.Count(), 0);
    qv::ReleaseBaseImage(image);
}

}  // namespace
