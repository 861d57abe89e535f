// Tests of the tracked allocator: block lines, trace rules, totals, the dump,
// the header check, realloc semantics and concurrent use. The allocator's
// state lives for the whole process, so tests compare before and after.
#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "QvLib.h"
#include "core/log.h"
#include "core/memory.h"
#include "platform/headless/headless.h"
#include "test_support.h"

namespace {

// The message that opens a report of a damaged block header; the tests match it right after the
// masked stamp.
const std::string kDamageMessage = "以下のメモリ確保情報が破損しました";

// Prints the pointer as at least eight lowercase hex digits, the form of the dump's addr: field.
std::string Hex(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%08" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return text;
}

// Builds the expected totals line, stamp masked. For example, 1536 bytes in 2 blocks gives
// "T:\tTotal size:1536(1.500kb)  Alloc num:2\r\n".
std::string TotalsLine(long long size, int count) {
    char text[128];
    std::snprintf(text, sizeof text, "T:\tTotal size:%lld(%.3fkb)  Alloc num:%d\r\n", size,
                  static_cast<double>(size) / 1024.0, count);
    return text;
}

// Lines of a masked log, each still ending in "\r\n".
std::vector<std::string> Lines(const std::string& log) {
    // Splits after each LF and keeps it in the line; a last piece without an LF is kept as it is.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        end = end == std::string::npos ? log.size() : end + 1;
        lines.push_back(log.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Holds threads back until all have arrived, so that their work overlaps
// instead of running one after the other.
class StartGate {
public:
    // waiting_ starts at the number of threads expected.
    explicit StartGate(int threads) : waiting_(threads) {}
    // Each caller takes one off the count and spins until it reaches zero. A gate is for one use,
    // since the count is never reset.
    void ArriveAndWait() {
        --waiting_;
        while (waiting_.load() > 0) std::this_thread::yield();
    }

private:
    std::atomic<int> waiting_;
};

// Finds the last "  ID:" in the log and reads the decimal after it, skipping its five characters.
// It returns UINT_MAX when there is none.
unsigned LastId(const std::string& log) {
    size_t at = log.rfind("  ID:");
    if (at == std::string::npos) return UINT_MAX;
    return static_cast<unsigned>(std::strtoul(log.c_str() + at + 5, nullptr, 10));
}

// Every test starts with a fresh log in its own folder and with tracing off;
// the previous settings come back afterwards, whatever the test changed.
class MemoryFixture : public testing::Test {
protected:
    // Each setter returns its old value, which is saved here. INT_MAX as the trace size turns size
    // tracing off, since no block used here is that large.
    void SetUp() override {
        qv::headless::Reset();
        qv::SetLogFolder(dir_.path().c_str());
        qv::StartLog();
        savedTraceSize_ = SetMemoryTraceSize(INT_MAX);
        savedTraceAll_ = SetMemoryTraceAll(0);
        savedTotals_ = SetMemoryTotalsTrace(0);
        savedCheck_ = SetMemoryCheckEveryCall(0);
    }

    // Restores the four saved settings and then points the log away from dir_.
    void TearDown() override {
        SetMemoryTraceSize(savedTraceSize_);
        SetMemoryTraceAll(savedTraceAll_);
        SetMemoryTotalsTrace(savedTotals_);
        SetMemoryCheckEveryCall(savedCheck_);
        qv::SetLogFolder("");
    }

    // Masks the stamps, so each line begins "T:" whatever the clock read.
    std::string Log() { return qvtest::MaskTimeStamps(qvtest::ReadFile(dir_.path() + "/Log.txt")); }

    // Starting the log empties the file, so the next read holds only what follows.
    void ClearLog() { qv::StartLog(); }

    // The ID the next allocation will get, learnt from a traced probe.
    unsigned NextId() {
        // Only the probe's allocation is traced; tracing is off again before it is freed.
        SetMemoryTraceAll(1);
        void* probe = AllocateMemory(1, "Probe", 1);
        SetMemoryTraceAll(0);
        FreeMemory(probe);
        // IDs are 16 bits wide, so after 65535 the next is 0.
        unsigned id = LastId(Log());
        ClearLog();
        return (id + 1) & 0xFFFF;
    }

    // The dump's block lines, newest first.
    std::vector<std::string> DumpedBlockLines() {
        // The dump is taken into an emptied log, and the log is emptied again afterwards, so the
        // caller's later reads begin clean.
        ClearLog();
        DumpAllocations();
        std::vector<std::string> blocks;
        for (const std::string& line : Lines(Log())) {
            // Keeps only the block lines, dropping the header, the blank lines and the totals
            // line.
            if (line.rfind("T:\tsize:", 0) == 0) blocks.push_back(line);
        }
        ClearLog();
        return blocks;
    }

    qvtest::TempDir dir_;

private:
    int savedTraceSize_ = 0;
    int savedTraceAll_ = 0;
    int savedTotals_ = 0;
    int savedCheck_ = 0;
};

// These empty subclasses only group the tests under separate suite names.
class MemoryBlockLine : public MemoryFixture {};
class MemoryTrace : public MemoryFixture {};
class MemoryTotals : public MemoryFixture {};
class MemoryDump : public MemoryFixture {};
class MemoryCheck : public MemoryFixture {};
class MemoryRealloc : public MemoryFixture {};
class MemoryAllocate : public MemoryFixture {};
class MemoryList : public MemoryFixture {};
class MemoryThreads : public MemoryFixture {};

// A plain TEST with no fixture, so it reads the process-wide settings and needs the other tests to
// have restored their defaults.
TEST(MemorySettings, SettersReturnPreviousValueAndDefaultsTraceOnlySizeZero) {
    struct Setting {
        const char* name;
        int (*set)(int);
        int defaultValue;
    };
    const Setting settings[] = {
        {"trace size", SetMemoryTraceSize, 0},
        {"trace all", SetMemoryTraceAll, 0},
        {"totals trace", SetMemoryTotalsTrace, 0},
        {"check every call", SetMemoryCheckEveryCall, 0},
    };
    // For each setter: 7 returns the default, -3 returns 7, and setting the default again returns
    // -3, which leaves the setting as it was.
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        EXPECT_EQ(setting.set(7), setting.defaultValue);
        EXPECT_EQ(setting.set(-3), 7);
        EXPECT_EQ(setting.set(setting.defaultValue), -3);
    }
}

TEST_F(MemoryBlockLine, ShowsSizeSourceIdAddressAndFirstBytes) {
    // head is the line's fixed fields and data is the shown bytes: at most 16, as text and then as
    // hex.
    struct Case {
        std::string bytes;
        const char* source;
        int line;
        const char* head;
        const char* data;
    };
    const Case cases[] = {
        {std::string("HelloWorld\0", 11), "Window", 2757, "size:11(0.011kb)  file:Window  line:2757",
         "<HelloWorld.> [48 65 6c 6c 6f 57 6f 72 6c 64 00]"},
        {"", "Empty", 1, "size:0(0.000kb)  file:Empty  line:1", "<> []"},
        {"\x7f", "Del", 2, "size:1(0.001kb)  file:Del  line:2", "<\x7f> [7f]"},
        {std::string("\x1f \x7e\x80\xff\n", 6), "Bytes", 3, "size:6(0.006kb)  file:Bytes  line:3",
         "<. ~...> [1f 20 7e 80 ff 0a]"},
        {"ABCDEFGHIJKLMNOPQRST", "Long", 4, "size:20(0.020kb)  file:Long  line:4",
         "<ABCDEFGHIJKLMNOP> [41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50]"},
        {std::string(1536, 'x'), "Kilo", 5, "size:1536(1.500kb)  file:Kilo  line:5",
         "<xxxxxxxxxxxxxxxx> [78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78]"},
    };
    // Bytes 0x20 to 0x7E are shown as they are and most others as a dot, but 0x7F is shown raw.
    // 1536 bytes show as 1.500kb.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        // The ID is learnt before the allocation, because the dump line must carry that exact ID.
        unsigned id = NextId();
        char* block = static_cast<char*>(AllocateMemory(c.bytes.size(), c.source, c.line));
        ASSERT_NE(block, nullptr);
        // Nothing is copied for the zero-size block.
        if (!c.bytes.empty()) std::memcpy(block, c.bytes.data(), c.bytes.size());

        // The dump lists newest first, so this block's line comes first.
        std::vector<std::string> lines = DumpedBlockLines();
        ASSERT_FALSE(lines.empty());
        std::string expected = std::string("T:\t") + c.head + "  ID:" + std::to_string(id) + "  addr:" + Hex(block) +
                               "  data:" + c.data + "\r\n";
        EXPECT_EQ(lines[0], expected);
        FreeMemory(block);
    }
}

// The source name keeps its last 15 bytes, so the 16-byte name loses its first letter. The line
// number is cut to 16 bits: -1 shows as 65535 and 70000 as 70000 − 65536 = 4464.
TEST_F(MemoryBlockLine, KeepsTailOfLongSourceNamesAndCutsLineTo16Bits) {
    struct Case {
        const char* source;
        int line;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, 10, "  file:  line:10  "},
        {"", 11, "  file:  line:11  "},
        {"Window", 12, "  file:Window  line:12  "},
        {"abcdefghijklmno", 13, "  file:abcdefghijklmno  line:13  "},
        {"abcdefghijklmnop", 14, "  file:bcdefghijklmnop  line:14  "},
        {"abcdefghijklmnopqrst", 15, "  file:fghijklmnopqrst  line:15  "},
        {"engine/core/window.cpp", 16, "  file:core/window.cpp  line:16  "},
        {"Lines", -1, "  file:Lines  line:65535  "},
        {"Lines", 65535, "  file:Lines  line:65535  "},
        {"Lines", 70000, "  file:Lines  line:4464  "},
    };
    // Tracing every block logs each allocation whatever its size.
    SetMemoryTraceAll(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ClearLog();
        void* block = AllocateMemory(4, c.source, c.line);
        ASSERT_NE(block, nullptr);
        EXPECT_NE(Log().find(c.expected), std::string::npos) << Log();
        FreeMemory(block);
    }
}

// A call is traced when the size equals the trace size, when the trace size is negative, or when
// trace-all is on. Realloc matches its new size, not its old one. Realloc of null traces as an
// allocation. A zero-size block matches the default trace size of 0.
TEST_F(MemoryTrace, TracesByTraceSizeOrTraceAll) {
    enum class Op { Allocate, AllocateZeroed, Reallocate, ReallocateNull, Free };
    struct Case {
        const char* label;
        Op op;
        size_t size;  // the block's size at the traced moment
        int traceSize;
        int traceAll;
        const char* prefix;  // nullptr: nothing traced
    };
    const Case cases[] = {
        {"alloc, size equal", Op::Allocate, 24, 24, 0, "mem alloc  "},
        {"alloc, size differs", Op::Allocate, 24, 25, 0, nullptr},
        {"alloc, negative size traces all", Op::Allocate, 24, -1, 0, "mem alloc  "},
        {"alloc, trace all", Op::Allocate, 24, 25, 1, "mem alloc  "},
        {"alloc, zero size with default size 0", Op::Allocate, 0, 0, 0, "mem alloc  "},
        {"alloc, zero size with other size", Op::Allocate, 0, 1, 0, nullptr},
        {"zeroed alloc, size equal", Op::AllocateZeroed, 24, 24, 0, "mem alloc  "},
        {"realloc, new size equal", Op::Reallocate, 24, 24, 0, "mem realloc  "},
        {"realloc, old size equal", Op::Reallocate, 24, 7, 0, nullptr},
        {"realloc, trace all", Op::Reallocate, 24, 25, 1, "mem realloc  "},
        {"realloc of null is an alloc", Op::ReallocateNull, 24, 24, 0, "mem alloc  "},
        {"free, size equal", Op::Free, 24, 24, 0, "mem free  "},
        {"free, size differs", Op::Free, 24, 23, 0, nullptr},
        {"free, negative size traces all", Op::Free, 24, -5, 0, "mem free  "},
        {"free, trace all", Op::Free, 24, 23, 1, "mem free  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        void* existing = nullptr;
        // Reallocation always starts from a 7-byte block, so the "old size equal" case can tell
        // the old size from the new one.
        if (c.op == Op::Reallocate) existing = AllocateMemory(7, "Rules", 1);
        if (c.op == Op::Free) existing = AllocateMemory(c.size, "Rules", 1);
        // Empties the log after the setup allocation, so only the call under test can appear.
        ClearLog();

        SetMemoryTraceSize(c.traceSize);
        SetMemoryTraceAll(c.traceAll);
        void* block = nullptr;
        switch (c.op) {
            case Op::Allocate: block = AllocateMemory(c.size, "Rules", 2); break;
            case Op::AllocateZeroed: block = AllocateZeroedMemory(c.size, "Rules", 2); break;
            case Op::Reallocate: block = ReallocateMemory(existing, c.size, "Rules", 2); break;
            case Op::ReallocateNull: block = ReallocateMemory(nullptr, c.size, "Rules", 2); break;
            case Op::Free:
                block = existing;
                EXPECT_NE(FreeMemory(existing), 0);
                break;
        }
        // Tracing is turned off before the cleanup free, which would otherwise add a line.
        SetMemoryTraceSize(INT_MAX);
        SetMemoryTraceAll(0);
        ASSERT_NE(block, nullptr);
        std::string log = Log();
        // The free in the case itself already released the block.
        if (c.op != Op::Free) FreeMemory(block);

        if (!c.prefix) {
            EXPECT_EQ(log, "");
            continue;
        }
        std::vector<std::string> lines = Lines(log);
        ASSERT_EQ(lines.size(), 1u) << log;
        // Expected start of the single line: masked stamp, the operation's prefix, a tab and the
        // size before "(".
        std::string head = std::string("T:") + c.prefix + "\tsize:" + std::to_string(c.size) + "(";
        EXPECT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("  file:Rules  line:" + std::string(c.op == Op::Free ? "1" : "2") + "  "),
                  std::string::npos)
            << lines[0];
        // The traced address is the block's own pointer, followed by its data.
        EXPECT_NE(lines[0].find("  addr:" + Hex(block) + "  data:<"), std::string::npos) << lines[0];
    }
}

// With the totals trace on, each call logs one totals line giving the new totals. Allocating 24
// bytes, resizing to 1000 (+976) and then to 10 (−990), and freeing (−10) ends where it began.
TEST_F(MemoryTotals, TrackSizeAndCountAndTraceTheTotalsLine) {
    const long long size0 = GetAllocatedSize();
    const int count0 = GetAllocationCount();
    SetMemoryTotalsTrace(1);

    enum class Op { Allocate, Reallocate, Free };
    struct Step {
        const char* label;
        Op op;
        size_t size;
        long long sizeChange;
        int countChange;
    };
    const Step steps[] = {
        {"alloc 24", Op::Allocate, 24, 24, 1},
        {"realloc to 1000", Op::Reallocate, 1000, 976, 0},
        {"realloc to 10", Op::Reallocate, 10, -990, 0},
        {"free", Op::Free, 0, -10, -1},
    };
    void* block = nullptr;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        long long sizeBefore = GetAllocatedSize();
        int countBefore = GetAllocationCount();
        ClearLog();
        switch (step.op) {
            case Op::Allocate: block = AllocateMemory(step.size, "Totals", 1); break;
            case Op::Reallocate: block = ReallocateMemory(block, step.size, "Totals", 2); break;
            case Op::Free: EXPECT_NE(FreeMemory(block), 0); break;
        }
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(GetAllocatedSize() - sizeBefore, step.sizeChange);
        EXPECT_EQ(GetAllocationCount() - countBefore, step.countChange);
        // Size tracing is off, so the log holds nothing but that totals line.
        EXPECT_EQ(Log(), TotalsLine(GetAllocatedSize(), GetAllocationCount()));
    }
    EXPECT_EQ(GetAllocatedSize(), size0);
    EXPECT_EQ(GetAllocationCount(), count0);
}

// The dump is a blank stamped line, the header, one line per live block newest first, the totals
// line and another blank line.
TEST_F(MemoryDump, ListsLiveBlocksNewestFirstThenTotals) {
    void* older = AllocateMemory(3, "DumpOlder", 1);
    void* newer = AllocateMemory(5, "DumpNewer", 2);
    ASSERT_NE(older, nullptr);
    ASSERT_NE(newer, nullptr);

    ClearLog();
    EXPECT_EQ(DumpAllocations(), 0);
    std::vector<std::string> lines = Lines(Log());
    // The dump also lists blocks that other code in the process still holds, so the expected count
    // comes from the allocator.
    const size_t blocks = static_cast<size_t>(GetAllocationCount());
    ASSERT_EQ(lines.size(), blocks + 4) << Log();
    EXPECT_EQ(lines[0], "T:\r\n");
    EXPECT_EQ(lines[1], "T:Alloc memory dump\r\n");
    EXPECT_NE(lines[2].find("file:DumpNewer  line:2  ID:"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("addr:" + Hex(newer)), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("file:DumpOlder  line:1  ID:"), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find("addr:" + Hex(older)), std::string::npos) << lines[3];
    for (size_t i = 2; i < 2 + blocks; ++i) EXPECT_EQ(lines[i].rfind("T:\tsize:", 0), 0u) << lines[i];
    EXPECT_EQ(lines[2 + blocks], TotalsLine(GetAllocatedSize(), GetAllocationCount()));
    EXPECT_EQ(lines[3 + blocks], "T:\r\n");

    // The engine's leak report at the end is the same dump.
    std::string dump = Log();
    ClearLog();
    // Writes the same dump at the end of tracking, byte for byte.
    qv::EndMemoryTracking();
    EXPECT_EQ(Log(), dump);

    // Released blocks leave the dump, and with them gone the totals drop.
    FreeMemory(newer);
    FreeMemory(older);
    ClearLog();
    DumpAllocations();
    std::string after = Log();
    EXPECT_EQ(after.find(Hex(newer)), std::string::npos);
    EXPECT_EQ(after.find(Hex(older)), std::string::npos);
    // Two fewer block lines once the two blocks are freed.
    EXPECT_EQ(Lines(after).size(), blocks - 2 + 4) << after;
    EXPECT_NE(after.find(TotalsLine(GetAllocatedSize(), GetAllocationCount())), std::string::npos) << after;
}

TEST_F(MemoryCheck, ReportsDamagedHeaderWithItsBlockLine) {
    // The cases place the damaged byte at fixed distances before the data.
    const size_t header = qv::AllocationHeaderSize();
    struct Case {
        const char* label;
        size_t bytesBefore;  // distance of the damaged byte before the data
    };
    const Case cases[] = {
        {"last byte before the data", 1},
        {"16 bytes before the data", 16},
        {"32 bytes before the data", 32},
        {"first byte of the source name", header},
        // The descriptor fills the first half and ends with the older and newer links.
        {"link to the older block", header - (header / 2 - 2 * sizeof(void*))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A neighbour is linked after the damaged block, so the damage sits inside the list and
        // not only at its newest end.
        unsigned char* damaged = static_cast<unsigned char*>(AllocateZeroedMemory(24, "Damaged", 7));
        void* newer = AllocateMemory(8, "Intact", 8);
        ASSERT_NE(damaged, nullptr);
        ASSERT_NE(newer, nullptr);
        const long long size = GetAllocatedSize();
        const int count = GetAllocationCount();
        // The check must pass before any damage, so a later failure can come only from the flipped
        // byte.
        ASSERT_EQ(CheckAllocations(), 0);

        unsigned char* target = damaged - c.bytesBefore;
        const unsigned char saved = *target;
        *target = static_cast<unsigned char>(saved ^ 0x5A);
        ClearLog();
        EXPECT_EQ(CheckAllocations(), -1);
        std::vector<std::string> lines = Lines(Log());
        // One line: the damage message and then the block's own line.
        ASSERT_EQ(lines.size(), 1u) << Log();
        EXPECT_EQ(lines[0].rfind("T:" + kDamageMessage + "\tsize:", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("  addr:" + Hex(damaged) + "  data:<"), std::string::npos) << lines[0];

        // Unlinking or moving through a damaged header would corrupt the heap:
        // the block is reported and left in place.
        ClearLog();
        // Free reports failure and realloc returns null, and the totals stay unchanged; each call
        // logs one report, so there are two lines.
        EXPECT_EQ(FreeMemory(damaged), 0);
        EXPECT_EQ(ReallocateMemory(damaged, 48, "Damaged", 9), nullptr);
        EXPECT_EQ(GetAllocatedSize(), size);
        EXPECT_EQ(GetAllocationCount(), count);
        EXPECT_EQ(Lines(Log()).size(), 2u) << Log();

        *target = saved;
        EXPECT_EQ(CheckAllocations(), 0);
        EXPECT_NE(FreeMemory(newer), 0);
        EXPECT_NE(FreeMemory(damaged), 0);
    }
}

TEST_F(MemoryCheck, CheckEveryCallReportsDamageOnTheNextCall) {
    unsigned char* damaged = static_cast<unsigned char*>(AllocateMemory(16, "Damaged", 1));
    ASSERT_NE(damaged, nullptr);
    // Damages a byte 32 bytes before the data.
    damaged[-32] ^= 0xFF;

    // Linking a new block next to the damaged one must not hide the damage.
    ClearLog();
    void* other = AllocateMemory(16, "Other", 2);
    EXPECT_EQ(Log(), "") << "no check unless switched on";

    // With the every-call check on, the very next allocation finds and reports the damaged block.
    SetMemoryCheckEveryCall(1);
    void* another = AllocateMemory(16, "Other", 3);
    SetMemoryCheckEveryCall(0);
    std::string log = Log();
    EXPECT_EQ(log.rfind("T:" + kDamageMessage + "\tsize:16(", 0), 0u) << log;
    EXPECT_NE(log.find("addr:" + Hex(damaged)), std::string::npos) << log;

    // Undoes the damage first, so the frees below are not refused.
    damaged[-32] ^= 0xFF;
    FreeMemory(another);
    FreeMemory(other);
    FreeMemory(damaged);
}

TEST_F(MemoryAllocate, NullFreeReturnsZeroAndChangesNothing) {
    const long long size = GetAllocatedSize();
    const int count = GetAllocationCount();
    SetMemoryTraceAll(1);
    SetMemoryTotalsTrace(1);
    // Freeing null returns 0 and logs nothing, even with every trace on.
    EXPECT_EQ(FreeMemory(nullptr), 0);
    EXPECT_EQ(GetAllocatedSize(), size);
    EXPECT_EQ(GetAllocationCount(), count);
    EXPECT_EQ(Log(), "");
}

TEST_F(MemoryAllocate, DataIsAlignedAndZeroedWhenAsked) {
    const size_t sizes[] = {1, 16, 100, 4096, 100000};
    // The sizes run from one byte to larger than a page.
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        // A freed block full of non-zero bytes makes stale data likely to come back.
        void* dirty = AllocateMemory(size, "Dirty", 1);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xA5, size);
        FreeMemory(dirty);

        unsigned char* block = static_cast<unsigned char*>(AllocateZeroedMemory(size, "Zeroed", 2));
        ASSERT_NE(block, nullptr);
        // The data must be aligned for any standard type.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
        size_t nonZero = 0;
        for (size_t i = 0; i < size; ++i) nonZero += block[i] != 0;
        EXPECT_EQ(nonZero, 0u);
        FreeMemory(block);
    }
}

// header + size must overflow: SIZE_MAX − header + 1 plus header is SIZE_MAX + 1, which wraps to
// 0.
TEST_F(MemoryAllocate, RefusesSizesThatOverflowWithTheHeader) {
    const size_t header = qv::AllocationHeaderSize();
    char* kept = static_cast<char*>(AllocateMemory(6, "Kept", 1));
    ASSERT_NE(kept, nullptr);
    std::memcpy(kept, "intact", 6);
    const long long size = GetAllocatedSize();
    const int count = GetAllocationCount();

    struct Case {
        const char* label;
        // Captureless lambdas, so they convert to this plain function pointer.
        void* (*call)(char* kept, size_t size);
        size_t size;
    };
    const Case cases[] = {
        {"alloc of the largest size", [](char*, size_t n) { return AllocateMemory(n, "Huge", 1); }, SIZE_MAX},
        {"alloc that wraps by one byte", [](char*, size_t n) { return AllocateMemory(n, "Huge", 2); },
         SIZE_MAX - header + 1},
        {"zeroed alloc", [](char*, size_t n) { return AllocateZeroedMemory(n, "Huge", 3); }, SIZE_MAX},
        {"realloc of null", [](char*, size_t n) { return ReallocateMemory(nullptr, n, "Huge", 4); }, SIZE_MAX},
        {"realloc of a block", [](char* block, size_t n) { return ReallocateMemory(block, n, "Huge", 5); },
         SIZE_MAX - header + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ClearLog();
        // Each refused call returns null, leaves the totals alone and logs a full dump, in which
        // the kept block still shows its data.
        EXPECT_EQ(c.call(kept, c.size), nullptr);
        EXPECT_EQ(GetAllocatedSize(), size);
        EXPECT_EQ(GetAllocationCount(), count);
        std::string log = Log();
        EXPECT_NE(log.find("T:Alloc memory dump\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("addr:" + Hex(kept) + "  data:<intact> ["), std::string::npos) << log;
    }
    // The kept block's data and header must survive all the refused calls.
    EXPECT_EQ(std::memcmp(kept, "intact", 6), 0);
    EXPECT_EQ(CheckAllocations(), 0);
    EXPECT_NE(FreeMemory(kept), 0);
}

// Allocation and reallocation each take one 16-bit ID, so 65536 IDs bring the counter back to
// first.
TEST_F(MemoryAllocate, IdCountsAllocationsAndReallocationsAndWraps) {
    const unsigned first = NextId();
    SetMemoryTraceAll(1);
    void* block = AllocateMemory(4, "Ids", 1);
    EXPECT_EQ(LastId(Log()), first);
    block = ReallocateMemory(block, 8, "Ids", 2);
    // The reallocated block gets a new ID, one after the first.
    EXPECT_EQ(LastId(Log()), (first + 1) & 0xFFFF);
    SetMemoryTraceAll(0);
    FreeMemory(block);

    // Two IDs used above; 65534 more bring the counter round to the first.
    for (int i = 0; i < 65534; ++i) FreeMemory(AllocateMemory(1, "Ids", 3));
    ClearLog();
    SetMemoryTraceAll(1);
    block = AllocateMemory(4, "Ids", 4);
    SetMemoryTraceAll(0);
    EXPECT_EQ(LastId(Log()), first);
    FreeMemory(block);
}

// Reallocation keeps the smaller of the old and new sizes' worth of bytes and zero-fills the
// growth. In {16, 0, 16}, nothing is kept at 0, and all 16 bytes must then be zero.
TEST_F(MemoryRealloc, KeepsContentsAndZeroFillsGrowth) {
    // Each case walks one block through a series of sizes. Shrinking a large
    // block and growing it again tends to hand back the old, filled bytes.
    const std::vector<std::vector<size_t>> cases = {
        {0, 16},
        {16, 0, 16},
        {100, 5000},
        {4096, 8, 4096},
        {5000, 100},
        {8, 300000, 16},
    };
    for (const std::vector<size_t>& sizes : cases) {
        SCOPED_TRACE(testing::PrintToString(sizes));
        const long long total = GetAllocatedSize();
        unsigned char* block = static_cast<unsigned char*>(AllocateMemory(sizes[0], "Realloc", 1));
        ASSERT_NE(block, nullptr);
        // Every filled byte is 0xC3, so a kept byte shows up apart from a zeroed one.
        std::memset(block, 0xC3, sizes[0]);
        size_t filled = sizes[0];
        for (size_t step = 1; step < sizes.size(); ++step) {
            size_t size = sizes[step];
            block = static_cast<unsigned char*>(ReallocateMemory(block, size, "Realloc", 2));
            ASSERT_NE(block, nullptr);
            // Bytes up to the smaller of the filled and new sizes must still be 0xC3; the rest
            // must be 0.
            size_t kept = filled < size ? filled : size;
            size_t wrongKept = 0;
            size_t wrongGrown = 0;
            for (size_t i = 0; i < kept; ++i) wrongKept += block[i] != 0xC3;
            for (size_t i = kept; i < size; ++i) wrongGrown += block[i] != 0;
            EXPECT_EQ(wrongKept, 0u) << "step " << step;
            EXPECT_EQ(wrongGrown, 0u) << "step " << step;
            // One block only, so the total rises by exactly its current size.
            EXPECT_EQ(GetAllocatedSize() - total, static_cast<long long>(size));
            std::memset(block, 0xC3, size);
            filled = size;
        }
        FreeMemory(block);
    }
}

TEST_F(MemoryList, RandomSequenceKeepsOrderTotalsAndHeaders) {
    struct Live {
        unsigned char* data;
        size_t size;
        unsigned char fill;
    };
    const long long size0 = GetAllocatedSize();
    const int count0 = GetAllocationCount();
    // Each block's fill byte is its step number's low byte, so mixed-up contents show.
    std::vector<Live> live;  // oldest first, as the list holds them
    long long modelSize = 0;
    // A fixed seed makes each run repeat the same sequence.
    std::mt19937 random(12345);
    // With the every-call check on, any header damage is logged during the run and found at the
    // end.
    SetMemoryCheckEveryCall(1);

    auto contentIntact = [](const Live& block) {
        for (size_t i = 0; i < block.size; ++i) {
            if (block.data[i] != block.fill) return false;
        }
        return true;
    };
    for (int step = 0; step < 3000; ++step) {
        // choice 0–3 allocates, 4–6 reallocates and 7–9 frees, and an empty list always allocates.
        // The step number is passed as the source line.
        unsigned choice = random() % 10;
        size_t size = random() % 300;
        if (live.empty() || choice < 4) {
            Live block{static_cast<unsigned char*>(AllocateMemory(size, "List", step)), size,
                       static_cast<unsigned char>(step)};
            ASSERT_NE(block.data, nullptr);
            std::memset(block.data, block.fill, size);
            live.push_back(block);
            modelSize += static_cast<long long>(size);
        } else if (choice < 7) {
            // Reallocation keeps the block's entry in place, as the allocator keeps its place in
            // its list.
            Live& block = live[random() % live.size()];
            ASSERT_TRUE(contentIntact(block)) << "step " << step;
            block.data = static_cast<unsigned char*>(ReallocateMemory(block.data, size, "List", step));
            ASSERT_NE(block.data, nullptr);
            modelSize += static_cast<long long>(size) - static_cast<long long>(block.size);
            block.size = size;
            std::memset(block.data, block.fill, size);
        } else {
            size_t index = random() % live.size();
            ASSERT_TRUE(contentIntact(live[index])) << "step " << step;
            ASSERT_NE(FreeMemory(live[index].data), 0);
            modelSize -= static_cast<long long>(live[index].size);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
        }
        // After each step, the model's size and count must match the allocator's change since the
        // start.
        ASSERT_EQ(GetAllocatedSize() - size0, modelSize) << "step " << step;
        ASSERT_EQ(GetAllocationCount() - count0, static_cast<int>(live.size())) << "step " << step;
    }
    SetMemoryCheckEveryCall(0);
    EXPECT_EQ(CheckAllocations(), 0);
    EXPECT_EQ(Log(), "") << "the every-call check found damage";

    // Reallocation keeps a block's place; the dump lists newest first.
    std::vector<std::string> dumped = DumpedBlockLines();
    // Blocks held elsewhere are older, so this test's blocks take the first places in the dump.
    ASSERT_GE(dumped.size(), live.size());
    for (size_t i = 0; i < live.size(); ++i) {
        const Live& block = live[live.size() - 1 - i];
        EXPECT_NE(dumped[i].find("addr:" + Hex(block.data) + "  "), std::string::npos) << "position " << i;
    }
    for (const Live& block : live) FreeMemory(block.data);
    EXPECT_EQ(GetAllocatedSize(), size0);
    EXPECT_EQ(GetAllocationCount(), count0);
}

// Each thread holds at most 16 blocks and records problems in atomics instead of asserting inside
// the thread.
TEST_F(MemoryThreads, ConcurrentUseKeepsCountsAndHeadersConsistent) {
    const long long size0 = GetAllocatedSize();
    const int count0 = GetAllocationCount();
    std::atomic<int> damagedContents{0};
    std::atomic<int> failedCalls{0};
    constexpr int kThreads = 4;
    StartGate gate(kThreads);

    auto work = [&](unsigned seed) {
        gate.ArriveAndWait();
        // The seeds are multiples of 7919, so each thread has its own sequence and its own fill
        // byte.
        std::mt19937 random(seed);
        std::vector<std::pair<unsigned char*, size_t>> blocks;
        const unsigned char fill = static_cast<unsigned char>(seed);
        auto intact = [&](const std::pair<unsigned char*, size_t>& block) {
            for (size_t i = 0; i < block.second; ++i) {
                if (block.first[i] != fill) return false;
            }
            return true;
        };
        for (int i = 0; i < 4000; ++i) {
            size_t size = 1 + random() % 200;
            unsigned choice = random() % 3;
            // A full list of 16 with choice 0 falls through to the free branch.
            if (blocks.size() < 16 && (blocks.empty() || choice == 0)) {
                auto* data = static_cast<unsigned char*>(AllocateMemory(size, "Thread", i));
                // A failed call leaves the thread's list unchanged and is counted.
                if (!data) { ++failedCalls; continue; }
                std::memset(data, fill, size);
                blocks.push_back({data, size});
            } else if (choice == 1) {
                auto& block = blocks[random() % blocks.size()];
                if (!intact(block)) ++damagedContents;
                auto* data = static_cast<unsigned char*>(ReallocateMemory(block.first, size, "Thread", i));
                if (!data) { ++failedCalls; continue; }
                std::memset(data, fill, size);
                block = {data, size};
            } else {
                size_t index = random() % blocks.size();
                if (!intact(blocks[index])) ++damagedContents;
                if (FreeMemory(blocks[index].first) == 0) ++failedCalls;
                blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(index));
            }
        }
        // Frees what is left, so the totals can go back to their starting values.
        for (auto& block : blocks) {
            if (!intact(block)) ++damagedContents;
            if (FreeMemory(block.first) == 0) ++failedCalls;
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t <= kThreads; ++t) threads.emplace_back(work, t * 7919u);
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(damagedContents.load(), 0);
    EXPECT_EQ(failedCalls.load(), 0);
    EXPECT_EQ(GetAllocatedSize(), size0);
    EXPECT_EQ(GetAllocationCount(), count0);
    // After all threads finish, the totals are back and every header is intact.
    EXPECT_EQ(CheckAllocations(), 0);
}

TEST_F(MemoryThreads, ConcurrentTraceKeepsEachTraceOnOneLine) {
    // A trace is two log texts; another thread's log line must not land
    // between them.
    SetMemoryTraceAll(1);
    constexpr int kRounds = 200;
    // Three threads: two that allocate and one that logs.
    StartGate gate(3);
    auto allocate = [&gate](int thread) {
        gate.ArriveAndWait();
        for (int i = 0; i < kRounds; ++i) {
            // The thread number is passed as the source line, which the regex matches as 1 or 2.
            void* block = AllocateZeroedMemory(static_cast<size_t>(1 + i % 20), "Thread", thread);
            block = ReallocateMemory(block, static_cast<size_t>(2 + i % 30), "Thread", thread);
            FreeMemory(block);
        }
    };
    auto log = [&gate] {
        gate.ArriveAndWait();
        // The logger writes three times per round, one for each traced call in an allocating
        // round.
        for (int i = 0; i < 3 * kRounds; ++i) {
            AddLogText("Other\n");
            std::this_thread::yield();
        }
    };
    std::thread first(allocate, 1);
    std::thread second(allocate, 2);
    std::thread third(log);
    first.join();
    second.join();
    third.join();
    SetMemoryTraceAll(0);

    const std::regex traceLine(
        "T:mem (alloc|realloc|free)  \tsize:[0-9]+\\([0-9]+\\.[0-9]{3}kb\\)  file:Thread  line:[12]  ID:[0-9]+  "
        "addr:[0-9a-f]{8,}  data:<[^\r\n]*> \\[[0-9a-f ]*\\]\r\n");
    std::vector<std::string> lines = Lines(Log());
    // 2 threads × 200 rounds × 3 traces is 1200 lines, plus 600 "Other" lines, 1800 in all.
    EXPECT_EQ(lines.size(), 2u * kRounds * 3u + 3u * kRounds);
    for (const std::string& line : lines) {
        if (line == "T:Other\r\n") continue;
        // Any trace split by a foreign line would fail this whole-line match.
        ASSERT_TRUE(std::regex_match(line, traceLine)) << line;
    }
}

}  // namespace
