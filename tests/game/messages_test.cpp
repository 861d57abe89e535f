// The message box's history, the prompt and the two waiting loops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_fixture.h"
#include "messages.h"
#include "state.h"

using vorlindo::g_game;

class WaitingLoop : public gametest::GameScene {};

namespace {

// Copies the five history lines from index first; pages sit at multiples of five, so Page(25)
// reads the last slot, which the other tests treat as the visible page.
std::vector<std::string> Page(int first) { return {g_game.history.lines + first, g_game.history.lines + first + 5}; }

}  // namespace

// Seven pages into six slots: the first page (a1..e1) is dropped and page n ends in slot n - 2, so
// page 7 sits at index 25 and page 2 at index 0.
TEST(MessageHistory, SevenPushesKeepPagesTwoToSevenWithTheSeventhVisible) {
    g_game = vorlindo::GameState{};
    for (int page = 1; page <= 7; ++page) {
        const std::string n = std::to_string(page);
        vorlindo::PushMessagePage("a" + n, "b" + n, "c" + n, "d" + n, "e" + n);
    }
    for (int slot = 0; slot < 6; ++slot) {
        const std::string n = std::to_string(slot + 2);
        EXPECT_EQ(Page(slot * 5), (std::vector<std::string>{"a" + n, "b" + n, "c" + n, "d" + n, "e" + n}));
    }
}

TEST(MessageHistory, PushingTheVisibleLinesAgainKeepsTheirText) {
    g_game = vorlindo::GameState{};
    vorlindo::PushMessagePage("one", "two", "three", "four", "five");
    const std::string* lines = g_game.history.lines;
    // The arguments refer to the very slots this push moves up, so the text must survive the
    // shift: afterwards slot 20 and slot 25 both read one..five.
    vorlindo::PushMessagePage(lines[25], lines[26], lines[27], lines[28], lines[29]);
    EXPECT_EQ(Page(25), Page(20));
    EXPECT_EQ(Page(25), (std::vector<std::string>{"one", "two", "three", "four", "five"}));
}

TEST(MessageHistory, ClearingEmptiesOnlyTheVisiblePage) {
    g_game = vorlindo::GameState{};
    vorlindo::PushMessagePage("old", "", "", "", "");
    vorlindo::PushMessagePage("", "", "", "new", "");
    // Line four of the visible page holds "new", so the page counts as not empty.
    EXPECT_FALSE(vorlindo::VisiblePageIsEmpty());
    vorlindo::ClearMessagePage();
    EXPECT_TRUE(vorlindo::VisiblePageIsEmpty());
    EXPECT_EQ(g_game.history.lines[20], "old");
}

TEST(PromptOption, CursorKeysChooseAndRightWinsOverLeft) {
    struct Case {
        bool left, right;
        int before, after;
    };
    // Neither key keeps the option it had (0 stays 0, 1 stays 1), left alone moves to 0, right
    // alone to 1, and both held give 1.
    const Case cases[] = {
        {false, false, 0, 0}, {false, false, 1, 1}, {true, false, 1, 0},
        {false, true, 0, 1},  {true, true, 0, 1},
    };
    for (const Case& c : cases) {
        g_game = vorlindo::GameState{};
        g_game.keyState[vorlindo::kKeyLeft] = c.left;
        g_game.keyState[vorlindo::kKeyRight] = c.right;
        // The streamed flags and starting option name the failing case.
        EXPECT_EQ(vorlindo::SelectPromptOption(c.before), c.after) << c.left << c.right << c.before;
    }
}

// Z held from the start: the counter falls from 100 to the threshold 80 in
// twenty presented frames and the 21st takes the Z.
TEST_F(WaitingLoop, HeldZDismissesABattlePageInItsTwentyFirstFrame) {
    // Z goes down in frame 0 and is never released.
    Script("0 key Z down\n");
    g_game.messageWait = 100;
    EXPECT_TRUE(vorlindo::WaitForAcknowledgement());
    EXPECT_EQ(qv::headless::PresentedFrames(), 20);
    EXPECT_EQ(g_game.messageWait, 80);
}

// Z is released in frame 1, well before the counter reaches 80, so the page must wait for the new
// press in frame 150.
TEST_F(WaitingLoop, ABattlePageWaitsForZEvenAfterTheCounterRunsOut) {
    Script("0 key Z down\n1 key Z up\n150 key Z down\n");
    g_game.messageWait = 100;
    EXPECT_TRUE(vorlindo::WaitForAcknowledgement());
    // Returning on the frame of the new press shows the loop took that press and not the Z held at
    // the start.
    EXPECT_EQ(qv::headless::PresentedFrames(), 150);
}

TEST_F(WaitingLoop, ClosingTheWindowEndsABattlePageWithoutItsZ) {
    // The window closes in frame 5, long before the counter could reach 80.
    Script("5 close\n");
    g_game.messageWait = 100;
    // Without a Z the page reports false, after five presented frames, and the program is marked
    // as ending.
    EXPECT_FALSE(vorlindo::WaitForAcknowledgement());
    EXPECT_EQ(qv::headless::PresentedFrames(), 5);
    EXPECT_TRUE(ProgramEnding());
}

// Holding right moves the green box to the second option in the frame it is
// first drawn; the page shows from the second frame on.
TEST_F(WaitingLoop, EventPromptHighlightsTheOptionTheCursorChose) {
    // Right is held from frame 0 and Z comes in frame 3, so three frames are presented before the
    // answer.
    Script("0 key RIGHT down\n3 key Z down\n");
    vorlindo::EventPage page;
    page.lines[0] = "question";
    page.lines[2] = "  yes  no";
    page.prompt = true;
    const vorlindo::PageAnswer answer = vorlindo::RunEventPage(page);
    EXPECT_TRUE(answer.acknowledged);
    EXPECT_EQ(answer.option, 1);
    // The right key chose option 1 in the first drawn frame, and three frames were presented
    // before the Z of frame 3 was taken.
    EXPECT_EQ(qv::headless::PresentedFrames(), 3);
    EXPECT_EQ(VisiblePage(),
              (std::vector<std::string>{"question", "", "  yes  no", "", ""}));

    int width = 0, height = 0;
    std::vector<uint32_t> frame;
    ASSERT_TRUE(qv::headless::LastFrame(width, height, frame));
    // A pixel counts as green when its red and blue bytes are 0 and its green byte is at least
    // 0xF0.
    const auto green = [&](int x, int y) {
        const uint32_t pixel = frame[y * width + x];
        return (pixel & 0xFF0000) == 0 && (pixel & 0xFF00) >= 0xF000 && (pixel & 0xFF) == 0;
    };
    // Option 1 spans x 105-185 on line 3: rows 393-416.
    EXPECT_TRUE(green(105, 393));
    // The bottom-right pixel of the box: x 184 is the last column before 185 and row 416 the last
    // row.
    EXPECT_TRUE(green(184, 416));
    // The left edge halfway down the line.
    EXPECT_TRUE(green(105, 405));
    // Not green: option 0 is not the chosen one.
    EXPECT_FALSE(green(55, 393));  // option 0's corner
}

TEST_F(WaitingLoop, EventPageTakesAHeldZAtOnce) {
    Script("0 key Z down\n");
    vorlindo::EventPage page;
    page.lines[0] = "note";
    const vorlindo::PageAnswer answer = vorlindo::RunEventPage(page);
    EXPECT_TRUE(answer.acknowledged);
    EXPECT_EQ(answer.option, 0);
    // The Z held from frame 0 is taken before any frame is presented.
    EXPECT_EQ(qv::headless::PresentedFrames(), 0);
    EXPECT_EQ(g_game.history.lines[25], "note");  // pushed once before the Z test

    // Reset the state so the history starts empty again before the second run.
    g_game = vorlindo::GameState{};
    page.zBeforeDrawing = true;
    EXPECT_TRUE(vorlindo::RunEventPage(page).acknowledged);
    EXPECT_TRUE(vorlindo::VisiblePageIsEmpty());  // taken before the page was pushed
}
