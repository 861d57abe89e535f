// Scenes of the game driven on a started headless engine with scripted input.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QvLib.h"
#include "engine_fixture.h"
#include "platform/headless/headless.h"
#include "state.h"
#include "test_support.h"

namespace gametest {

using vorlindo::g_game;

// The engine started as the game starts it, with the game's font and a hero
// as a play begins. The folder holds no pictures, so every picture is -1.
class GameScene : public ::testing::Test {
protected:
    void SetUp() override {
        qvtest::UseFreshHeadlessEngine();
        g_game = vorlindo::GameState{};
        ASSERT_EQ(InitEngine(), 0);
        ASSERT_EQ(SetTargetScreen(-2), 0);
        g_game.font = CreateFontToHandle("ＭＳ Ｐ明朝", 18, 20, 3, -1, -1, 0, -1, -1);
        vorlindo::ResetHeroForPlay();
    }
    void TearDown() override { EndEngine(); }

    static void Script(const std::string& script) {
        std::string error;
        ASSERT_TRUE(qv::headless::LoadEventScript(script, &error)) << error;
    }

    // The visible page of the message box.
    static std::vector<std::string> VisiblePage() {
        return {g_game.history.lines + 25, g_game.history.lines + 30};
    }

    static bool ProgramEnding() { return PumpMessages() != 0; }

    qvtest::TempDir dir;
};

}  // namespace gametest
