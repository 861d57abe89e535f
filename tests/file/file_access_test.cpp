// The file access layer: low-level files in every mode (direct, read thread
// with read-ahead, asynchronous), the operation table, handle slots, the
// current folder and temporary files.
#include "file/file_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "file/low_level_file.h"
#include "file_test_support.h"

namespace {

using filetest::MakeFolder;
using filetest::PatternBytes;
using filetest::Utf8;
using filetest::WriteBytes;

class FileAccessTest : public filetest::FileLayerTest {};

// readAhead and async become the second and fourth arguments of the table's open; the third is
// always 0.
struct Mode {
    const char* name;
    int readAhead;
    int async;
};

// kModes[0], direct, is the reference run that the other modes are compared against.
const Mode kModes[] = {
    {"direct", 0, 0},
    {"read-ahead", 1, 0},
    {"asynchronous", 0, 1},
    {"asynchronous read-ahead", 1, 1},
};

uint32_t OpenInMode(const char* path, const Mode& mode) {
    // Goes through the installed table rather than OpenDataFile, so read-ahead can be chosen; the
    // table test shows that OpenDataFile passes read-ahead 0.
    return qv::FileOps().open(path, mode.readAhead, 0, mode.async);
}

void WaitReady(uint32_t file) {
    while (IsDataFileReady(file) == 0) std::this_thread::yield();
}

qv::LowLevelFile* DiskOf(uint32_t file) {
    qv::DataFileSlot* slot = qv::GetDataFileSlot(file);
    // Null when the handle maps to no slot.
    return slot ? slot->disk : nullptr;
}

// Waits until the read thread has read ahead, so the next read is served
// from its buffer; modes without read-ahead have nothing to wait for.
void SettleReadAhead(uint32_t file, const Mode& mode) {
    if (!mode.readAhead) return;
    // Polls up to 2000 times, 5 ms apart, which is about ten seconds, before the assertion below
    // gives up.
    for (int i = 0; i < 2000 && qv::ReadAheadFillForTests(DiskOf(file)) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A fatal assertion in a helper returns only from the helper, so RunScript goes on with the
    // next step.
    ASSERT_GT(qv::ReadAheadFillForTests(DiskOf(file)), 0u) << "the read thread never read ahead";
}

// ---------------------------------------------------------------------------
// One read-and-seek script, every mode: the same results and bytes.
// ---------------------------------------------------------------------------

struct Step {
    // kSettle uses neither a nor b and produces no Outcome.
    enum Kind { kRead, kSeek, kSettle } kind;
    long long a = 0;  // read: element size; seek: offset
    long long b = 0;  // read: element count; seek: origin
};

Step Read(long long size, long long count) { return {Step::kRead, size, count}; }
// Origins 0, 1 and 2 count from the start, the current position and the end, as the script's
// comments show; 3 is refused.
Step Seek(long long offset, int origin) { return {Step::kSeek, offset, origin}; }
Step Settle() { return {Step::kSettle}; }

struct Outcome {
    long long result;
    long long position;
    int atEnd;
    std::string bytes;
    // The defaulted == compares every field, so modes must agree on the result, the position, the
    // end flag and the bytes.
    bool operator==(const Outcome&) const = default;
};

constexpr size_t kScriptFileSize = 300000;  // crosses the 128 KiB read-ahead size twice

// Twenty-one steps, three of them Settle, give 18 outcomes. Outcome 13 is the refused seek. After
// it, the seek by -1 gives position 30, and Read(100, 1) moves it to 130. Read(10, 100000) then
// returns (300000 - 130) / 10 = 29987 elements.
const Step kScript[] = {
    Read(1000, 1),
    Settle(),
    Read(200000, 1),  // the read-ahead buffer's bytes, then the rest from the file
    Seek(-5000, 1),
    Settle(),
    Read(4096, 3),
    Read(1, 10),
    Seek(static_cast<long long>(qv::kReadAheadSize) - 2, 0),
    Read(4, 1),  // across the buffer's size
    Seek(-2, 2),
    Read(4, 1),  // two bytes left: nothing, and the end flag
    Seek(0, 2),
    Read(1, 1),
    Seek(10, 0),  // clears the end flag
    Read(7, 3),
    Seek(-20, 0),  // before the start: refused, position kept
    Seek(-1, 1),
    Settle(),
    Read(100, 1),
    Read(10, 100000),  // clipped to the whole elements left
    Read(1, 1),
};

std::vector<Outcome> RunScript(const std::string& content, const Mode& mode) {
    std::vector<Outcome> outcomes;
    const uint32_t file = OpenInMode("script.bin", mode);
    EXPECT_NE(file, 0u) << mode.name;
    if (file == 0) return outcomes;
    for (const Step& step : kScript) {
        Outcome o{};
        // Recorded before every step, so a read's bytes can be compared with the content at that
        // position.
        const long long before = GetDataFilePosition(file);
        if (step.kind == Step::kSettle) {
            SettleReadAhead(file, mode);
            continue;
        }
        if (step.kind == Step::kSeek) {
            o.result = SetDataFilePosition(file, step.a, static_cast<int>(step.b));
        } else {
            // Room for every requested element; Read(10, 100000) needs a million bytes.
            std::vector<char> buffer(static_cast<size_t>(step.a * step.b));
            o.result = static_cast<long long>(qv::FileOps().read(buffer.data(), step.a, step.b, file));
            // Waits before the bytes are copied, so asynchronous reads are compared only after
            // they have finished.
            WaitReady(file);
            // Reads return whole elements, so result times element size is the number of valid
            // bytes.
            o.bytes.assign(buffer.data(), static_cast<size_t>(o.result * step.a));
            // Whatever was read is the file's bytes at the position before the read.
            EXPECT_EQ(o.bytes, content.substr(static_cast<size_t>(before), o.bytes.size())) << mode.name;
        }
        o.position = GetDataFilePosition(file);
        o.atEnd = IsDataFileAtEnd(file);
        outcomes.push_back(o);
    }
    EXPECT_EQ(CloseDataFile(file), 0);
    return outcomes;
}

TEST_F(FileAccessTest, ReadSeekScriptGivesTheSameBytesInEveryMode) {
    const std::string content = PatternBytes(kScriptFileSize);
    WriteBytes("script.bin", content);
    // When the open fails, the outcome vector is empty, and the size check stops the test.
    const std::vector<Outcome> direct = RunScript(content, kModes[0]);
    ASSERT_EQ(direct.size(), 18u);
    // Spot checks that the reference run itself follows the rules.
    EXPECT_EQ(direct[1].result, 1);  // 200000 bytes in one element
    EXPECT_EQ(direct[8].result, 0);  // 4 bytes with 2 left
    EXPECT_EQ(direct[8].atEnd, -1);
    EXPECT_EQ(direct[11].atEnd, 0);  // the seek cleared it
    EXPECT_EQ(direct[13].result, -1);  // a negative target
    EXPECT_EQ(direct[13].position, direct[12].position);
    // Worked: position 130 after outcome 15 gives 29987 elements of 10 bytes.
    EXPECT_EQ(direct[16].result, (static_cast<long long>(kScriptFileSize) - direct[15].position) / 10);
    EXPECT_EQ(direct[17].result, 0);
    EXPECT_EQ(direct[17].atEnd, -1);
    // Each other mode must match the direct run outcome by outcome.
    for (size_t m = 1; m < std::size(kModes); ++m) {
        const std::vector<Outcome> other = RunScript(content, kModes[m]);
        ASSERT_EQ(other.size(), direct.size()) << kModes[m].name;
        for (size_t i = 0; i < direct.size(); ++i) {
            EXPECT_EQ(other[i], direct[i]) << kModes[m].name << ", step outcome " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Reading and seeking at the edges, every mode.
// ---------------------------------------------------------------------------

TEST_F(FileAccessTest, ReadPastTheEndReadsNothingAndSeekClearsTheEndFlag) {
    WriteBytes("ten.bin", "0123456789");
    for (const Mode& mode : kModes) {
        const uint32_t file = OpenInMode("ten.bin", mode);
        ASSERT_NE(file, 0u) << mode.name;
        // Ten bytes and an offset of -2 from the end give position 8.
        ASSERT_EQ(SetDataFilePosition(file, -2, 2), 0);
        char buffer[4] = {'x', 'x', 'x', 'x'};
        // One 4-byte element with two bytes left: nothing is copied, the position stays at 8, and
        // only the end flag changes.
        EXPECT_EQ(ReadDataFile(buffer, 4, file), 0u) << mode.name;
        WaitReady(file);
        EXPECT_EQ(std::string(buffer, 4), "xxxx") << mode.name;
        EXPECT_EQ(IsDataFileAtEnd(file), -1) << mode.name;
        EXPECT_EQ(GetDataFilePosition(file), 8) << mode.name;
        // A seek of 0 from the current position moves nothing but clears the flag.
        EXPECT_EQ(SetDataFilePosition(file, 0, 1), 0);
        EXPECT_EQ(IsDataFileAtEnd(file), 0) << mode.name;
        // ReadDataFile reads one element of the given size and returns 1 when it is whole.
        EXPECT_EQ(ReadDataFile(buffer, 2, file), 1u) << mode.name;
        WaitReady(file);
        EXPECT_EQ(std::string(buffer, 2), "89") << mode.name;
        // The position is at the end while the end flag, which only a short read sets, stays
        // clear.
        EXPECT_EQ(IsDataFilePositionAtEnd(file), 1) << mode.name;
        EXPECT_EQ(ReadDataFile(buffer, 0, file), 0u) << mode.name;  // element size 0
        EXPECT_EQ(CloseDataFile(file), 0);
    }
}

TEST_F(FileAccessTest, NegativeSeekFailsInEveryMode) {
    WriteBytes("ten.bin", "0123456789");
    const struct {
        long long offset;
        int origin;
    } refused[] = {{-1, 0}, {-11, 2}, {-4, 1}, {LLONG_MIN, 2}, {0, 3}};
    for (const Mode& mode : kModes) {
        const uint32_t file = OpenInMode("ten.bin", mode);
        ASSERT_NE(file, 0u) << mode.name;
        ASSERT_EQ(SetDataFilePosition(file, 3, 0), 0);
        for (const auto& r : refused) {
            EXPECT_EQ(SetDataFilePosition(file, r.offset, r.origin), -1) << mode.name << " " << r.offset;
            EXPECT_EQ(GetDataFilePosition(file), 3) << mode.name;
        }
        // Past the end is allowed and reads as the end.
        EXPECT_EQ(SetDataFilePosition(file, 5, 2), 0);
        char c;
        EXPECT_EQ(ReadDataFile(&c, 1, file), 0u);
        EXPECT_EQ(IsDataFileAtEnd(file), -1) << mode.name;
        EXPECT_EQ(CloseDataFile(file), 0);
    }
}

// A file cut short after it was opened: the read finds fewer bytes than the
// size promised. No mode may report them as read.
TEST_F(FileAccessTest, FailedReadIsNeverReportedAsComplete) {
    for (const Mode& mode : kModes) {
        // Rewritten at 4000 bytes on every pass, because the previous pass cut it.
        WriteBytes("short.bin", PatternBytes(4000));
        const uint32_t file = OpenInMode("short.bin", mode);
        ASSERT_NE(file, 0u) << mode.name;
        // Cut after the open, so the size the handle knows is still 4000.
        ASSERT_EQ(truncate("short.bin", 1000), 0);
        // Behind the cut, so nothing the thread read ahead before it can serve.
        ASSERT_EQ(SetDataFilePosition(file, 2000, 0), 0);
        char buffer[500];
        const size_t result = ReadDataFile(buffer, sizeof buffer, file);
        WaitReady(file);
        if (mode.async) {
            // An asynchronous read reports its element as taken before it runs; the failure shows
            // only in the end flag after the wait.
            EXPECT_EQ(result, 1u) << mode.name;  // known only later
        } else {
            EXPECT_EQ(result, 0u) << mode.name;
        }
        EXPECT_EQ(IsDataFileAtEnd(file), -1) << mode.name;
        EXPECT_EQ(CloseDataFile(file), 0);
    }
}

TEST_F(FileAccessTest, AsynchronousReadCompletesWhenReady) {
    // 3 MiB.
    const std::string content = PatternBytes(3 << 20);
    WriteBytes("big.bin", content);
    const uint32_t file = OpenDataFile("big.bin", 1);
    ASSERT_NE(file, 0u);
    std::string buffer(content.size(), '\0');
    // Returns 1 at once and moves the position by the full size before any data has arrived.
    EXPECT_EQ(ReadDataFile(buffer.data(), buffer.size(), file), 1u);
    EXPECT_EQ(GetDataFilePosition(file), static_cast<long long>(content.size()));  // moves at once
    WaitReady(file);
    EXPECT_EQ(IsDataFileReady(file), 1);
    EXPECT_EQ(buffer, content);
    // Reading exactly to the end is not a short read, so the end flag stays clear.
    EXPECT_EQ(IsDataFileAtEnd(file), 0);
    EXPECT_EQ(CloseDataFile(file), 0);
}

TEST_F(FileAccessTest, MissingFilesFailWithoutALogLine) {
    MakeFolder("folder");
    for (const Mode& mode : kModes) {
        // A missing path and a folder are both refused in every mode.
        EXPECT_EQ(OpenInMode("missing.bin", mode), 0u) << mode.name;
        EXPECT_EQ(OpenInMode("folder", mode), 0u) << mode.name;
    }
    EXPECT_EQ(OpenDataFile(nullptr, 0), 0u);
    // These failures write no log line, unlike running out of slots below.
    EXPECT_EQ(LogText(), "");
}

TEST_F(FileAccessTest, WholeFilesBytesAndSizes) {
    WriteBytes("abc.txt", "abc");
    char buffer[8] = "-------";
    // The return is the file size. A buffer size of 0 only measures, and a smaller size reads
    // nothing.
    EXPECT_EQ(LoadWholeDataFile("abc.txt", buffer, 0), 3);  // measures only
    EXPECT_EQ(std::string(buffer), "-------");
    EXPECT_EQ(LoadWholeDataFile("abc.txt", buffer, 2), 3);  // too small: nothing read
    EXPECT_EQ(std::string(buffer), "-------");
    EXPECT_EQ(LoadWholeDataFile("abc.txt", buffer, 3), 3);
    // Exactly three bytes are copied and no terminator is added, so the dashes after them remain.
    EXPECT_EQ(std::string(buffer), "abc----");
    EXPECT_EQ(LoadWholeDataFile("none.txt", buffer, 8), 0);

    const uint32_t file = OpenDataFile("abc.txt", 0);
    ASSERT_NE(file, 0u);
    EXPECT_EQ(IsDataFilePositionAtEnd(file), 0);
    EXPECT_EQ(ReadDataFileByte(file), 'a');
    EXPECT_EQ(ReadDataFileByte(file), 'b');
    EXPECT_EQ(ReadDataFileByte(file), 'c');
    EXPECT_EQ(IsDataFilePositionAtEnd(file), 1);
    // At the end each further call keeps returning -1.
    EXPECT_EQ(ReadDataFileByte(file), -1);
    EXPECT_EQ(ReadDataFileByte(file), -1);
    EXPECT_EQ(CloseDataFile(file), 0);
}

// ---------------------------------------------------------------------------
// Handles and the table
// ---------------------------------------------------------------------------

TEST_F(FileAccessTest, HandlesAreCheckedAndSlotsRunOut) {
    WriteBytes("one.txt", "1");
    std::vector<uint32_t> files;
    // Every one of the kMaxDataFiles slots opens; each handle has its top four bits set.
    for (int i = 0; i < qv::kMaxDataFiles; ++i) {
        files.push_back(OpenDataFile("one.txt", 0));
        ASSERT_NE(files.back(), 0u) << i;
        ASSERT_EQ(files.back() & 0xF0000000u, 0xF0000000u);
    }
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(OpenDataFile("one.txt", 0), 0u);
    // One more open fails with 0 and writes exactly this log line.
    EXPECT_EQ(LogText(), "T:同時に開けるファイルの数が限界を超えました\r\n");
    for (uint32_t file : files) EXPECT_EQ(CloseDataFile(file), 0);

    const uint32_t stale = files[0];
    // A null handle, a closed one, one without the top bits, and one with the top bits and a low
    // part that matches no open slot. Every call below must give its failure value for each of
    // them.
    const uint32_t wrong[] = {0u, stale, 0x12345678u, 0xF0000000u | 600u};
    for (uint32_t file : wrong) {
        char c;
        EXPECT_EQ(CloseDataFile(file), -1);
        EXPECT_EQ(ReadDataFile(&c, 1, file), 0u);
        EXPECT_EQ(GetDataFilePosition(file), -1);
        EXPECT_EQ(SetDataFilePosition(file, 0, 0), -1);
        EXPECT_EQ(IsDataFileAtEnd(file), -1);
        EXPECT_EQ(IsDataFileReady(file), -1);
        char line[8];
        EXPECT_EQ(ReadDataFileLine(line, sizeof line, file), -1);
        EXPECT_EQ(ReadDataFileByte(file), -1);
    }
}

// A program's own table: records what it was asked.
std::string g_opened;
// Records its arguments and returns 0x1234 without opening anything.
uint32_t RecordingOpen(const char* path, int readAhead, int, int async) {
    g_opened = std::string(path) + " " + std::to_string(readAhead) + " " + std::to_string(async);
    return 0x1234u;
}

TEST_F(FileAccessTest, ProgramTablesReplaceTheStandardSet) {
    WriteBytes("real.txt", "real");
    FileOperations own = qv::PlainFileOperations();
    own.open = RecordingOpen;
    ASSERT_EQ(SetFileOperations(&own), 0);
    // SetFileOperations took a copy, so clearing the local entry does not change the installed
    // table.
    own.open = nullptr;  // the table was copied
    EXPECT_EQ(OpenDataFile("real.txt", 1), 0x1234u);
    // OpenDataFile's second argument arrives as async; read-ahead is passed as 0.
    EXPECT_EQ(g_opened, "real.txt 0 1");

    // The archive setting leaves a program's table alone.
    EXPECT_EQ(SetArchiveUse(0), 0);
    EXPECT_EQ(OpenDataFile("real.txt", 0), 0x1234u);

    FileOperations holed = qv::PlainFileOperations();
    holed.findNext = nullptr;
    // A table with a null entry is refused, and the program's table stays installed.
    EXPECT_EQ(SetFileOperations(&holed), -1);
    EXPECT_EQ(OpenDataFile("real.txt", 0), 0x1234u);

    // A null table brings back the standard set, which gives a real handle.
    EXPECT_EQ(SetFileOperations(nullptr), 0);
    const uint32_t file = OpenDataFile("real.txt", 0);
    EXPECT_NE(file, 0u);
    EXPECT_NE(file, 0x1234u);
    EXPECT_EQ(CloseDataFile(file), 0);
    // Archive use is set to 1 again before the test ends.
    EXPECT_EQ(SetArchiveUse(1), 0);
}

// ---------------------------------------------------------------------------
// Current folder and temporary files
// ---------------------------------------------------------------------------

std::string HostCwd() {
    char cwd[PATH_MAX];
    // Empty when getcwd fails.
    return getcwd(cwd, sizeof cwd) ? cwd : "";
}

TEST_F(FileAccessTest, CurrentFolderIsSetAndReadAsCodePage932) {
    MakeFolder(Utf8(u8"フォルダ"));
    MakeFolder(Utf8(u8"フォルダ/sub"));
    // The folder is found through a backslash separator and a name whose case differs from the one
    // on disk.
    EXPECT_EQ(SetCurrentDataDirectory("フォルダ\\SUB"), 0);
    EXPECT_EQ(HostCwd(), dir_.path() + Utf8(u8"/フォルダ/sub"));
    char buffer[260];
    ASSERT_EQ(GetCurrentDataDirectory(buffer), 0);
    // The path comes back with '/' separators, as a narrow literal, not the UTF-8 host form.
    EXPECT_EQ(std::string(buffer), dir_.path() + "/フォルダ/sub");

    EXPECT_EQ(SetCurrentDataDirectory("no such folder"), -1);
    EXPECT_EQ(SetCurrentDataDirectory(""), -1);
    // A failed change leaves the host's current folder where it was.
    EXPECT_EQ(HostCwd(), dir_.path() + Utf8(u8"/フォルダ/sub"));
    EXPECT_EQ(GetCurrentDataDirectory(nullptr), -1);
    // Returns to the test folder, so later steps use the usual folder.
    EXPECT_EQ(SetCurrentDataDirectory(dir_.path().c_str()), 0);
}

TEST_F(FileAccessTest, TemporaryFilesAreNewEmptyAndDistinct) {
    MakeFolder("tmp");
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous ? previous : "";
    // The three calls place their files under this folder.
    setenv("TMPDIR", (dir_.path() + "/tmp").c_str(), 1);
    char first[260], second[260];
    const int a = CreateTempDataFile(first);
    const int b = CreateTempDataFile(second);
    const int c = CreateTempDataFile(nullptr);
    // Restored, or unset, right after the calls and before any assertion can end the test early.
    if (previous) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    const std::string prefix = dir_.path() + "/tmp/tmp";
    EXPECT_EQ(std::string(first).substr(0, prefix.size()), prefix);
    EXPECT_NE(std::string(first), std::string(second));
    EXPECT_EQ(qvtest::ReadFile(first), "");
    // The return is a descriptor for the file named in first, so what is written through it shows
    // up when that path is read.
    ASSERT_EQ(write(a, "hello", 5), 5);
    close(a);
    close(b);
    close(c);
    EXPECT_EQ(qvtest::ReadFile(first), "hello");
}

}  // namespace
