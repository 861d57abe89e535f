// Presentation through SDL under its dummy video driver: the frame reaches
// the window's pixels, scaled to the client area, letterboxed in full screen.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "core/test_reset.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

// The SDL window of the given title (the platform keeps its own handle).
SDL_Window* WindowTitled(const char* title) {
    for (Uint32 id = 1; id < 1000; ++id) {
        SDL_Window* window = SDL_GetWindowFromID(id);
        if (window && std::strcmp(SDL_GetWindowTitle(window), title) == 0) return window;
    }
    return nullptr;
}

// The window's pixel at (x, y) as 0xRRGGBB.
uint32_t WindowPixel(SDL_Window* window, int x, int y) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || x >= surface->w || y >= surface->h) return 0xDEADBEEF;
    uint32_t raw = 0;
    const auto* row = static_cast<const uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch);
    std::memcpy(&raw, row + size_t(x) * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
    Uint8 r = 0, g = 0, b = 0;
    SDL_GetRGB(raw, surface->format, &r, &g, &b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

class SdlPresent : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        qv::InstallPlatform(&qv::SdlPlatform());
        qv::ResetEngineForTests();
    }
    void TearDown() override {
        EndEngine();
        qv::ResetEngineForTests();
        qv::InstallPlatform(nullptr);
    }
    qvtest::TempDir dir_;
};

TEST_F(SdlPresent, TheGamesFrameLoopPresentsWithAndWithoutVerticalSync) {
    ChangeWindowMode(1);
    ASSERT_EQ(SetScreenMode(64, 48, 16, 60), 0);
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_EQ(SetTargetScreen(-2), 0);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(PumpMessages(), 0);
        ASSERT_EQ(ClearScreen(), 0);
        ASSERT_EQ(PresentScreen(), 0);
    }
    SetVSyncWait(0);
    EXPECT_EQ(PresentScreen(), 0);
    ASSERT_EQ(SetTargetScreen(-4), 0);
    EXPECT_EQ(ClearScreen(), 0);
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_EQ(EndEngine(), 0);
}

// A 32 × 16 frame of four coloured quarters.
struct Frame {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(32 * 16);
    Frame() {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) pixels[size_t(y) * 32 + size_t(x)] = Quarter(x / 16, y / 8);
    }
    static uint16_t Quarter(int column, int row) {
        const uint16_t colors[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
        return colors[row * 2 + column];
    }
    static uint32_t QuarterRgb(int column, int row) {
        const uint32_t colors[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        return colors[row * 2 + column];
    }
    qv::ScreenFrame View() const { return qv::ScreenFrame{pixels.data(), 64, 32, 16, 16}; }
};

TEST_F(SdlPresent, AFrameFillsTheClientAreaAndKeepsItsAspectInFullScreen) {
    qv::WindowService& window = *qv::SdlPlatform().window;
    ASSERT_TRUE(window.Start());
    qv::WindowDesc desc{};
    desc.title = "present-test";
    desc.width = 64;
    desc.height = 48;
    ASSERT_TRUE(window.Create(desc));
    SDL_Window* sdl = WindowTitled("present-test");
    ASSERT_NE(sdl, nullptr);
    const Frame frame;

    // Window: stretched to the whole client area, 2 × 3 window pixels a frame pixel.
    ASSERT_TRUE(window.PresentFrame(frame.View(), qv::PresentKind::kFrameNoWait));
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            const uint32_t expected = Frame::QuarterRgb(column, row);
            EXPECT_EQ(WindowPixel(sdl, column * 32, row * 24), expected);
            EXPECT_EQ(WindowPixel(sdl, column * 32 + 31, row * 24 + 23), expected);
        }
    }

    // Full screen on the desktop's mode: the 2:1 frame as wide as the
    // screen, centred between black bars.
    SDL_DisplayMode desktop{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    window.SetFullScreen(true, desktop.w, desktop.h);
    ASSERT_TRUE(window.PresentFrame(frame.View(), qv::PresentKind::kFrame));
    const int height = desktop.w / 2;
    ASSERT_LT(height, desktop.h) << "the dummy desktop is expected to be wider than 2:1 is not";
    const int top = (desktop.h - height) / 2;
    EXPECT_EQ(WindowPixel(sdl, 0, 0), 0u);
    EXPECT_EQ(WindowPixel(sdl, desktop.w - 1, top - 1), 0u);
    EXPECT_EQ(WindowPixel(sdl, 0, top), Frame::QuarterRgb(0, 0));
    EXPECT_EQ(WindowPixel(sdl, desktop.w - 1, top + height - 1), Frame::QuarterRgb(1, 1));
    EXPECT_EQ(WindowPixel(sdl, 0, top + height), 0u);

    // A frame of another size and depth makes a new texture.
    const uint32_t wide[4] = {0x123456, 0x123456, 0x123456, 0x123456};
    ASSERT_TRUE(window.PresentFrame(qv::ScreenFrame{wide, 8, 2, 2, 32}, qv::PresentKind::kFrameNoWait));
    EXPECT_EQ(WindowPixel(sdl, desktop.w / 2, desktop.h / 2), 0x123456u);
    window.Destroy();
    window.Stop();
}

}  // namespace
