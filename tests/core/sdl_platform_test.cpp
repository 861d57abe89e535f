// The real platform under SDL's dummy video driver: the engine starts, makes
// its window and ends, as it does on a desktop.
#include <gtest/gtest.h>

#include <cstdlib>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

TEST(SdlPlatform, StartsMakesTheWindowAndEnds) {
    qvtest::TempDir dir;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    qv::InstallPlatform(&qv::SdlPlatform());
    qv::ResetEngineForTests();

    ChangeWindowMode(1);
    SetWindowTitle("Vorlindo");
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_TRUE(qv::GetPlatform().window->Exists());
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_EQ(EndEngine(), 0);
    EXPECT_FALSE(qv::GetPlatform().window->Exists());
    EXPECT_EQ(PumpMessages(), -1);

    const std::string log = qvtest::ReadFile("Log.txt");
    EXPECT_NE(log.find("ウインドウの作成に成功しました\r\n"), std::string::npos);
    EXPECT_NE(log.find("ＯＳ  Linux "), std::string::npos);
    EXPECT_NE(log.find("Alloc num:0"), std::string::npos);
    qv::InstallPlatform(nullptr);
}

}  // namespace
