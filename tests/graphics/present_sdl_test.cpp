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

// The platform's window of the given client size, and its SDL window.
SDL_Window* OpenWindow(qv::WindowService& window, int width, int height) {
    if (!window.Start()) return nullptr;
    qv::WindowDesc desc{};
    desc.title = "present-test";
    desc.width = width;
    desc.height = height;
    if (!window.Create(desc)) return nullptr;
    return WindowTitled("present-test");
}

// Each window pixel shows the frame's quarter it falls in, scaled to the
// client area of the given size.
void ExpectQuartersFill(SDL_Window* sdl, int width, int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(WindowPixel(sdl, x, y), Frame::QuarterRgb(x * 2 / width, y * 2 / height)) << x << ", " << y;
}

TEST_F(SdlPresent, AFrameFillsTheClientAreaAndKeepsItsAspectInFullScreen) {
    qv::WindowService& window = *qv::SdlPlatform().window;
    SDL_Window* sdl = OpenWindow(window, 64, 48);
    ASSERT_NE(sdl, nullptr);
    const Frame frame;

    // Window: stretched to the whole client area, 2 × 3 window pixels a frame pixel.
    ASSERT_TRUE(window.PresentFrame(frame.View(), qv::PresentKind::kFrameNoWait));
    ExpectQuartersFill(sdl, 64, 48);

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

    // A frame of another size and depth is shown as well (a new texture or frame surface).
    const uint32_t wide[4] = {0x123456, 0x123456, 0x123456, 0x123456};
    ASSERT_TRUE(window.PresentFrame(qv::ScreenFrame{wide, 8, 2, 2, 32}, qv::PresentKind::kFrameNoWait));
    EXPECT_EQ(WindowPixel(sdl, desktop.w / 2, desktop.h / 2), 0x123456u);
    window.Destroy();
    window.Stop();
}

// Unscaled, 5:6:5 widens by repeating each channel's top bits: white is
// 0xFFFFFF, not the 0xFFFEFF of SDL's conversion blit.
TEST_F(SdlPresent, AnUnscaledFrameShowsTheScreensColoursExactly) {
    qv::WindowService& window = *qv::SdlPlatform().window;
    SDL_Window* sdl = OpenWindow(window, 32, 16);
    ASSERT_NE(sdl, nullptr);
    ASSERT_TRUE(window.OpenDisplay(true));
    ASSERT_TRUE(window.PresentFrame(Frame().View(), qv::PresentKind::kFrameNoWait));
    ExpectQuartersFill(sdl, 32, 16);
    window.CloseDisplay();
    window.Destroy();
    window.Stop();
}

// The window's pixels are made anew when its size changes; the next frame
// fills the new client area.
TEST_F(SdlPresent, AfterAResizeTheFrameFillsTheNewClientArea) {
    qv::WindowService& window = *qv::SdlPlatform().window;
    SDL_Window* sdl = OpenWindow(window, 32, 16);
    ASSERT_NE(sdl, nullptr);
    ASSERT_TRUE(window.OpenDisplay(true));
    const Frame frame;
    ASSERT_TRUE(window.PresentFrame(frame.View(), qv::PresentKind::kFrameNoWait));
    window.SetClientBounds(0, 0, 96, 64);
    ASSERT_TRUE(window.PresentFrame(frame.View(), qv::PresentKind::kFrameNoWait));
    ExpectQuartersFill(sdl, 96, 64);
    window.CloseDisplay();
    window.Destroy();
    window.Stop();
}

}  // namespace
