// The engine log: whole Log.txt files compared byte for byte under the
// headless platform's virtual clock, which stands still unless a test moves it.
#include "core/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "QvLib.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "engine_fixture.h"
#include "test_support.h"

namespace {

// Concatenates piece count times; a count of zero or less gives an empty string. It builds the
// expected bytes for long inputs.
std::string Repeat(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// Splits on CRLF only and drops the separators, so a lone LF or CR stays inside its line. A
// trailing CRLF adds no empty last element because the loop ends when start reaches the size. For
// example, "0:a\r\nb" gives {"0:a", "b"}.
std::vector<std::string> SplitLines(const std::string& log) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(log.substr(start));
            break;
        }
        lines.push_back(log.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Tests here read dir_/Log.txt and expect stamps to begin at 0 without setting the folder or
// starting the log themselves, so they depend on LoggedTest having done both.
class LogTest : public qvtest::LoggedTest {
protected:

    // Log.txt is the plain name; the dated-file test passes other names.
    std::string LogPath(const std::string& name = "Log.txt") const { return dir_.path() + "/" + name; }
    // Reads the file's raw bytes, so the comparisons below are byte for byte, CRs included.
    std::string LogText(const std::string& name = "Log.txt") const { return qvtest::ReadFile(LogPath(name)); }

};

// ---------------------------------------------------------------------------
// Line layout: a table of write sequences and the exact file they leave.
// ---------------------------------------------------------------------------

struct Step {
    // Each kind matches one case of the switch in WritesExactBytes. kind comes first so that brace
    // initialisation as {kind, text} works, and ms is read only by kAdvance.
    enum Kind { kText, kFormat, kFormatLine, kIndent, kOutdent, kAdvance, kStampOff } kind;
    std::string text;
    uint32_t ms = 0;
};

// The helpers keep the case table short; steps that take no text carry an empty one.
Step Text(const std::string& text) { return {Step::kText, text}; }
Step Format(const std::string& text) { return {Step::kFormat, text}; }          // AddLogFormat("%s", text)
Step FormatLine(const std::string& text) { return {Step::kFormatLine, text}; }  // AddLogFormatLine("%s", text)
Step Indent() { return {Step::kIndent, ""}; }
Step Outdent() { return {Step::kOutdent, ""}; }
// Moves the virtual clock forward by ms; stamps count milliseconds since the log's start.
Step Advance(uint32_t ms) { return {Step::kAdvance, "", ms}; }
Step StampOff() { return {Step::kStampOff, ""}; }

// name becomes the gtest test name through the generator below, so it must be a unique identifier.
// A startMs other than the default makes the test move the clock there and restart the log.
struct LayoutCase {
    const char* name;
    std::vector<Step> steps;
    std::string expected;
    uint32_t startMs = qv::headless::kStartMilliseconds;
};

const std::string kKana = "表示テスト\n";  // CP932 bytes; 表 has the trail byte 0x5C

// Each expected file shows the rules: a stamp "ms:" and one tab per indent level only where a line
// opens, and LF turned into CRLF. Inputs made only of LFs double in length when converted. Format
// keeps 1023 of 2000 bytes, while FormatLine keeps 1022 and still ends with its line feed; a
// double-byte character that would be split at that limit is dropped whole.
std::vector<LayoutCase> LayoutCases() {
    // Only the first line inside a single text gets the prefix: "a\r\nb\n" becomes "0:a\r\nb\r\n",
    // with no stamp before b.
    return {
        {"LineFeedAtLineStartIsAnEmptyStampedLine", {Indent(), Indent(), Text("\n")}, "0:\t\t\r\n"},
        {"CrLfKeptAndLaterLoneLfConverted", {Text("a\r\nb\n")}, "0:a\r\nb\r\n"},
        {"LoneCrLeftAsItIs", {Text("a\rb\n")}, "0:a\rb\r\n"},
        {"TextWithoutLineFeedIsContinuedWithoutPrefix",
         {Indent(), Text("mem alloc  "), Advance(5), Text("\tsize:16\n")},
         "0:\tmem alloc  \tsize:16\r\n"},
        {"EmptyTextWritesPrefixAndLeavesLineOpen", {Indent(), Text(""), Advance(5), Text("x\n")}, "0:\tx\r\n"},
        {"EmptyTextAloneLeavesOnlyThePrefix", {Indent(), Text("")}, "0:\t"},
        {"StampsOffAtIndentZeroGiveExactlyTheTexts",
         {StampOff(), Text("one\n"), Text("two"), Text(" three\n")},
         "one\r\ntwo three\r\n"},
        {"StampsOffKeepTheTabs", {StampOff(), Indent(), Text("a\n")}, "\ta\r\n"},
        {"StampIsMillisecondsSinceStart", {Advance(1534), Indent(), Indent(), Text("msg\n")}, "1534:\t\tmsg\r\n"},
        {"EachLineStampedWhenItOpens", {Text("a\n"), Advance(7), Text("b"), Advance(3), Text("c\n")}, "0:a\r\n7:bc\r\n"},
        {"StampSurvivesClockWrap", {Advance(0x200), Text("x\n")}, "512:x\r\n", 0xFFFFFF00u},
        {"DecreaseAtZeroStaysAtZero", {Outdent(), Outdent(), Indent(), Text("a\n")}, "0:\ta\r\n"},
        {"IndentChangeMidLineAppliesToTheNextLine",
         {Text("a"), Indent(), Text("b\n"), Text("c\n"), Outdent(), Text("d\n")},
         "0:ab\r\n0:\tc\r\n0:d\r\n"},
        {"JapaneseTextKeptByteForByte", {Text(kKana)}, "0:表示テスト\r\n"},
        // The scan copies whatever follows a lead byte, so an LF there is not
        // converted; it is still the last byte, so the line counts as closed.
        {"ByteAfterLeadByteIsNeverConverted", {Text("\x82\n"), Text("b\n")}, "0:\x82\n0:b\r\n"},
        {"LoneLeadByteAtEndLeavesLineOpen", {Text("ab\x82"), Text("c\n")}, "0:ab\x82" "c\r\n"},
        {"LongestStackTextAllLineFeeds", {Text(std::string(255, '\n'))}, "0:" + Repeat("\r\n", 255)},
        {"ShortestHeapTextAllLineFeeds", {Text(std::string(256, '\n'))}, "0:" + Repeat("\r\n", 256)},
        {"Text300BytesWithLineFeeds", {Text(Repeat("abcdefghi\n", 30))}, "0:" + Repeat("abcdefghi\r\n", 30)},
        {"Text1000BytesOfJapaneseLines", {Text(Repeat(kKana, 91))}, "0:" + Repeat("表示テスト\r\n", 91)},
        {"LongTextEndingInLoneLeadByte",
         {Text(std::string(299, '\n') + "\x82"), Text("z\n")},
         "0:" + Repeat("\r\n", 299) + "\x82" "z\r\n"},
        {"FormatAddsNoLineFeed", {Format("a"), Format("b\n")}, "0:ab\r\n"},
        {"FormatTruncatesToItsBuffer", {Format(std::string(2000, 'a'))}, "0:" + std::string(1023, 'a')},
        {"FormatLineAddsLineFeed", {FormatLine("a"), FormatLine("b")}, "0:a\r\n0:b\r\n"},
        {"FormatLineFillingItsBufferExactly", {FormatLine(std::string(1022, 'a'))}, "0:" + std::string(1022, 'a') + "\r\n"},
        {"FormatLineKeepsLineFeedWhenTruncated",
         {FormatLine(std::string(2000, 'a')), Text("b\n")},
         "0:" + std::string(1022, 'a') + "\r\n0:b\r\n"},
        {"FormatLineDropsCharacterSplitByTruncation",
         {FormatLine(std::string(1021, 'a') + "表"), Text("b\n")},
         "0:" + std::string(1021, 'a') + "\r\n0:b\r\n"},
        {"FormatLineKeepsWholeCharacterAtBufferEnd",
         {FormatLine(std::string(1020, 'a') + "表")},
         "0:" + std::string(1020, 'a') + "表\r\n"},
    };
}

// gtest finds this through argument-dependent lookup, so failure messages show the case name
// instead of the struct's bytes, which can run to thousands.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

// Combines the logged fixture with one LayoutCase per instantiated test.
class LogLayoutTest : public LogTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LogLayoutTest, WritesExactBytes) {
    const LayoutCase& c = GetParam();
    // The wrap case starts at 0xFFFFFF00 and advances 0x200. The raw clock then reads 0x100, and
    // 0x100 - 0xFFFFFF00 taken modulo 2^32 is 0x200, so the stamp is 512.
    if (c.startMs != qv::headless::kStartMilliseconds) {
        qv::headless::SetMilliseconds(c.startMs);
        // Restarting empties the file and takes the moved clock as time zero, so the case's first
        // stamp is 0 again.
        qv::StartLog();
    }
    for (const Step& step : c.steps) {
        switch (step.kind) {
            // Text writers return -1 whatever they write, and the setters and indent changes
            // return 0; the expectations pin these fixed values.
            case Step::kText: EXPECT_EQ(AddLogText(step.text.c_str()), -1); break;
            case Step::kFormat: EXPECT_EQ(AddLogFormat("%s", step.text.c_str()), -1); break;
            case Step::kFormatLine: EXPECT_EQ(qv::AddLogFormatLine("%s", step.text.c_str()), -1); break;
            case Step::kIndent: EXPECT_EQ(IncreaseLogIndent(), 0); break;
            case Step::kOutdent: EXPECT_EQ(DecreaseLogIndent(), 0); break;
            case Step::kAdvance: qv::headless::AdvanceMilliseconds(step.ms); break;
            case Step::kStampOff: EXPECT_EQ(SetLogTimeStamp(0), 0); break;
        }
    }
    // The whole file is compared, so a stray prefix, a missing CR or leftover bytes all fail.
    EXPECT_EQ(LogText(), c.expected);
}

// The name generator uses the case name, so each row shows as
// Log/LogLayoutTest.WritesExactBytes/<name>.
INSTANTIATE_TEST_SUITE_P(Log, LogLayoutTest, ::testing::ValuesIn(LayoutCases()),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Writers
// ---------------------------------------------------------------------------

TEST_F(LogTest, FormatWritersFollowPrintfRules) {
    // Format adds no line feed and FormatLine adds one, so these two calls make a single stamped
    // line.
    AddLogFormat("%d:%s ", 12, "ab");
    qv::AddLogFormatLine("n=%03d %.1f %x", 7, 2.5, 255);
    EXPECT_EQ(LogText(), "0:12:ab n=007 2.5 ff\r\n");
}

TEST_F(LogTest, LoneLeadByteDoesNotCarryScanPastTerminator) {
    // What lies after the NUL must never reach the file.
    const char text[] = "ab\x82" "\0" "\nXYZ";
    // The writer must stop at the NUL instead of taking it as the lead byte's partner. The lone
    // lead byte leaves the line open, so the second write adds no prefix, and the file is
    // "0:ab\x82ab\x82".
    AddLogText(text);
    AddLogFormat("%s", text);
    EXPECT_EQ(LogText(), "0:ab\x82" "ab\x82");
}

TEST_F(LogTest, NullTextWritesNothing) {
    // A null text returns -1 like any other text and opens no line, so the next write still gets
    // its "0:" prefix.
    EXPECT_EQ(AddLogText(nullptr), -1);
    AddLogText("a\n");
    EXPECT_EQ(LogText(), "0:a\r\n");
}

TEST_F(LogTest, LongTextBufferComesFromTrackedAllocatorAndIsReturned) {
    // At 1000 bytes this text uses the traced converted buffer of 2001 bytes that the trace size
    // below matches.
    const std::string text = Repeat("abcdefghi\n", 100);  // converted buffer: 2 × 1000 + 1
    int countBefore = GetAllocationCount();
    // The trace size is set only around the call, so that the buffer's allocation and release are
    // the only traced blocks.
    int previousTraceSize = SetMemoryTraceSize(2001);
    AddLogText(text.c_str());
    SetMemoryTraceSize(previousTraceSize);
    // An unchanged count shows the buffer was released before AddLogText returned.
    EXPECT_EQ(GetAllocationCount(), countBefore);

    // The buffer is traced before the text is written and released after it.
    std::vector<std::string> lines = SplitLines(LogText());
    // The 102 lines are the allocation trace, 100 text lines and the release trace.
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines[0].rfind("0:mem alloc  \tsize:2001(", 0), 0u) << lines[0];
    // Only the first line of the text carries the stamp; the later ones, up to lines[100], have
    // none, because the whole buffer is written as one text.
    EXPECT_EQ(lines[1], "0:abcdefghi");
    EXPECT_EQ(lines[100], "abcdefghi");
    EXPECT_EQ(lines[101].rfind("0:mem free  \tsize:2001(", 0), 0u) << lines[101];
}

// ---------------------------------------------------------------------------
// Debugger channel
// ---------------------------------------------------------------------------

TEST_F(LogTest, DebuggerChannelGetsTabsAndTextButNoStamp) {
    // Clears what earlier writes in the fixture left, so only this test's output is compared.
    qv::headless::ClearDebugOutput();
    IncreaseLogIndent();
    AddLogText("a");
    AddLogText("b\n");
    qv::headless::AdvanceMilliseconds(42);
    AddLogText("c\n");
    // The debugger channel gets the indent tab only where a line opens, so "a" and "b\n" share one
    // tab.
    EXPECT_EQ(qv::headless::DebugOutput(), "\tab\r\n\tc\r\n");
    EXPECT_EQ(LogText(), "0:\tab\r\n42:\tc\r\n");
}

TEST_F(LogTest, DebuggerOnlyModeSendsConvertedTextWithoutPrefix) {
    // Removes the fixture's Log.txt, so the checks below can show that a debugger-only start
    // creates no file.
    ASSERT_EQ(std::remove(LogPath().c_str()), 0);
    qv::SetLogToDebuggerOnly(true);
    // StartLog returns 1 in this mode as well.
    EXPECT_EQ(qv::StartLog(), 1);
    EXPECT_FALSE(qvtest::FileExists(LogPath()));

    qv::headless::ClearDebugOutput();
    IncreaseLogIndent();
    AddLogText("x\ny");
    AddLogText("\n");
    // In this mode even the indent tab is left out; only the LF-to-CRLF conversion is applied.
    EXPECT_EQ(qv::headless::DebugOutput(), "x\r\ny\r\n");
    EXPECT_FALSE(qvtest::FileExists(LogPath()));
}

TEST_F(LogTest, UnopenableFileLosesTextEverywhere) {
    // A folder that does not exist makes opening fail, and the text then reaches neither the file
    // nor the debugger.
    qv::SetLogFolder((dir_.path() + "/missing").c_str());
    qv::headless::ClearDebugOutput();
    AddLogText("lost");
    EXPECT_EQ(qv::headless::DebugOutput(), "");

    // The lost text opened no line.
    qv::SetLogFolder(dir_.path().c_str());
    // Had "lost" left a line open, "b" would continue it without a prefix; the "0:" shows no line
    // was opened.
    AddLogText("b\n");
    EXPECT_EQ(LogText(), "0:b\r\n");
}

// ---------------------------------------------------------------------------
// Settings and start-up
// ---------------------------------------------------------------------------

TEST_F(LogTest, SettersReturnZeroAndStartReturnsOne) {
    // These setters return 0 whatever the old value was, unlike the memory setters, which return
    // the previous one.
    EXPECT_EQ(SetLogTimeStamp(1), 0);
    EXPECT_EQ(SetLogFileOutput(1), 0);
    EXPECT_EQ(SetLogFileNameWithDate(0), 0);
    EXPECT_EQ(qv::StartLog(), 1);
}

TEST_F(LogTest, FileOutputOffWritesNothing) {
    qv::headless::ClearDebugOutput();
    AddLogText("a\n");
    // With file output off a write still returns -1, and the debugger gets nothing either: b is
    // missing from both outputs.
    SetLogFileOutput(0);
    EXPECT_EQ(AddLogText("b\n"), -1);
    SetLogFileOutput(1);
    AddLogText("c\n");
    EXPECT_EQ(LogText(), "0:a\r\n0:c\r\n");
    EXPECT_EQ(qv::headless::DebugOutput(), "a\r\nc\r\n");
}

// A start while file output is off keeps the file, the open line and the start time.
TEST_F(LogTest, StartWithFileOutputOffTouchesNothing) {
    AddLogText("kept\n");
    IncreaseLogIndent();
    AddLogText("open");
    qv::headless::AdvanceMilliseconds(20);
    SetLogFileOutput(0);
    EXPECT_EQ(qv::StartLog(), 1);
    SetLogFileOutput(1);
    // " more" continues the open line without a prefix, and x is stamped 20, which shows the start
    // time was not reset.
    AddLogText(" more\n");
    AddLogText("x\n");
    EXPECT_EQ(LogText(), "0:kept\r\n0:\topen more\r\n20:\tx\r\n");
}

// A start while a line is open empties the file and drops that line, and the 30 ms already passed
// no longer count: x is stamped 0 with no tab prefix.
TEST_F(LogTest, StartEmptiesFileAndResetsLineState) {
    IncreaseLogIndent();
    AddLogText("open");
    qv::headless::AdvanceMilliseconds(30);
    EXPECT_EQ(qv::StartLog(), 1);
    EXPECT_EQ(LogText(), "");
    AddLogText("x\n");
    EXPECT_EQ(LogText(), "0:x\r\n");
}

// Both settings survive the two starts, so with stamps still off "a" is written without a prefix.
TEST_F(LogTest, SettingsSurviveStart) {
    SetLogTimeStamp(0);
    SetLogFileOutput(0);
    qv::StartLog();
    SetLogFileOutput(1);
    qv::StartLog();
    AddLogText("a\n");
    EXPECT_EQ(LogText(), "a\r\n");
}

TEST_F(LogTest, TextsBeforeFolderIsSetAreDropped) {
    // After the reset the log has no folder: writes are dropped and a start creates no file.
    qv::ResetLogForTests();
    ASSERT_EQ(std::remove(LogPath().c_str()), 0);
    qv::headless::ClearDebugOutput();
    EXPECT_EQ(AddLogText("early\n"), -1);
    qv::StartLog();  // no folder: nothing to create
    EXPECT_FALSE(qvtest::FileExists(LogPath()));
    EXPECT_EQ(qv::headless::DebugOutput(), "");

    // Setting the folder and then starting brings back normal writing, with the stamp counted from
    // this start.
    qv::SetLogFolder(dir_.path().c_str());
    qv::StartLog();
    AddLogText("late\n");
    EXPECT_EQ(LogText(), "0:late\r\n");
}

// Creating another temporary directory must not move the log: it stays in dir_.
TEST_F(LogTest, LogStaysInFolderAfterDirectoryChange) {
    qvtest::TempDir elsewhere;
    AddLogText("a\n");
    EXPECT_EQ(LogText(), "0:a\r\n");
    EXPECT_FALSE(qvtest::FileExists(elsewhere.path() + "/Log.txt"));
}

// Nests 60-byte directory names until the path passes 600 bytes, and each mkdir must succeed.
TEST_F(LogTest, FolderLongerThan256BytesStillGetsTheLog) {
    std::string folder = dir_.path();
    while (folder.size() < 600) {
        folder += "/" + std::string(60, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    qv::SetLogFolder(folder.c_str());
    // The folder is returned whole, not shortened.
    EXPECT_STREQ(qv::GetLogFolder(), folder.c_str());
    qv::StartLog();
    AddLogText("deep\n");
    EXPECT_EQ(qvtest::ReadFile(folder + "/Log.txt"), "0:deep\r\n");
}

// The headless clock with a local time the test chooses.
class ChosenDateClock final : public qv::ClockService {
public:
    // Everything except LocalTime goes to the headless clock, so stamps stay on the virtual clock.
    uint32_t Milliseconds() override { return base().Milliseconds(); }
    uint64_t CounterFrequency() override { return base().CounterFrequency(); }
    uint64_t CounterTicks() override { return base().CounterTicks(); }
    void Sleep(uint32_t ms) override { base().Sleep(ms); }
    // Returns the date the test last stored.
    void LocalTime(DateTime& out) override { out = date; }
    uint32_t TimerMinPeriod() override { return base().TimerMinPeriod(); }
    // Zero-initialised until the test sets a date.
    DateTime date{};

private:
    // Reads the headless platform's clock on every call, not once.
    static qv::ClockService& base() { return *qv::HeadlessPlatform().clock; }
};

TEST_F(LogTest, DatedNameMakesNewFileAtEachStart) {
    ChosenDateClock clock;
    qv::Platform platform = qv::HeadlessPlatform();
    platform.clock = &clock;
    // Installs the platform whose clock returns the chosen date for local time.
    qv::InstallPlatform(&platform);
    // Dated names are still off here, so this goes to the plain Log.txt.
    AddLogText("before\n");

    // Dated naming takes effect only at the next StartLog. Each such start opens a new file named
    // from the local time with unpadded fields, as the expected names below show.
    EXPECT_EQ(SetLogFileNameWithDate(1), 0);
    clock.date = DateTime{2026, 12, 14, 9, 5, 7};
    qv::StartLog();
    AddLogText("first\n");
    clock.date = DateTime{2026, 12, 14, 9, 5, 8};
    qv::StartLog();
    AddLogText("second\n");
    clock.date = DateTime{2027, 1, 2, 23, 59, 0};
    // This start creates a dated file that stays empty until later writes.
    qv::StartLog();

    EXPECT_EQ(LogText("Log2026_12_14_9_5_7.txt"), "0:first\r\n");
    EXPECT_EQ(LogText("Log2026_12_14_9_5_8.txt"), "0:second\r\n");
    EXPECT_TRUE(qvtest::FileExists(LogPath("Log2027_1_2_23_59_0.txt")));
    // Dated starts leave Log.txt and its earlier line untouched.
    EXPECT_EQ(LogText(), "0:before\r\n");

    // Back to the plain name: that start empties Log.txt again.
    SetLogFileNameWithDate(0);
    AddLogText("dated\n");
    qv::StartLog();
    AddLogText("plain\n");
    EXPECT_EQ(LogText("Log2027_1_2_23_59_0.txt"), "0:dated\r\n");
    EXPECT_EQ(LogText(), "0:plain\r\n");
}

TEST_F(LogTest, StartRecreatesTheFileRatherThanWritingThroughIt) {
    // A stale Log.txt that is a link must not have its target emptied.
    std::string target = dir_.path() + "/other.txt";
    {
        // Fills a separate file with known content, which the link will point at.
        FILE* f = std::fopen(target.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("keep", f);
        std::fclose(f);
    }
    ASSERT_EQ(std::remove(LogPath().c_str()), 0);
    // Replaces the fixture's Log.txt with a symbolic link to that file.
    ASSERT_EQ(symlink(target.c_str(), LogPath().c_str()), 0);
    qv::StartLog();
    AddLogText("a\n");
    // The target keeps its content, and Log.txt ends up a separate file holding only the new line.
    EXPECT_EQ(qvtest::ReadFile(target), "keep");
    EXPECT_EQ(LogText(), "0:a\r\n");
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

TEST_F(LogTest, ConcurrentWritersLeaveOnlyWholeLines) {
    // The checks below expect every one of kThreads × kLines lines to appear exactly once.
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                if (i % 2 == 0) {
                    // Even-numbered lines come from a single call that writes a whole line.
                    qv::AddLogFormatLine("thread %d line %d", t, i);
                } else {
                    // A line built from several texts, as the memory trace writes it.
                    auto lock = qv::LockLog();
                    AddLogFormat("thread %d ", t);
                    AddLogFormat("line %d", i);
                    AddLogText("\n");
                }
            }
        });
    }
    // All writers must finish before the file is read.
    for (std::thread& thread : threads) thread.join();

    std::map<std::string, int> seen;
    // Counting each line in a map finds duplicated, split or foreign lines. All stamps are 0
    // because the virtual clock never moves.
    for (const std::string& line : SplitLines(LogText())) ++seen[line];
    std::map<std::string, int> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i) expected["0:thread " + std::to_string(t) + " line " + std::to_string(i)] = 1;
    // Every line must be present once with the 0 stamp, and nothing else may be in the file.
    EXPECT_EQ(seen, expected);
}

TEST_F(LogTest, LongTextsAndAllocatorTraceFromOtherThreadDoNotDeadlock) {
    // Both sides trace blocks of the long text's converted size, so the
    // allocator writes to the log while the log asks the allocator for memory.
    // Taking the two locks in the wrong order hangs here.
    constexpr int kRounds = 1000;
    // 300 bytes with one LF, so the converted buffer is 2 × 300 + 1 = 601 bytes, the size traced
    // below.
    const std::string text = std::string(299, 'x') + "\n";
    const size_t bufferSize = 2 * text.size() + 1;
    // The previous trace size is kept to restore after the threads finish.
    int previousTraceSize = SetMemoryTraceSize(static_cast<int>(bufferSize));

    // Counts the threads that have arrived, so that neither starts its loop before the other is
    // ready.
    std::atomic<int> ready{0};
    // Each thread adds itself and spins until both have arrived, so their loops overlap.
    auto waitForBoth = [&ready] {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
    };
    std::thread writer([&] {
        waitForBoth();
        // Each round writes one text line, while the allocator thread's traces come in between.
        for (int i = 0; i < kRounds; ++i) AddLogText(text.c_str());
    });
    std::thread allocator([&] {
        waitForBoth();
        // Each round allocates and frees a block of the traced size, so each call writes a trace
        // to the log.
        for (int i = 0; i < kRounds; ++i) FreeMemory(AllocateMemory(bufferSize, "log_test", __LINE__));
    });
    writer.join();
    allocator.join();
    // Restores the trace size only after both threads are done.
    SetMemoryTraceSize(previousTraceSize);

    int textLines = 0;
    for (const std::string& line : SplitLines(LogText())) {
        // Counts only the text lines, since the trace lines from both threads fall between them.
        if (line == "0:" + std::string(299, 'x')) ++textLines;
    }
    // Every text line must come out whole and once.
    EXPECT_EQ(textLines, kRounds);
}

}  // namespace
