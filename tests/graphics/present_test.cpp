// Presentation on the headless platform: what the window is shown, when a
// frame counts, the virtual vertical blank, and frames written as PNG files.
#include <png.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/lifecycle.h"
#include "core/pump.h"
#include "draw_fixture.h"
#include "graphics/graph_handles.h"
#include "image_fixtures.h"
#include "platform/frame_capture.h"
#include "render/present.h"

namespace {

using drawtest::Picture;

// Screen colours with the window colours they must give: 5:6:5 channels
// widen by repeating their top bits, 8:8:8 ones are shown as they are.
struct ShownColor {
    // This is the value written into the screen buffer.
    uint32_t raw;
    // This is the colour the window must show, with alpha 0xFF.
    uint32_t argb;
};
// 5:6:5 widening, traced: 0x8410 has red 16 → 16<<3 | 16>>2 = 0x84, green 32 → 32<<2 | 32>>4 =
// 0x82 and blue 16 → 0x84, so 0xFF848284; 0x0821 has channels 1, 1, 1 and gives 0x08, 0x04, 0x08.
const ShownColor k565Colors[] = {
    {0x0000, 0xFF000000}, {0xFFFF, 0xFFFFFFFF}, {0xF800, 0xFFFF0000}, {0x07E0, 0xFF00FF00},
    {0x001F, 0xFF0000FF}, {0x8410, 0xFF848284}, {0x0821, 0xFF080408},
};
// 8:8:8 values pass through unchanged apart from the opaque alpha.
const ShownColor k888Colors[] = {
    {0x000000, 0xFF000000}, {0xFFFFFF, 0xFFFFFFFF}, {0x123456, 0xFF123456}, {0xFE0180, 0xFFFE0180},
};

class Present : public drawtest::DrawTest {
protected:
    void TearDown() override {
        // The frame-capture variables are cleared before the base teardown so they cannot reach a
        // later test's start.
        unsetenv(qv::kFramesVariable);
        unsetenv(qv::kFramesAtVariable);
        DrawTest::TearDown();
    }

    // A picture of the colours in a pattern no shift or mirror maps onto itself.
    template <size_t N>
    static uint32_t Pattern(const ShownColor (&colors)[N], int x, int y, int salt = 0) {
        // The index mixes x, y and their product. For example, x 1, y 2, salt 0 gives 3 + 10 + 2 =
        // 15, and 15 % 7 = 1, which is 0xFFFF. A salt gives each frame its own picture.
        return colors[size_t(x * 3 + y * 5 + x * y + salt) % N].raw;
    }
    template <size_t N>
    static uint32_t PatternArgb(const ShownColor (&colors)[N], int x, int y, int salt = 0) {
        // The same index picks the expected window colour for a Pattern pixel.
        return colors[size_t(x * 3 + y * 5 + x * y + salt) % N].argb;
    }

    static Picture Shown() {
        Picture out;
        // On failure the check is recorded and the default picture is returned.
        EXPECT_TRUE(qv::headless::LastFrame(out.width, out.height, out.pixels)) << "no frame was shown";
        return out;
    }
};

TEST_F(Present, TheWindowShowsTheBackBufferPixelForPixelInEitherDepth) {
    struct Case {
        int bits;
        const ShownColor* colors;
        size_t count;
    };
    const Case cases[] = {{16, k565Colors, std::size(k565Colors)}, {32, k888Colors, std::size(k888Colors)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // Each depth needs its own engine, since the depth is fixed when the engine starts.
        qvtest::UseFreshHeadlessEngine();
        // The 37 × 23 size means the rows are not a power-of-two width.
        Start(37, 23, c.bits);
        ASSERT_EQ(SetTargetScreen(-2), 0);
        // This is the Pattern index with no salt, kept as a lambda over the case's table.
        const auto at = [&](int x, int y) { return c.colors[size_t(x * 3 + y * 5 + x * y) % c.count]; };
        drawtest::Write(-2, [&](int x, int y) { return at(x, y).raw; });
        ASSERT_EQ(PresentScreen(), 0);

        const Picture shown = Shown();
        ASSERT_EQ(shown.width, 37);
        ASSERT_EQ(shown.height, 23);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) ASSERT_EQ(shown.at(x, y), at(x, y).argb) << x << ", " << y;

        int width = 0, height = 0, bits = 0;
        std::vector<uint8_t> raw;
        // The raw frame holds the screen's own bytes, bits / 8 per pixel, in rows of 37 pixels
        // with no padding.
        ASSERT_TRUE(qv::headless::LastFrameRaw(width, height, bits, raw));
        EXPECT_EQ(bits, c.bits);
        const Picture back = drawtest::Read(-2);
        for (int y = 0; y < 23; ++y) {
            for (int x = 0; x < 37; ++x) {
                // The word starts at zero so that a 16-bit pixel copied into its low two bytes
                // compares as a plain value.
                uint32_t v = 0;
                std::memcpy(&v, raw.data() + (size_t(y) * 37 + size_t(x)) * size_t(bits / 8), size_t(bits / 8));
                ASSERT_EQ(v, back.at(x, y)) << x << ", " << y;
            }
        }
        // The engine is ended so the next case can start a fresh one at the other depth.
        EndEngine();
    }
}

TEST_F(Present, EachPresentCountsOneFrameAndDrawingOnTheBackBufferNone) {
    Start(32, 16);
    ASSERT_EQ(SetTargetScreen(-2), 0);
    const int graph = drawtest::MakeGraph(4, 4, [](int, int) { return 0xF800u; });
    // This count is the baseline: window updates must not grow while the frames are only drawn.
    const int updates = qv::headless::WindowUpdates();
    for (uint64_t frame = 1; frame <= 5; ++frame) {
        ASSERT_EQ(ClearScreen(), 0);
        // The graphic moves one pixel right each frame.
        ASSERT_EQ(DrawGraphAt(int(frame), 2, graph, 0), 0);
        ASSERT_EQ(PresentScreen(), 0);
        EXPECT_EQ(qv::Draw().frameCount, frame);
        EXPECT_EQ(uint64_t(qv::headless::PresentedFrames()), frame);
    }
    EXPECT_EQ(qv::headless::WindowUpdates(), updates) << "the back buffer is shown only by a present";
    // Without the vertical-sync wait a present is still one frame.
    SetVSyncWait(0);
    ASSERT_EQ(PresentScreen(), 0);
    // Without the wait, the frame count still rises to 6.
    EXPECT_EQ(qv::Draw().frameCount, 6u);
    EXPECT_EQ(qv::headless::PresentedFrames(), 6);
}

TEST_F(Present, WithoutAScreenPresentingFails) {
    // Start was not called, so there is no screen, and every present and blank wait returns -1.
    EXPECT_EQ(PresentScreen(), -1);
    EXPECT_EQ(qv::PresentBackBuffer(), -1);
    EXPECT_EQ(qv::WaitVerticalBlank(1), -1);
    EXPECT_EQ(qv::headless::PresentedFrames(), 0);
}

TEST_F(Present, DrawingOnTheFrontScreenReachesTheWindowWithoutAPresent) {
    Start(24, 12);
    SetWindowBackgroundColor(0, 0, 255);
    ASSERT_EQ(SetTargetScreen(-4), 0);
    // Clearing the front screen fills it with the window background colour, opaque blue here.
    ASSERT_EQ(ClearScreen(), 0);
    Picture shown = Shown();
    for (uint32_t pixel : shown.pixels) ASSERT_EQ(pixel, 0xFF0000FFu);

    const int graph = drawtest::MakeGraph(3, 2, [](int x, int) { return x == 1 ? 0x07E0u : 0xF800u; });
    ASSERT_EQ(DrawGraphAt(5, 4, graph, 0), 0);
    shown = Shown();
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 24; ++x) {
            const bool inside = x >= 5 && x < 8 && y >= 4 && y < 6;
            // The graphic covers x 5 to 7 and y 4 to 5. Its middle column, x 6, is green and the
            // rest is red.
            const uint32_t expected = !inside ? 0xFF0000FF : x == 6 ? 0xFF00FF00 : 0xFFFF0000;
            ASSERT_EQ(shown.at(x, y), expected) << x << ", " << y;
        }
    }
    // Drawing on the front screen neither counts a frame nor presents one.
    EXPECT_EQ(qv::headless::PresentedFrames(), 0) << "no frame passed";
    EXPECT_EQ(qv::Draw().frameCount, 0u);
}

// The window shows the last presented frame: drawing on the front screen
// afterwards composes over it, not over an older front picture.
TEST_F(Present, FrontScreenDrawingComposesOverThePresentedFrame) {
    Start(16, 8);
    ASSERT_EQ(SetTargetScreen(-2), 0);
    drawtest::Write(-2, [](int x, int y) { return Pattern(k565Colors, x, y); });
    ASSERT_EQ(PresentScreen(), 0);
    ASSERT_EQ(SetTargetScreen(-4), 0);
    const int graph = drawtest::MakeGraph(2, 2, [](int, int) { return 0xFFFFu; });
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    const Picture shown = Shown();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Only the 2 × 2 white square covers the presented pattern.
            const uint32_t expected = x < 2 && y < 2 ? 0xFFFFFFFF : PatternArgb(k565Colors, x, y);
            ASSERT_EQ(shown.at(x, y), expected) << x << ", " << y;
        }
    }
}

// With the front screen as target a present shows nothing new: one blank passes and the frame counts.
TEST_F(Present, WithTheFrontScreenAsTargetAPresentOnlyWaitsOneBlank) {
    Start(16, 8);
    ASSERT_EQ(SetTargetScreen(-2), 0);
    // The back buffer is filled red but never shown.
    drawtest::Write(-2, [](int, int) { return 0xF800u; });
    ASSERT_EQ(SetTargetScreen(-4), 0);
    ASSERT_EQ(ClearScreen(), 0);
    const uint32_t before = GetMillisecondCount();
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_EQ(qv::Draw().frameCount, 1u);
    EXPECT_EQ(qv::headless::PresentedFrames(), 1);
    const uint32_t waited = GetMillisecondCount() - before;
    // One blank is 1000 / 60 ≈ 16.7 ms, so 16 or 17 ms pass depending on where the clock stood.
    EXPECT_TRUE(waited == 16 || waited == 17) << waited;
    for (uint32_t pixel : Shown().pixels) ASSERT_EQ(pixel, 0xFF000000u) << "the back buffer stays unseen";
}

TEST_F(Present, PresentingARectangleShowsOnlyThatPartOfTheBackBuffer) {
    Start(16, 8);
    ASSERT_EQ(SetTargetScreen(-2), 0);
    ASSERT_EQ(ClearScreen(), 0);
    // A first present shows a black frame, so the window starts black.
    ASSERT_EQ(PresentScreen(), 0);
    drawtest::Write(-2, [](int, int) { return 0xF800u; });
    // The rectangle is read as left, top, right, bottom with exclusive right and bottom edges: x 3
    // to 6 and y 2 to 4.
    const qv::PixelRect rect{3, 2, 7, 5};
    ASSERT_EQ(qv::PresentToWindow(&rect), 0);
    const Picture shown = Shown();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
            ASSERT_EQ(shown.at(x, y), inside ? 0xFFFF0000u : 0xFF000000u) << x << ", " << y;
        }
    }
    // The partial present counts as a frame, the second one.
    EXPECT_EQ(qv::Draw().frameCount, 2u);
}

// A window that lost its picture gets the last presented frame again, not
// the frame being drawn, and no frame passes. Only window mode with the back
// buffer as target repaints: in full screen, or drawing on the front screen,
// the window already holds what it shows.
TEST_F(Present, APaintShowsTheLastPresentedFrameAgain) {
    struct Case {
        int windowMode;
        int target;
        bool repaints;
    };
    // Only window mode with the back buffer as target repaints.
    const Case cases[] = {{1, -2, true}, {0, -2, false}, {1, -4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window mode " << c.windowMode << ", target " << c.target);
        qvtest::UseFreshHeadlessEngine();
        ChangeWindowMode(c.windowMode);
        Start(16, 8);
        ASSERT_EQ(SetTargetScreen(-2), 0);
        drawtest::Write(-2, [](int x, int y) { return Pattern(k565Colors, x, y); });
        ASSERT_EQ(PresentScreen(), 0);
        // After the present the back buffer turns blue, so a repaint from the drawing buffer
        // instead of the presented frame would show.
        drawtest::Write(-2, [](int, int) { return 0x001Fu; });
        ASSERT_EQ(SetTargetScreen(c.target), 0);
        const int updates = qv::headless::WindowUpdates();
        qv::headless::PostWindowMessage(qv::MessageKind::kPaint);
        ASSERT_EQ(PumpMessages(), 0);
        // Only a repaint updates the window, and no case presents a frame.
        EXPECT_EQ(qv::headless::WindowUpdates(), updates + (c.repaints ? 1 : 0));
        EXPECT_EQ(qv::headless::PresentedFrames(), 1);
        EXPECT_EQ(qv::Draw().frameCount, 1u);
        const Picture shown = Shown();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) ASSERT_EQ(shown.at(x, y), PatternArgb(k565Colors, x, y)) << x << ", " << y;
        EndEngine();
    }
}

// A small picture file with a colour per pixel, so a shifted or partial
// reload shows.
void WriteStripedPng(const char* path, int width, int height) {
    imgtest::PngPicture picture;
    picture.width = width;
    picture.height = height;
    for (int y = 0; y < height; ++y) {
        imgtest::Bytes row;
        for (int x = 0; x < width; ++x) {
            // Red is 20 + 30x, green is 200 - 40y and blue is 10xy. At most 6 × 4 pixels keeps
            // them within a byte: 170, 80 and 150 at the corners.
            row.push_back(uint8_t(20 + 30 * x));
            row.push_back(uint8_t(200 - 40 * y));
            row.push_back(uint8_t(10 * x * y));
        }
        picture.rows.push_back(row);
    }
    imgtest::WriteBytes(path, imgtest::EncodePng(picture));
}

// These globals are shared with ReloadingRestore and reset by each case before use.
int g_restoreCalls = 0;
int g_restoreLiveGraphs = -1;
int g_restoredGraph = -1;
// The callback counts its calls, records the live-graph count it was given and reloads the file
// into the same handle.
void ReloadingRestore(int liveGraphs) {
    ++g_restoreCalls;
    g_restoreLiveGraphs = liveGraphs;
    ReloadGraphFromFile("lost.png", g_restoredGraph, 0);
}

// Spoils a graphic's pixels, as a lost display leaves them.
void Scribble(int graph) {
    // Scribble writes 0x5A5A + x + y, which differs from the loaded picture at every pixel.
    drawtest::Write(graph, [](int x, int y) { return uint32_t(0x5A5A + x + y); });
}

// The display loses its pixels (a script line of the event script); the pump
// restores the graphics, by the program's callback when it set one, else by
// reloading their files, and the frame drawn next equals the one before.
TEST_F(Present, AfterADeviceLossTheNextFrameShowsTheSamePicture) {
    for (const bool withCallback : {false, true}) {
        SCOPED_TRACE(withCallback ? "program's callback" : "reload from files");
        qvtest::UseFreshHeadlessEngine();
        Start(16, 8);
        WriteStripedPng("lost.png", 6, 4);
        const int graph = LoadGraphFromFile("lost.png", 0);
        ASSERT_NE(graph, -1);
        // This second graphic is made in memory, not from a file, so it counts as live but has no
        // file to reload.
        const int blank = drawtest::MakeGraph(2, 2, [](int, int) { return 0x07E0u; });
        g_restoreCalls = 0;
        g_restoreLiveGraphs = -1;
        g_restoredGraph = graph;
        if (withCallback) {
            ASSERT_EQ(SetGraphRestoreCallback(ReloadingRestore), 0);
        }
        ASSERT_EQ(SetTargetScreen(-2), 0);
        const auto drawFrame = [&] {
            ASSERT_EQ(ClearScreen(), 0);
            ASSERT_EQ(DrawGraphAt(3, 2, graph, 0), 0);
            ASSERT_EQ(DrawGraphAt(12, 5, blank, 0), 0);
            ASSERT_EQ(PresentScreen(), 0);
        };
        drawFrame();
        const Picture before = Shown();

        ASSERT_TRUE(qv::headless::LoadEventScript("1 device lost\n", nullptr));
        // The pixels are spoiled before the pump handles the loss, so only a restore can bring the
        // picture back.
        Scribble(graph);
        ASSERT_EQ(PumpMessages(), 0);
        EXPECT_EQ(g_restoreCalls, withCallback ? 1 : 0);
        if (withCallback) {
            // The two live graphics are the loaded one and blank.
            EXPECT_EQ(g_restoreLiveGraphs, 2);
        } else {
            EXPECT_FALSE(qv::GraphNeedsRestore(graph)) << "the built-in reload visited it";
        }

        drawFrame();
        const Picture after = Shown();
        ASSERT_EQ(after.width, before.width);
        ASSERT_EQ(after.height, before.height);
        EXPECT_EQ(after.pixels, before.pixels);
        // The callback is removed before the engine ends so it cannot run during teardown.
        SetGraphRestoreCallback(nullptr);
        EndEngine();
    }
}

// While the engine is ending, a lost display restores nothing: the graphics
// are about to go, and the program's callback must not run against them.
TEST_F(Present, ADeviceLossWhileTheEngineEndsRestoresNothing) {
    Start(16, 8);
    WriteStripedPng("lost.png", 6, 4);
    const int graph = LoadGraphFromFile("lost.png", 0);
    ASSERT_NE(graph, -1);
    g_restoreCalls = 0;
    g_restoredGraph = graph;
    ASSERT_EQ(SetGraphRestoreCallback(ReloadingRestore), 0);
    Scribble(graph);
    const Picture spoiled = drawtest::Read(graph);

    // The ending flag is set only around the direct call and is cleared again so the normal
    // teardown runs.
    qv::Engine().ending = true;
    qv::WindowProcedure(qv::Message{qv::MessageKind::kDeviceLost, 0});
    qv::Engine().ending = false;

    EXPECT_EQ(g_restoreCalls, 0);
    EXPECT_FALSE(qv::GraphNeedsRestore(graph));
    // The graphic keeps its scribbled pixels, so no reload happened.
    EXPECT_EQ(drawtest::Read(graph).pixels, spoiled.pixels);
    SetGraphRestoreCallback(nullptr);
}

TEST_F(Present, VerticalBlanksComeSixtyTimesASecondOnTheVirtualClock) {
    Start(16, 8);
    struct Case {
        uint32_t now;
        int count;
        uint32_t after;
    };
    // Blanks begin at 10000, 10016, 10033, 10050 (k * 1000 / 60, rounded down).
    const Case cases[] = {
        {10005, 1, 10016}, {10016, 1, 10033}, {10016, 2, 10050}, {10000, 3, 10050},
        {10016, 0, 10016}, {10017, 0, 10033}, {10049, 0, 10050},
    };
    for (const Case& c : cases) {
        qv::headless::SetMilliseconds(c.now);
        EXPECT_EQ(qv::WaitVerticalBlank(c.count), 0) << c.now;
        EXPECT_EQ(GetMillisecondCount(), c.after) << c.now << " count " << c.count;
    }
}

TEST_F(Present, WaitingForBlanksStopsWhenTheProgramIsToEnd) {
    Start(16, 8);
    // A close at time 0 makes the wait return -1 before any of the five blanks pass.
    ASSERT_TRUE(qv::headless::LoadEventScript("0 close\n", nullptr));
    EXPECT_EQ(qv::WaitVerticalBlank(5), -1);
}

// The PNG file's pixels as 0xFFRRGGBB, or an empty picture when it cannot be read.
Picture ReadPng(const std::string& path) {
    Picture out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    // Each pixel is read as bytes blue, green, red, alpha into one 32-bit word.
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(size_t(image.width) * image.height);
    // A row stride of 0 means rows packed at the image width.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return out;
    out.width = int(image.width);
    out.height = int(image.height);
    out.pixels = pixels;
    return out;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // The names are sorted because directory order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Present, QvFramesWritesTheListedFramesAsPngFilesOfWhatWasShown) {
    const std::string folder = dir.path() + "/frames";
    setenv(qv::kFramesVariable, folder.c_str(), 1);
    // Frame 9 is never reached, since only five frames are presented, so no file for it is
    // expected.
    setenv(qv::kFramesAtVariable, "2,4,9", 1);
    Start(19, 7);
    ASSERT_EQ(SetTargetScreen(-2), 0);
    for (int frame = 1; frame <= 5; ++frame) {
        // The salt gives every frame a different picture, so a file holding the wrong frame fails
        // the check.
        drawtest::Write(-2, [&](int x, int y) { return Pattern(k565Colors, x, y, frame); });
        ASSERT_EQ(PresentScreen(), 0);
    }
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"000002.png", "000004.png"}));
    for (int frame : {2, 4}) {
        char name[32];
        std::snprintf(name, sizeof name, "/%06d.png", frame);
        const Picture png = ReadPng(folder + name);
        ASSERT_EQ(png.width, 19) << frame;
        ASSERT_EQ(png.height, 7) << frame;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 19; ++x)
                ASSERT_EQ(png.at(x, y), PatternArgb(k565Colors, x, y, frame)) << frame << ": " << x << ", " << y;
    }
}

TEST_F(Present, QvFramesWithoutAListWritesEveryFrame) {
    const std::string folder = dir.path() + "/all";
    setenv(qv::kFramesVariable, folder.c_str(), 1);
    Start(8, 4);
    ASSERT_EQ(SetTargetScreen(-2), 0);
    for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(PresentScreen(), 0);
    // Frames are numbered from 1 and named with six zero-padded digits.
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"000001.png", "000002.png", "000003.png"}));
}

TEST_F(Present, ABadFrameListMakesTheStartFail) {
    setenv(qv::kFramesVariable, (dir.path() + "/frames").c_str(), 1);
    setenv(qv::kFramesAtVariable, "10,x", 1);
    EXPECT_EQ(InitEngine(), -1);
}

TEST(FrameList, ParsesCommaSeparatedFrameNumbersOnly) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<int> frames;
    };
    const Case cases[] = {
        {"10,20,300", true, {10, 20, 300}}, {"0", true, {0}},  {"7,", true, {7}},
        {"", false, {}},                    {"1,,2", false, {}}, {"-3", false, {}},
        {"5x", false, {}},                  {"a", false, {}},
    };
    for (const Case& c : cases) {
        // The list starts with 99, so an accepted parse must replace its contents rather than add
        // to them.
        std::vector<int> frames{99};
        std::string error;
        EXPECT_EQ(qv::ParseFrameList(c.text, frames, &error), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(frames, c.frames) << c.text;
        else EXPECT_FALSE(error.empty()) << c.text;
    }
}

}  // namespace
