// The real platform under SDL's dummy video driver: the engine starts, makes
// its window and ends, as it does on a desktop.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "core/test_reset.h"
#include "platform/key_names.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_keys.h"
#include "test_support.h"

namespace {

// A hidden 64 × 48 window under the dummy driver, with the messages of its
// creation taken, so a test sees only what it causes itself.
bool OpenHiddenWindow(qv::WindowService& window) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    qv::WindowDesc desc{};
    desc.title = "t";
    desc.width = 64;
    desc.height = 48;
    desc.hidden = true;
    if (!window.Start() || !window.Create(desc)) return false;
    for (qv::Message m; window.PollMessage(m);) {}
    return true;
}

TEST(SdlPlatform, StartsReadsInputAndEnds) {
    qvtest::TempDir dir;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    qv::InstallPlatform(&qv::SdlPlatform());
    qv::ResetEngineForTests();

    ChangeWindowMode(1);
    SetWindowTitle("Vorlindo");
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_TRUE(qv::GetPlatform().window->Exists());
    EXPECT_EQ(PumpMessages(), 0);

    // A key and a button pushed through SDL reach the engine's tables.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.state = SDL_PRESSED;
    key.key.keysym.scancode = SDL_SCANCODE_Z;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.state = SDL_PRESSED;
    button.button.x = 30;
    button.button.y = 40;
    ASSERT_EQ(SDL_PushEvent(&button), 1);
    EXPECT_EQ(IsKeyDown(0x2C), 1);
    EXPECT_EQ(GetMouseButtons(), 2);
    int x = 0, y = 0;
    GetMouseCursor(&x, &y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(EndEngine(), 0);
    EXPECT_FALSE(qv::GetPlatform().window->Exists());
    EXPECT_EQ(PumpMessages(), -1);

    const std::string log = qvtest::ReadFile("Log.txt");
    EXPECT_NE(log.find("ウインドウの作成に成功しました\r\n"), std::string::npos);
    EXPECT_NE(log.find("ＯＳ  Linux "), std::string::npos);
    EXPECT_NE(log.find("Alloc num:0"), std::string::npos);
    qv::InstallPlatform(nullptr);
}

// SDL tells of monitors and of the window moving between them; only a real
// change of the desktop's mode reaches the engine, which restores every
// graphic for it.
TEST(SdlPlatform, MonitorEventsWithoutAModeChangeAreNoDisplayChange) {
    qv::WindowService& window = *qv::SdlPlatform().window;
    ASSERT_TRUE(OpenHiddenWindow(window));

    SDL_Event display{};
    display.type = SDL_DISPLAYEVENT;
    display.display.event = SDL_DISPLAYEVENT_CONNECTED;
    ASSERT_EQ(SDL_PushEvent(&display), 1);
    SDL_Event moved{};
    moved.type = SDL_WINDOWEVENT;
    moved.window.event = SDL_WINDOWEVENT_DISPLAY_CHANGED;
    moved.window.windowID = 0;
    ASSERT_EQ(SDL_PushEvent(&moved), 1);
    window.SetFullScreen(true, 64, 48);
    window.SetFullScreen(false, 64, 48);
    int displayChanges = 0;
    for (qv::Message m; window.PollMessage(m);) displayChanges += m.kind == qv::MessageKind::kDisplayChange;
    EXPECT_EQ(displayChanges, 0);
    window.Destroy();
    window.Stop();
}

// QV_FRAMES and QV_FRAMES_AT work in a real window as in the headless one, so
// a run on a display can be compared with a headless run: the listed finished
// frame is written (drawing on the front screen is no frame), and after the
// last listed frame the window closes as a player would close it.
TEST(SdlPlatform, WritesTheListedFrameAndThenClosesTheWindow) {
    qvtest::TempDir dir;
    setenv("QV_FRAMES", dir.path().c_str(), 1);
    setenv("QV_FRAMES_AT", "2", 1);
    qv::WindowService& window = *qv::SdlPlatform().window;
    ASSERT_TRUE(OpenHiddenWindow(window));

    std::vector<uint16_t> red(64 * 48, 0xF800);
    const qv::ScreenFrame frame{red.data(), 64 * 2, 64, 48, 16};
    auto closes = [&window] {
        bool closed = false;
        for (qv::Message message; window.PollMessage(message);) closed |= message.kind == qv::MessageKind::kClose;
        return closed;
    };
    ASSERT_TRUE(window.PresentFrame(frame, qv::PresentKind::kFrameNoWait));
    ASSERT_TRUE(window.PresentFrame(frame, qv::PresentKind::kWindowUpdate));
    EXPECT_FALSE(closes());
    EXPECT_FALSE(qvtest::FileExists(dir.path() + "/000001.png"));
    EXPECT_FALSE(qvtest::FileExists(dir.path() + "/000002.png"));
    ASSERT_TRUE(window.PresentFrame(frame, qv::PresentKind::kFrameNoWait));
    EXPECT_TRUE(closes());
    EXPECT_TRUE(qvtest::FileExists(dir.path() + "/000002.png"));
    window.Destroy();
    window.Stop();
    unsetenv("QV_FRAMES");
    unsetenv("QV_FRAMES_AT");
}

// A list that is no list of frame numbers stops the start, as headless.
TEST(SdlPlatform, ABadFrameListMakesTheStartFail) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("QV_FRAMES_AT", "2,x", 1);
    EXPECT_FALSE(qv::SdlPlatform().window->Start());
    unsetenv("QV_FRAMES_AT");
    EXPECT_TRUE(qv::SdlPlatform().window->Start());
    qv::SdlPlatform().window->Stop();
}

// Scripts and tools name keys through the shared key-name table: every key
// the real driver reports is in it.
TEST(SdlPlatform, EveryKeyItReportsHasAName) {
    int keys = 0;
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        const int code = qv::KeyCodeFromScancode(static_cast<SDL_Scancode>(scancode));
        if (code == 0) continue;
        ++keys;
        EXPECT_NE(qv::KeyNameFromCode(code), nullptr) << SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    }
    EXPECT_GT(keys, 100);
}

}  // namespace
