// The on-screen log: how printed bytes become lines (tabs, dropped bytes,
// both wrap rules, two-byte characters), scrolling at the screen's height,
// starting only once the window and screen exist, clearing, its font coming
// back after the fonts were deleted, and its drawing over a presented frame
// with the caller's draw state left alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../font/fake_glyph_source.h"
#include "QvLib.h"
#include "core/screen_log.h"
#include "engine_fixture.h"
#include "golden_picture.h"
#include "render/draw_state.h"

namespace {

using qvtest::Picture;
using qvtest::Region;

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;
constexpr uint32_t kOpaqueBlack = 0xFF000000;

// With the synthetic glyphs every character is 8 pixels wide and 'i' 0; the
// log's font is edged, which adds 2 pixels to each.
class ScreenLog : public qvtest::HeadlessEngineTest {
protected:
    void Start(bool fakeGlyphs = true) {
        if (fakeGlyphs) {
            glyphs.SetGlyph('i', qvtest::FakeGlyphSource::Box(1, 7, 0));
            qvtest::InstallFakeGlyphs(glyphs);
        }
        ASSERT_EQ(InitEngine(), 0);
        ASSERT_EQ(SetTargetScreen(-2), 0);
    }
    // The lines in use, up to the last one that holds anything.
    static std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (int i = 0; i < 80; ++i) lines.push_back(qv::ScreenLogLine(i));
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }
    static Picture Shown() {
        int width = 0, height = 0;
        std::vector<uint32_t> argb;
        EXPECT_TRUE(qv::headless::LastFrame(width, height, argb));
        return qvtest::PictureFromArgb(width, height, argb);
    }
    static std::vector<uint32_t> ShownArgb() {
        int width = 0, height = 0;
        std::vector<uint32_t> argb;
        EXPECT_TRUE(qv::headless::LastFrame(width, height, argb));
        return argb;
    }
    // Whether the top-left box (x, y < size) of the last frame holds the value.
    static bool TopLeftHas(uint32_t value, int size = 16) {
        const std::vector<uint32_t> argb = ShownArgb();
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                if (argb[size_t(y) * 640 + x] == value) return true;
            }
        }
        return false;
    }

    qvtest::FakeGlyphSource glyphs;
};

TEST_F(ScreenLog, PrintedTextIsWalkedIntoLines) {
    Start();
    const std::string i253(253, 'i');
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\tb", {"a    b"}},
        {"why? not?", {"why not"}},
        {"\a\b\v\f\rx", {"x"}},
        {"one\ntwo", {"one", "two"}},
        // 10 pixels each: the 64th character would reach x = 640.
        {std::string(100, 'A'), {std::string(63, 'A'), std::string(37, 'A')}},
        // 2 pixels each: the bytes run out first, after 254.
        {std::string(300, 'i'), {std::string(254, 'i'), std::string(46, 'i')}},
        // A two-byte character is never split across lines.
        {i253 + "あ", {i253, "あ"}},
        {"\tあい", {"    あい"}},
        {"x\x82", {"x"}},
    };
    for (const Case& c : cases) {
        ClearScreenLog();
        EXPECT_EQ(PrintScreenLog("%s", c.text.c_str()), 0);
        EXPECT_EQ(Lines(), c.lines) << c.text;
    }
}

TEST_F(ScreenLog, ThirtyLinesFitAt640x480AndTheThirtyFirstScrollsTheFirstAway) {
    Start();
    for (int i = 0; i < 30; ++i) PrintScreenLog(i == 0 ? "L%d" : "\nL%d", i);
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines.front(), "L0");
    EXPECT_EQ(lines.back(), "L29");

    PrintScreenLog("\nL30");
    lines = Lines();
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines.front(), "L1");
    EXPECT_EQ(lines[28], "L29");
    EXPECT_EQ(lines.back(), "L30");
}

TEST_F(ScreenLog, PrintingBeforeTheWindowAndScreenExistDoesNothing) {
    EXPECT_EQ(PrintScreenLog("early"), -1);
    EXPECT_EQ(GetScreenLogVisible(), 0);
    Start();
    EXPECT_EQ(Lines(), std::vector<std::string>{});
    EXPECT_EQ(PrintScreenLog("late"), 0);
    EXPECT_EQ(GetScreenLogVisible(), 1);
    EXPECT_EQ(Lines(), std::vector<std::string>{"late"});
}

TEST_F(ScreenLog, ClearScreenLogHidesAndEmptiesIt) {
    Start();
    PrintScreenLog("one\ntwo\nthree");
    EXPECT_EQ(ClearScreenLog(), 0);
    EXPECT_EQ(GetScreenLogVisible(), 0);
    EXPECT_EQ(Lines(), std::vector<std::string>{});
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_FALSE(TopLeftHas(kOpaqueWhite));

    PrintScreenLog("again");
    EXPECT_EQ(Lines(), std::vector<std::string>{"again"});
}

TEST_F(ScreenLog, IsDrawnInWhiteWithABlackEdgeWhateverTheDrawStateAndLeavesItAlone) {
    Start();
    DrawRectangle(0, 0, 640, 480, MakeColor(0, 0, 255), 1);
    SetClipArea(100, 100, 200, 200);
    SetBlendingMode(1, 128);
    SetDrawColorScale(10, 20, 30);
    PrintScreenLog("A");
    ASSERT_EQ(PresentScreen(), 0);

    EXPECT_TRUE(TopLeftHas(kOpaqueWhite));
    EXPECT_TRUE(TopLeftHas(kOpaqueBlack));
    const qv::PixelRect area = qv::Draw().area;
    EXPECT_EQ(area.left, 100);
    EXPECT_EQ(area.top, 100);
    EXPECT_EQ(area.right, 200);
    EXPECT_EQ(area.bottom, 200);
    int mode = 0, param = 0, red = 0, green = 0, blue = 0;
    GetBlendingMode(&mode, &param);
    GetDrawColorScale(&red, &green, &blue);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(param, 128);
    EXPECT_EQ(red, 10);
    EXPECT_EQ(green, 20);
    EXPECT_EQ(blue, 30);
}

TEST_F(ScreenLog, IsNotHeldBackByAMaskThatBlocksAllDrawing) {
    Start();
    DrawRectangle(0, 0, 640, 480, MakeColor(0, 0, 255), 1);
    ASSERT_EQ(CreateMaskScreen(), 0);
    ASSERT_EQ(SetUseMaskScreenFlag(1), 0);
    ASSERT_EQ(FillMaskScreen(1), 0);
    PrintScreenLog("A");
    ASSERT_EQ(PresentScreen(), 0);

    EXPECT_TRUE(TopLeftHas(kOpaqueWhite));
    EXPECT_EQ(GetUseMaskScreenFlag(), 1);
    // Drawing by the program is still held back.
    DrawRectangle(0, 0, 640, 480, MakeColor(255, 0, 0), 1);
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_EQ(ShownArgb()[400 * 640 + 600], 0xFF0000FFu);
}

TEST_F(ScreenLog, MakesItsFontAgainAfterTheFontsWereDeleted) {
    Start();
    PrintScreenLog("A");
    ASSERT_EQ(InitFontToHandle(), 0);
    ClearScreen();
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_TRUE(TopLeftHas(kOpaqueWhite));
    EXPECT_EQ(Log().find("フォントハンドル値が異常です"), std::string::npos);
}

TEST_F(ScreenLog, EngineEndEndsItAndALaterUseStartsItEmpty) {
    Start();
    PrintScreenLog("before");
    ASSERT_EQ(EndEngine(), 0);
    EXPECT_EQ(PrintScreenLog("between"), -1);
    Start();
    PrintScreenLog("after");
    EXPECT_EQ(Lines(), std::vector<std::string>{"after"});
}

// The picture is the contract here, drawn with the real glyphs.
TEST_F(ScreenLog, ShowsOverTheFrameInTheWindowAndItsCaptureAndLeavesOtherFramesAlone) {
    Start(false);
    const auto drawScene = [] {
        ClearScreen();
        DrawRectangle(0, 0, 640, 480, MakeColor(40, 60, 90), 1);
        DrawRectangle(8, 4, 300, 40, MakeColor(220, 200, 60), 1);
        DrawRectangle(200, 20, 600, 300, MakeColor(180, 40, 40), 1);
        DrawCircle(320, 360, 90, MakeColor(60, 200, 120), 1);
    };
    drawScene();
    ASSERT_EQ(PresentScreen(), 0);
    const Picture plain = Shown();

    PrintScreenLog("HP %d/%d\tMP %d", 18, 20, 5);
    PrintScreenLog("\n勇者は　宝箱を　開けた");
    PrintScreenLog("\nWhy? %s", "no question marks");
    const std::string frames = dir.path() + "/frames";
    qv::headless::CaptureFrames(frames, {});
    drawScene();
    ASSERT_EQ(PresentScreen(), 0);
    const Picture withLog = Shown();
    qvtest::ExpectGolden(withLog, Region{0, 0, 640, 480}, QV_CORE_GOLDEN_DIR, "screen_log_over_boxes");
    char name[32];
    std::snprintf(name, sizeof name, "/%06d.png", qv::headless::PresentedFrames());
    Picture captured;
    ASSERT_TRUE(qvtest::ReadPicture(frames + name, captured));
    EXPECT_TRUE(captured == withLog);
    // Three lines of 16 pixels: below them the frame is the scene's own.
    EXPECT_FALSE(withLog == plain);
    EXPECT_TRUE(qvtest::Crop(withLog, Region{0, 64, 640, 416}) == qvtest::Crop(plain, Region{0, 64, 640, 416}));

    SetScreenLogVisible(0);
    drawScene();
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_TRUE(Shown() == plain);
}

}  // namespace
