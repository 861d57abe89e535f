// The screen mode: what a request before start gives the screen, the pixel
// stores of new graphics and the colour values, and a request after start.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "graphics/color.h"
#include "render/display.h"
#include "core/test_reset.h"

namespace {

struct Shown {
    int width = 0, height = 0;
    int bits = 0;          // of the screen's format, as a lock hands it out
    uint32_t redMask = 0;
};

// The screen (or a graphic) as its pixel lock describes it.
Shown LockedFormat(int graph) {
    Shown out;
    int pitch = 0;
    void* pixels = nullptr;
    const ColorData* format = nullptr;
    EXPECT_EQ(LockGraph(graph, &pitch, &pixels, &format), 0) << graph;
    if (format) {
        out.bits = format->bitDepth;
        out.redMask = format->redMask;
    }
    EXPECT_EQ(UnlockGraph(graph), 0);
    EXPECT_EQ(GetGraphSize(graph, &out.width, &out.height), 0);
    return out;
}

// A fresh graphic's pixel store.
Shown NewStore() {
    const int graph = CreateBlankGraph(4, 4, 0);
    EXPECT_GT(graph, 0);
    const Shown store = LockedFormat(graph);
    EXPECT_EQ(DeleteGraph(graph), 0);
    return store;
}

class ScreenModeTest : public qvtest::HeadlessEngineTest {};

TEST_F(ScreenModeTest, RequestedDepthGivesOneDepthToTheScreenTheStoresAndTheColours) {
    const struct {
        int requested, desktop;
        int width, height;
        int bits;
        uint32_t redMask, white;
    } cases[] = {
        // The software renderer draws 16 or 32 bits: 8 becomes 16.
        {8, 16, 320, 240, 16, 0xF800, 0xFFFF},
        {8, 32, 320, 240, 16, 0xF800, 0xFFFF},
        {16, 16, 640, 480, 16, 0xF800, 0xFFFF},
        {16, 32, 640, 480, 16, 0xF800, 0xFFFF},
        {32, 16, 800, 600, 32, 0xFF0000, 0xFFFFFFFF},
        {32, 32, 800, 600, 32, 0xFF0000, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << " bits on a " << c.desktop << "-bit desktop");
        EndEngine();
        qvtest::UseFreshHeadlessEngine();
        qv::headless::SetDesktop(1920, 1080, c.desktop);
        ASSERT_EQ(SetScreenMode(c.width, c.height, c.requested, 60), 0);
        ASSERT_EQ(InitEngine(), 0);

        for (int screen : {-2, -4}) {
            const Shown shown = LockedFormat(screen);
            EXPECT_EQ(shown.width, c.width);
            EXPECT_EQ(shown.height, c.height);
            EXPECT_EQ(shown.bits, c.bits) << screen;
            EXPECT_EQ(shown.redMask, c.redMask) << screen;
        }
        EXPECT_EQ(qv::GetScreenColorData().bitDepth, c.bits);
        const Shown store = NewStore();
        EXPECT_EQ(store.bits, c.bits);
        EXPECT_EQ(store.redMask, c.redMask);
        EXPECT_EQ(MakeColor(255, 255, 255), c.white);
        int r = -1, g = -1, b = -1;
        EXPECT_EQ(GetColorComponents(c.white, &r, &g, &b), 0);
        EXPECT_EQ(r + g + b, 3 * 255) << "white reads back as white";
    }
}

TEST_F(ScreenModeTest, AChangeAfterStartIsRefusedAndEveryQueryKeepsTheStartedScreen) {
    ASSERT_EQ(SetScreenMode(640, 480, 16, 60), 0);
    ASSERT_EQ(InitEngine(), 0);
    const int kept = CreateBlankGraph(8, 8, 0);
    ASSERT_GT(kept, 0);

    EXPECT_EQ(SetScreenMode(800, 600, 32, -1), -1);
    EXPECT_EQ(SetScreenMode(640, 480, 24, 60), -1);  // refused as invalid, before anything else
    EXPECT_EQ(SetScreenMode(-1, -1, -1, -1), -1);

    int w = 0, h = 0;
    EXPECT_EQ(GetGraphSize(kept, &w, &h), 0) << "a refused change discards nothing";
    for (int screen : {-2, -4}) {
        const Shown shown = LockedFormat(screen);
        EXPECT_EQ(shown.width, 640);
        EXPECT_EQ(shown.height, 480);
        EXPECT_EQ(shown.bits, 16);
    }
    EXPECT_EQ(MakeColor(255, 255, 255), 0xFFFFu);
    EXPECT_EQ(MakeColor(255, 0, 0), 0xF800u);
    EXPECT_EQ(NewStore().bits, 16);

    // Once the engine has ended, a request is recorded for the next start again.
    // Before that start the queries already tell the screen it will make.
    EndEngine();
    EXPECT_EQ(SetScreenMode(800, 600, 32, -1), 0);
    EXPECT_EQ(qv::GetScreenColorData().bitDepth, 32);
    EXPECT_EQ(MakeColor(255, 255, 255), 0xFFFFFFFFu);
    ASSERT_EQ(InitEngine(), 0);
    const Shown shown = LockedFormat(-2);
    EXPECT_EQ(shown.width, 800);
    EXPECT_EQ(shown.bits, 32);
    EXPECT_EQ(MakeColor(255, 255, 255), 0xFFFFFFFFu);
}

TEST_F(ScreenModeTest, RefusedRequestsBeforeStartLeaveTheRecordedModeAlone) {
    ASSERT_EQ(SetScreenMode(320, 240, 32, 60), 0);
    const struct {
        int width, height, bits;
    } refused[] = {{0, 240, 32}, {320, 0, 32}, {320, 240, 24}, {320, 240, 15}, {-5, 240, 32}};
    for (const auto& r : refused) {
        EXPECT_EQ(SetScreenMode(r.width, r.height, r.bits, 60), -1) << r.width << "x" << r.height << "x" << r.bits;
    }
    int w = 0, h = 0;
    EXPECT_EQ(GetGraphSize(-2, &w, &h), 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(SetScreenMode(-1, -1, 16, -1), 0);  // -1 keeps a field

    ASSERT_EQ(InitEngine(), 0);
    const Shown shown = LockedFormat(-2);
    EXPECT_EQ(shown.width, 320);
    EXPECT_EQ(shown.height, 240);
    EXPECT_EQ(shown.bits, 16);
}

}  // namespace
