// Handle tables, exercised on small kinds made for the tests: slot choice and
// the watermark, check numbers and their wrap, the ordered validity checks,
// full tables, failed record allocations, deletion notices and enumeration.
#include "core/handles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "core/log.h"
#include "graphics/handle_tables.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "engine_fixture.h"
#include "test_support.h"

namespace {

using qv::FullTable;
using qv::HandleKind;
using qv::HandleTable;
using qv::SlotRule;

// Smallest record a table can hold: the header the table fills in (its check number is read at
// 110), then a payload that the tests read back as zero after creation.
struct TestRecord {
    qv::HandleHeader header;
    int payload;
};

// No real allocation can be this large, so creating one takes the failure path.
struct HugeRecord {
    qv::HandleHeader header;
    char bytes[PTRDIFF_MAX - 64];
};

// Kind number stored from bit 27 upward in every handle; the "another kind" case below swaps it
// for 12 to forge a handle of a different kind.
constexpr int kTestKind = 13;

// Four slots, all reachable by Alloc, with watermark slot choice; it logs one message for a full
// table and another for a failed record allocation, so both paths can be checked in the log.
constexpr HandleKind kSmallKind{kTestKind, 4, 4, SlotRule::Watermark, FullTable::LogText,
                                "小さい表が一杯です\n", false, "小さい表のメモリ確保に失敗しました\n", "HandleTest"};
constexpr HandleKind kFirstEmptyKind{kTestKind, 4, 4, SlotRule::FirstEmpty, FullTable::Silent,
                                     nullptr, false, nullptr, "HandleTest"};
// The %d is filled with the table's limit, so a full table logs the message with 3 in it, as
// asserted in the full-table test.
constexpr HandleKind kCapacityKind{kTestKind, 3, 3, SlotRule::FirstEmpty, FullTable::LogCapacity,
                                   "作成できる数 %d の限界を超えました", false, nullptr, "HandleTest"};
// Two slots. A full table and a failed allocation both reach the fatal hook, which the fixture
// replaces with a counter so the test keeps running.
constexpr HandleKind kFatalKind{kTestKind, 2, 2, SlotRule::Watermark, FullTable::Fatal,
                                "表が一杯です終了します", true, "メモリの確保に失敗しました", "HandleTest"};
// One slot beyond the ordinary ones, taken only on request (like a listening socket).
constexpr HandleKind kReservedKind{kTestKind, 5, 4, SlotRule::FirstEmpty, FullTable::Silent,
                                   nullptr, false, nullptr, "HandleTest"};

// Globals shared by every test: SetUp resets the five TestRecord tables, and the test that uses
// the two HugeRecord tables resets them itself.
HandleTable<TestRecord, kSmallKind> g_small;
HandleTable<TestRecord, kFirstEmptyKind> g_firstEmpty;
HandleTable<TestRecord, kCapacityKind> g_capacity;
HandleTable<TestRecord, kFatalKind> g_fatal;
HandleTable<TestRecord, kReservedKind> g_reserved;
HandleTable<HugeRecord, kSmallKind> g_hugeLogged;
HandleTable<HugeRecord, kFatalKind> g_hugeFatal;

// Counts calls of the fatal hook; SetUp sets it back to zero before each test.
int g_fatalCalls = 0;
void CountFatal() { ++g_fatalCalls; }

class HandleTableTest : public qvtest::LoggedTest {
protected:
    // The allocation count is taken after the resets, so the leak check at the end of the first
    // test counts only records that test made.
    void SetUp() override {
        LoggedTest::SetUp();
        qv::SetFatalHook(CountFatal);
        g_fatalCalls = 0;
        g_small.Reset();
        g_firstEmpty.Reset();
        g_capacity.Reset();
        g_fatal.Reset();
        g_reserved.Reset();
        allocationsAtStart_ = GetAllocationCount();
    }
    // Frees every live record of a table by enumeration, as a module's end does.
    template <class Table>
    void FreeAll(Table& table) {
        // The bound is read once, from the top down; Free lowers the watermark, so an upward loop
        // bounded by Watermark() would stop early. HandleAt gives -1 for an empty slot.
        for (int slot = table.Watermark() - 1; slot >= 0; --slot) {
            if (table.HandleAt(slot) != -1) table.Free(table.HandleAt(slot));
        }
    }

    int allocationsAtStart_ = 0;
};

// Failures are not checked, so a full table leaves -1 entries in the result.
std::vector<int> AllocMany(HandleTable<TestRecord, kSmallKind>& table, int count) {
    std::vector<int> handles;
    for (int i = 0; i < count; ++i) handles.push_back(table.Alloc());
    return handles;
}

// ---------------------------------------------------------------------------
// Handle values and slot choice
// ---------------------------------------------------------------------------

TEST_F(HandleTableTest, HandleIsSlotCheckNumberAndKind) {
    TestRecord* first = nullptr;
    TestRecord* second = nullptr;
    const int a = g_small.Alloc(&first);
    const int b = g_small.Alloc(&second);
    // Worked: kind 13 shifted by 27 is 1744830464, so a is 1744830464 and b, slot 1 with check 1,
    // is 1744830464 + 65536 + 1 = 1744896001.
    EXPECT_EQ(a, 0 | 0 << 16 | kTestKind << 27);
    EXPECT_EQ(b, 1 | 1 << 16 | kTestKind << 27);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g_small.Get(a), first);
    EXPECT_EQ(g_small.Get(b), second);
    EXPECT_EQ(first->header.checkNumber, 0);
    EXPECT_EQ(second->header.checkNumber, 1);
    EXPECT_EQ(first->payload, 0) << "records start zeroed";
    EXPECT_EQ(g_small.Count(), 2);
    EXPECT_EQ(g_small.Watermark(), 2);
    FreeAll(g_small);
    EXPECT_EQ(GetAllocationCount(), allocationsAtStart_) << "every record goes back to the allocator";
}

TEST_F(HandleTableTest, WatermarkFallsPastHolesAndRestartsAtZero) {
    const std::vector<int> h = AllocMany(g_small, 3);  // slots 0, 1, 2
    // Freeing slot 2 drops the watermark to 2, and freeing slot 1 drops it to 1: it stays one past
    // the highest live slot.
    g_small.Free(h[2]);
    g_small.Free(h[1]);
    EXPECT_EQ(g_small.Watermark(), 1);
    g_small.Free(h[0]);
    EXPECT_EQ(g_small.Watermark(), 0);
    EXPECT_EQ(g_small.Count(), 0);
    EXPECT_EQ(qv::HandleSlotOf(g_small.Alloc()), 0);
}

TEST_F(HandleTableTest, FreeingTheTopSlotSkipsEveryHoleBelowIt) {
    const std::vector<int> h = AllocMany(g_small, 4);
    g_small.Free(h[1]);
    g_small.Free(h[2]);
    EXPECT_EQ(g_small.Watermark(), 4) << "freeing below the top leaves the watermark";
    g_small.Free(h[3]);
    // Slots 1 and 2 are already empty, so freeing slot 3 moves the watermark from 4 straight down
    // to 1.
    EXPECT_EQ(g_small.Watermark(), 1);
}

TEST_F(HandleTableTest, HolesAreReusedOnlyOnceTheWatermarkIsFullLowestFirst) {
    std::vector<int> h = AllocMany(g_small, 3);
    g_small.Free(h[1]);
    g_small.Free(h[0]);
    // With slots 0 and 1 free and the watermark at 3, below the capacity of 4, slot 3 is taken
    // first. Only when the watermark reaches the capacity are holes filled, 0 before 1.
    EXPECT_EQ(qv::HandleSlotOf(g_small.Alloc()), 3) << "the watermark comes first";
    EXPECT_EQ(qv::HandleSlotOf(g_small.Alloc()), 0);
    EXPECT_EQ(qv::HandleSlotOf(g_small.Alloc()), 1);
    EXPECT_EQ(g_small.Count(), 4);
}

TEST_F(HandleTableTest, FirstEmptyKindsAlwaysTakeTheLowestEmptySlot) {
    const int a = g_firstEmpty.Alloc();
    const int b = g_firstEmpty.Alloc();
    g_firstEmpty.Alloc();
    g_firstEmpty.Free(b);
    // Slot 1 is now the lowest empty slot; after slot 0 is freed, that one is lowest.
    EXPECT_EQ(qv::HandleSlotOf(g_firstEmpty.Alloc()), 1);
    g_firstEmpty.Free(a);
    EXPECT_EQ(qv::HandleSlotOf(g_firstEmpty.Alloc()), 0);
}

TEST_F(HandleTableTest, ReservedSlotIsTakenOnlyOnRequestAndValidates) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(qv::HandleSlotOf(g_reserved.Alloc()), i);
    // Alloc fills only the four ordinary slots, so slot 4 can be reached only through AllocAt.
    EXPECT_EQ(g_reserved.Alloc(), -1) << "ordinary creation stops below the reserved slot";
    const int reserved = g_reserved.AllocAt(4, -1);
    ASSERT_NE(reserved, -1);
    EXPECT_EQ(qv::HandleSlotOf(reserved), 4);
    // Four earlier Allocs drew check numbers 0 to 3, so the reserved record gets 4.
    EXPECT_EQ(qv::HandleCheckOf(reserved), 4) << "the reserved slot shares the check counter";
    EXPECT_NE(g_reserved.Get(reserved), nullptr);
    EXPECT_EQ(g_reserved.AllocAt(5, -1), -1) << "beyond the capacity";
}

TEST_F(HandleTableTest, AllocAtKeepsAGivenCheckNumberAndRefusesAnOccupiedSlot) {
    const int old = g_small.Alloc();  // slot 0, check 0
    g_small.Alloc();                  // slot 1, check 1
    g_small.Free(old);
    // Giving check number 0 rebuilds the old handle value exactly; -1, as at 162, draws from the
    // counter instead. After two Allocs the counter stands at 2.
    const int again = g_small.AllocAt(0, 0);
    EXPECT_EQ(again, old) << "re-created under the same handle value";
    EXPECT_EQ(g_small.NextCheckNumber(), 2) << "a given check number leaves the counter alone";
    EXPECT_EQ(g_small.AllocAt(1, -1), -1);
    // Slot 2 is empty, but check number 2048 lies past the 0 to 2047 range the wrap test shows,
    // and the call is refused.
    EXPECT_EQ(g_small.AllocAt(2, 2048), -1);
    EXPECT_EQ(LogText(), "") << "refusals of AllocAt are silent";
}

// ---------------------------------------------------------------------------
// Check numbers and validation
// ---------------------------------------------------------------------------

TEST_F(HandleTableTest, StaleHandleIsRefusedAfterItsSlotIsReused) {
    const int old = g_small.Alloc();
    ASSERT_EQ(g_small.Free(old), 0);
    // The reused slot 0 draws check number 1, so the old handle, with check 0, no longer matches
    // the record.
    const int reused = g_small.Alloc();
    EXPECT_EQ(qv::HandleSlotOf(reused), qv::HandleSlotOf(old));
    EXPECT_NE(reused, old);
    EXPECT_EQ(g_small.Get(old), nullptr);
    EXPECT_EQ(g_small.Free(old), -1);
    EXPECT_NE(g_small.Get(reused), nullptr);
}

TEST_F(HandleTableTest, CheckNumberWrapsAfter2047) {
    int first = -1;
    // Each Free brings the watermark back to 0, so all 2048 cycles reuse slot 0, drawing check
    // numbers 0 to 2047.
    for (int i = 0; i < 2048; ++i) {
        const int h = g_small.Alloc();
        EXPECT_EQ(qv::HandleCheckOf(h), i);
        if (i == 0) first = h;
        g_small.Free(h);
    }
    const int h2049 = g_small.Alloc();
    EXPECT_EQ(qv::HandleCheckOf(h2049), 0) << "the 2049th record draws check number 0 again";
    // Same slot, kind and check number give the same value, so a handle kept across 2048 reuses of
    // its slot is accepted again.
    EXPECT_EQ(h2049, first) << "so the first handle of that slot is valid again";
}

TEST_F(HandleTableTest, InvalidHandlesAreRefusedWithoutALogLine) {
    const int live = g_small.Alloc();  // slot 0, check 0
    const int freed = g_small.Alloc();
    g_small.Free(freed);
    g_small.Alloc();  // slot 1 again, now with check number 2
    // Keeps only the check bits, 16 to 26, so the forged slot cases fail on the slot index alone.
    const int liveBits = live & 0x07FF0000;
    struct Case {
        const char* what;
        int handle;
    };
    // Each case is refused on a different ground: sign bit, zero, another kind, slot 4 at the
    // capacity, slot 0xFFFF, empty slot 3, the freed slot-1 handle whose slot now holds check 2,
    // and check 5 on a live slot.
    const Case cases[] = {
        {"minus one", -1},
        {"most negative", INT_MIN},
        {"negative with valid low bits", int(0x80000000u | unsigned(live))},
        {"zero", 0},
        {"another kind", live - (kTestKind << 27) + (12 << 27)},
        {"slot at the capacity", kTestKind << 27 | liveBits | 4},
        {"largest slot index", kTestKind << 27 | liveBits | 0xFFFF},
        {"empty slot", kTestKind << 27 | 3},
        {"freed handle", freed},
        {"wrong check number", live | 5 << 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g_small.Get(c.handle), nullptr) << c.what;
        EXPECT_EQ(g_small.Free(c.handle), -1) << c.what;
        // Starts at 7 so that a refused SetDeleteNotice that still wrote a notice would show.
        int notice = 7;
        EXPECT_EQ(g_small.SetDeleteNotice(c.handle, &notice), -1) << c.what;
        EXPECT_EQ(notice, 7) << c.what;
    }
    // The two live records are slot 0 and the re-created slot 1.
    EXPECT_EQ(g_small.Count(), 2) << "nothing was released";
    EXPECT_NE(g_small.Get(live), nullptr);
    EXPECT_EQ(LogText(), "");
}

// ---------------------------------------------------------------------------
// Full tables and failed allocations
// ---------------------------------------------------------------------------

TEST_F(HandleTableTest, FullTableReportsThroughItsKindsBehaviour) {
    for (int i = 0; i < 4; ++i) ASSERT_NE(g_small.Alloc(), -1);
    for (int i = 0; i < 4; ++i) ASSERT_NE(g_firstEmpty.Alloc(), -1);
    for (int i = 0; i < 3; ++i) ASSERT_NE(g_capacity.Alloc(), -1);
    for (int i = 0; i < 2; ++i) ASSERT_NE(g_fatal.Alloc(), -1);

    EXPECT_EQ(g_firstEmpty.Alloc(), -1);
    EXPECT_EQ(LogText(), "") << "a silent kind logs nothing";
    EXPECT_EQ(g_small.Alloc(), -1);
    // Each message is logged with a T: prefix and ends in \r\n, its own \n included. The capacity
    // message has no newline but still gets \r\n.
    EXPECT_EQ(LogText(), "T:小さい表が一杯です\r\n");
    EXPECT_EQ(g_capacity.Alloc(), -1);
    EXPECT_EQ(LogText(), "T:小さい表が一杯です\r\nT:作成できる数 3 の限界を超えました\r\n");
    EXPECT_EQ(g_fatalCalls, 0);
    // The counting hook returns, so Alloc carries on and returns -1 rather than ending the
    // process.
    EXPECT_EQ(g_fatal.Alloc(), -1) << "a fatal kind still fails safely when the fatal path returns";
    EXPECT_EQ(g_fatalCalls, 1);
    EXPECT_EQ(LogText(), "T:小さい表が一杯です\r\nT:作成できる数 3 の限界を超えました\r\nT:表が一杯です終了します\r\n");

    EXPECT_EQ(g_small.Count(), 4);
    // The four successful Allocs drew checks 0 to 3; the refused one drew none, so the next is 4.
    EXPECT_EQ(g_small.NextCheckNumber(), 4) << "a refused creation draws no check number";
}

TEST_F(HandleTableTest, RecordThatCannotBeAllocatedLeavesTheTableAsItWas) {
    g_hugeLogged.Reset();
    g_hugeFatal.Reset();
    // A sentinel of 1 shows that a failed Alloc leaves the out parameter as it was.
    HugeRecord* record = reinterpret_cast<HugeRecord*>(1);
    EXPECT_EQ(g_hugeLogged.Alloc(&record), -1);
    EXPECT_EQ(record, reinterpret_cast<HugeRecord*>(1));
    std::string log = LogText();
    const std::string logged = "T:小さい表のメモリ確保に失敗しました\r\n";
    ASSERT_GE(log.size(), logged.size());
    // Only the end of the log is compared, leaving room for any lines written before the message.
    EXPECT_EQ(log.substr(log.size() - logged.size()), logged);
    EXPECT_EQ(g_hugeLogged.Count(), 0);
    EXPECT_EQ(g_hugeLogged.Watermark(), 0);
    // Neither the watermark nor the check counter moved for the failed record.
    EXPECT_EQ(g_hugeLogged.NextCheckNumber(), 0);

    EXPECT_EQ(g_hugeFatal.Alloc(), -1);
    // The failed allocation of the fatal kind calls the hook exactly once and still returns -1.
    EXPECT_EQ(g_fatalCalls, 1);
    log = LogText();
    const std::string fatal = "T:メモリの確保に失敗しました\r\n";
    ASSERT_GE(log.size(), fatal.size());
    EXPECT_EQ(log.substr(log.size() - fatal.size()), fatal);
    EXPECT_EQ(g_hugeFatal.Count(), 0);
}

// ---------------------------------------------------------------------------
// Deletion notices and enumeration
// ---------------------------------------------------------------------------

TEST_F(HandleTableTest, DeletionNoticeReadsZeroThenOneSinglyOrByDeleteAll) {
    const std::vector<int> h = AllocMany(g_small, 3);
    int single = 5, byAll = 5, removed = 5;
    // Registering writes 0 into the notice at once, as the next checks show.
    ASSERT_EQ(g_small.SetDeleteNotice(h[0], &single), 0);
    ASSERT_EQ(g_small.SetDeleteNotice(h[1], &byAll), 0);
    ASSERT_EQ(g_small.SetDeleteNotice(h[2], &removed), 0);
    EXPECT_EQ(single, 0);
    EXPECT_EQ(byAll, 0);
    // A null pointer removes the registration; removed is then set to 9, so any later write would
    // show.
    ASSERT_EQ(g_small.SetDeleteNotice(h[2], nullptr), 0);
    removed = 9;

    g_small.Free(h[0]);
    // Free writes 1 only into the notice of the record it releases; byAll stays 0 until its own
    // record goes.
    EXPECT_EQ(single, 1);
    EXPECT_EQ(byAll, 0);
    FreeAll(g_small);
    EXPECT_EQ(byAll, 1);
    EXPECT_EQ(removed, 9) << "a removed registration is not written";
}

TEST_F(HandleTableTest, EnumerationRebuildsEveryLiveHandle) {
    std::vector<int> h = AllocMany(g_small, 4);
    g_small.Free(h[1]);
    std::vector<int> seen;
    // Slots below the watermark whose HandleAt is not -1 yield the same values Alloc returned, in
    // slot order.
    for (int slot = 0; slot < g_small.Watermark(); ++slot) {
        if (g_small.HandleAt(slot) != -1) seen.push_back(g_small.HandleAt(slot));
    }
    EXPECT_EQ(seen, (std::vector<int>{h[0], h[2], h[3]}));
}

TEST_F(HandleTableTest, ResetEmptiesTheTableAndRestartsTheCheckCounter) {
    const std::vector<int> h = AllocMany(g_small, 3);
    std::vector<TestRecord*> records;
    for (int handle : h) records.push_back(g_small.Get(handle));
    // Reset forgets the records without releasing them (the test frees them at 335) and restarts
    // the check counter.
    g_small.Reset();
    EXPECT_EQ(g_small.Count(), 0);
    EXPECT_EQ(g_small.Watermark(), 0);
    EXPECT_EQ(g_small.Get(h[1]), nullptr);
    EXPECT_EQ(g_small.Alloc(), h[0]) << "slot 0 and check number 0 again";
    // The records were the test's to release; a module deletes its handles before a reset.
    for (TestRecord* record : records) FreeMemory(record);
    // Frees the record created by the Alloc at 333, so no allocation is left over.
    FreeAll(g_small);
}

// ---------------------------------------------------------------------------
// The engine's tables
// ---------------------------------------------------------------------------

TEST_F(HandleTableTest, PublicDeleteNoticeRefusesHandlesThatNameNoLiveRecord) {
    int notice = 3;
    // Each handle is malformed, names an engine slot the test expects to be empty, belongs to a
    // kind without notices, or uses the test-only kind, which has no engine table.
    const int cases[] = {
        -1,
        0,
        qv::MakeHandle(qv::kGraphKind.kind, 0, 0),      // empty graph slot
        qv::MakeHandle(qv::kFontKind.kind, 0, 39),      // empty font slot
        qv::MakeHandle(qv::kGraph3DKind.kind, 0, 0xFFFF),
        qv::MakeHandle(qv::kSurfaceDataKind.kind, 0, 0),
        qv::MakeHandle(qv::kSoundKind.kind, 0, 0),      // a kind without notices
        qv::MakeHandle(kTestKind, 0, 0),
    };
    // The engine-wide entry refuses each of them with -1, never writes the notice and logs
    // nothing.
    for (int handle : cases) EXPECT_EQ(SetHandleDeleteNotice(handle, &notice), -1) << handle;
    EXPECT_EQ(notice, 3);
    EXPECT_EQ(LogText(), "");
}

}  // namespace
