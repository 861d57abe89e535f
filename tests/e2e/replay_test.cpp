// The replays of game/replays, played headless as a user plays them: the
// program itself runs each script beside the game's data.twa. A run must end
// by itself with exit code 0 and an empty allocation dump; its frames are
// checked by number: the title and the closing message against golden
// pictures, message boxes and views against golden crops, HP bars by width.
// The whole play also reports its CPU time against the game time it covers.
//
// The golden pictures in tests/e2e/golden are written by this program when
// QV_REGENERATE_GOLDEN=1 is set (look at them before committing):
//   QV_REGENERATE_GOLDEN=1 ctest --test-dir build/release -L e2e
// A headless run is deterministic (virtual clock, fixed seeding), so the
// comparison is exact.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "engine_fixture.h"
#include "golden_picture.h"
#include "platform/headless/headless.h"
#include "scenes.h"
#include "state.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kReplays = QV_REPLAYS_DIR;
const std::string kGolden = QV_GOLDEN_DIR;

// ---------------------------------------------------------------- pictures

using qvtest::Picture;
using qvtest::ReadPicture;
using qvtest::Region;

constexpr Region kWholeFrame{0, 0, 640, 480};
constexpr Region kMessageBox{30, 345, 410, 120};  // the five lines' black box
constexpr Region kView{30, 30, 320, 300};         // where the wall pieces are drawn
constexpr Region kNameStrip{180, 110, 250, 55};   // the name strip of name entry

void ExpectGolden(const Picture& frame, Region region, const std::string& name) {
    qvtest::ExpectGolden(frame, region, kGolden, name);
}

// The HP bar's fill, in pixels: how far from its left end a bar row matches
// the same row of a frame with full HP (the fill ends where the darker back
// shows through). The back and the fill share a frame 3 pixels wide, so an
// empty bar reads as 3.
constexpr int kBarLeft = 380;
constexpr int kBarWidth = 250;
constexpr int kBarFrame = 3;
constexpr int kHpBarRow = 282;

int HpBarWidth(const Picture& frame, const Picture& fullHp) {
    int width = 0;
    while (width < kBarWidth) {
        const unsigned char* a = frame.At(kBarLeft + width, kHpBarRow);
        const unsigned char* b = fullHp.At(kBarLeft + width, kHpBarRow);
        if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) break;
        ++width;
    }
    return width;
}

// ---------------------------------------------------------------- runs

// The user's close comes before engine end; engine end closes the window
// itself after it has ended input.
bool ClosedByThePlayer(const std::string& log) {
    const size_t close = log.find("ウインドウを閉じようとしています");
    const size_t inputEnded = log.find("DirectInput 関連の終了処理");
    return close != std::string::npos && inputEnded != std::string::npos && close < inputEnded;
}

// Milliseconds of the virtual clock from the log's first line to its last.
long LoggedMilliseconds(const std::string& log) {
    long first = -1, last = -1;
    for (size_t at = 0; at < log.size();) {
        const size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        char* stop = nullptr;
        const long ms = std::strtol(line.c_str(), &stop, 10);
        if (stop != line.c_str() && *stop == ':') {
            if (first < 0) first = ms;
            last = ms;
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return first < 0 ? 0 : last - first;
}

struct Replay {
    int exitCode = -1;
    double cpuSeconds = 0;  // user and system time of the program
    std::string log;
    std::string frames;     // the folder of captured frames
};

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the game on a replay in the current folder, beside the game's
// data.twa, as a user would, capturing the listed frames (none: no capture).
Replay Play(const std::string& script, const std::string& framesAt) {
    std::error_code ignored;
    fs::create_symlink(QV_GAME_DATA, "data.twa", ignored);
    Replay replay;
    replay.frames = fs::current_path() / "frames";
    const double cpuBefore = ChildrenCpuSeconds();
    const pid_t child = fork();
    if (child == 0) {
        setenv("QV_PLATFORM", "headless", 1);
        setenv("QV_EVENTS", (kReplays + "/" + script).c_str(), 1);
        if (!framesAt.empty()) {
            setenv("QV_FRAMES", replay.frames.c_str(), 1);
            setenv("QV_FRAMES_AT", framesAt.c_str(), 1);
        }
        execl(QV_VORLINDO, "vorlindo", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) replay.exitCode = WEXITSTATUS(status);
    replay.cpuSeconds = ChildrenCpuSeconds() - cpuBefore;
    replay.log = qvtest::ReadFile("Log.txt");
    return replay;
}

class Replays : public ::testing::Test {
protected:
    // A captured frame; a missing one fails the test and reads as a black frame.
    Picture Frame(int number) const {
        Picture frame;
        char name[32];
        std::snprintf(name, sizeof name, "/%06d.png", number);
        if (ReadPicture(replay.frames + name, frame) && frame.width == 640 && frame.height == 480) return frame;
        ADD_FAILURE() << "frame " << number << " was not captured as a 640 × 480 picture";
        return Picture{640, 480, std::vector<unsigned char>(640 * 480 * 3)};
    }
    bool Captured(int number) const {
        char name[32];
        std::snprintf(name, sizeof name, "/%06d.png", number);
        return fs::exists(replay.frames + name);
    }
    // The run ended by itself, cleanly: the game's own end, not the script's guard close.
    void ExpectCleanEnd() const {
        EXPECT_EQ(replay.exitCode, 0);
        EXPECT_NE(replay.log.find("Alloc num:0"), std::string::npos) << "the allocation dump is not empty";
        EXPECT_FALSE(ClosedByThePlayer(replay.log)) << "the script's guard close ended the run";
    }

    qvtest::TempDir dir;
    Replay replay;
};

// Frames of whole_play.txt (see the script).
constexpr int kTitleLit = 1;          // 妬む lit
constexpr int kFiveClicks = 160;      // name entry: five clicks shown
constexpr int kFieldStart = 250;      // floor 0, (1, 0) facing south, full HP
constexpr int kFirstHit = 830;        // the enemy's hit: HP 82 of 100
constexpr int kKeyPage = 1560;        // the chest's key
constexpr int kSecondHit = 1935;      // the enemy's hit: HP 64 of 100
constexpr int kLevelUp = 2020;        // HP 110 of 110
constexpr int kPastTheDoor = 2100;    // floor 1, (0, 1) facing west
constexpr int kClosing = 2220;        // the closing message; its click ends the program

TEST_F(Replays, WholePlayReachesTheClosingMessageAndEndsAtItsClick) {
    replay = Play("whole_play.txt", "1,160,250,830,1560,1935,2020,2100,2220,2221");
    ExpectCleanEnd();
    EXPECT_FALSE(Captured(kClosing + 1)) << "the frame of the closing click was presented";

    ExpectGolden(Frame(kTitleLit), kWholeFrame, "title_start");
    ExpectGolden(Frame(kFiveClicks), kNameStrip, "name_strip_five_clicks");
    const Picture fullHp = Frame(kFieldStart);
    ExpectGolden(fullHp, kView, "view_floor0_1_0_south");

    const Picture firstHit = Frame(kFirstHit);
    EXPECT_EQ(HpBarWidth(firstHit, fullHp), 205);  // 82 × 250 / 100
    ExpectGolden(firstHit, kMessageBox, "box_enemy_hits_for_18");
    ExpectGolden(Frame(kKeyPage), kMessageBox, "box_key_taken");
    EXPECT_EQ(HpBarWidth(Frame(kSecondHit), fullHp), 160);  // 64 × 250 / 100
    const Picture levelUp = Frame(kLevelUp);
    EXPECT_EQ(HpBarWidth(levelUp, fullHp), 250);             // 110 of 110
    ExpectGolden(levelUp, kMessageBox, "box_level_up");
    ExpectGolden(Frame(kPastTheDoor), kView, "view_floor1_0_1_west");
    ExpectGolden(Frame(kClosing), kWholeFrame, "closing");
}

// Without captures, which cost more than the game itself.
TEST_F(Replays, WholePlayCostsLessThanTwoCpuSecondsPerGameMinute) {
    replay = Play("whole_play.txt", "");
    ExpectCleanEnd();
    // Game time is the virtual clock's; the goal is well under a second of
    // CPU per minute of play, and the bound is generous against loaded machines.
    const double gameMinutes = double(LoggedMilliseconds(replay.log)) / 60000.0;
    ASSERT_GT(gameMinutes, 0.5);
    const double perMinute = replay.cpuSeconds / gameMinutes;
    std::printf("whole play: %.1f s of game time, %.2f s of CPU: %.2f s per game minute\n", gameMinutes * 60,
                replay.cpuSeconds, perMinute);
    RecordProperty("cpu_seconds_per_game_minute", std::to_string(perMinute));
#if QV_CPU_BOUND_CHECKED
    EXPECT_LT(perMinute, 2.0);
#else
    GTEST_SKIP() << "the bound holds for optimised builds without sanitizers";
#endif
}

// Frames of defeat.txt.
constexpr int kHp10 = 860;
constexpr int kHp0 = 925;
constexpr int kDefeatPage = 945;
constexpr int kTitleAgain = 1040;  // 妬まない lit
constexpr int kQuitClick = 1047;

TEST_F(Replays, DefeatLeadsBackToTheTitleWhereQuittingEndsTheProgram) {
    replay = Play("defeat.txt", "250,860,925,945,1040,1047");
    ExpectCleanEnd();
    EXPECT_FALSE(Captured(kQuitClick)) << "the frame of the quitting click was presented";

    const Picture fullHp = Frame(kFieldStart);
    EXPECT_EQ(HpBarWidth(Frame(kHp10), fullHp), 25);  // 10 × 250 / 100
    EXPECT_EQ(HpBarWidth(Frame(kHp0), fullHp), kBarFrame);  // empty: only the shared frame
    ExpectGolden(Frame(kDefeatPage), kMessageBox, "box_defeat");
    ExpectGolden(Frame(kTitleAgain), kWholeFrame, "title_quit");
}

TEST_F(Replays, QuittingFromTheTitleEndsTheProgramAtTheClick) {
    replay = Play("quit_from_title.txt", "20,35,41,70,90,91");
    ExpectCleanEnd();
    EXPECT_FALSE(Captured(91)) << "the frame of the quitting click was presented";
    ExpectGolden(Frame(20), kWholeFrame, "title_start");  // as the whole play's title
    // A click between the bands changes nothing; with neither band lit the
    // frame differs from the lit one.
    const Picture unlit = Frame(35);
    EXPECT_EQ(Frame(41).rgb, unlit.rgb);
    EXPECT_NE(Frame(20).rgb, unlit.rgb);
    ExpectGolden(Frame(70), kWholeFrame, "title_quit");
}

// ---------------------------------------------------------------- closing

// Closing the window ends the game with 0 wherever the play is. The whole
// play is cut short by a close at a frame of each waiting place (closing at
// once, in name entry and in the field: tests/game/game_test.cpp).
struct CloseCase {
    const char* name;
    int frame;               // whole_play.txt's frame where the close comes
    const char* firstLine;   // the message box's first line then
    bool inBattle;
};

const CloseCase kCloseCases[] = {
    {"AtTheTitle", 1, "", false},
    {"OnAnEventPrompt", 300, "自宅だ", false},
    {"InTheBattleCommandMenu", 795, "どうするか？", true},
    {"OnABattlePage", 835, "鉄扇　朧月の攻撃", true},
    {"OnTheKeyPage", 1570, "扉のカギを手に入れた▽", false},
    {"OnTheClosingMessage", 2200, "これ以上進むと引き返せそうに無い", false},  // the page that led there
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class ClosingTheWindow : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ClosingTheWindow, EndsTheGameWithZero) {
    const CloseCase& c = GetParam();
    qvtest::TempDir dir;
    std::error_code ignored;
    fs::create_symlink(QV_GAME_DATA, "data.twa", ignored);
    qvtest::UseFreshHeadlessEngine();
    vorlindo::g_game = vorlindo::GameState{};
    vorlindo::RegisterGameResources();
    const std::string script = qvtest::ReadFile(kReplays + "/whole_play.txt");
    std::string error;
    ASSERT_TRUE(qv::headless::LoadEventScript(script + std::to_string(c.frame) + " close\n", &error)) << error;

    EXPECT_EQ(vorlindo::RunGame(), 0);
    EXPECT_FALSE(qv::IsEngineInitialised());
    // No scene presents after the close; the play loop's own present at its
    // end (its scenes all ended at once) may still count.
    EXPECT_GE(qv::headless::PresentedFrames(), c.frame);
    EXPECT_LE(qv::headless::PresentedFrames(), c.frame + 1);
    const std::string log = qvtest::ReadFile("Log.txt");
    EXPECT_TRUE(ClosedByThePlayer(log));
    EXPECT_NE(log.find("Alloc num:0"), std::string::npos);
    const vorlindo::GameState& game = vorlindo::g_game;
    EXPECT_EQ(game.history.lines[25], c.firstLine);
    EXPECT_EQ(game.overlayPicture != 0 && game.overlayPicture == game.enemy.picture, c.inBattle);
}

INSTANTIATE_TEST_SUITE_P(WholePlay, ClosingTheWindow, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

}  // namespace
