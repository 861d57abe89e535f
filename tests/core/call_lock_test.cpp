// The public call lock: recursion, first come first served, stray unlocks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "QvLib.h"
#include "core/call_lock.h"

namespace {

void WaitForWaiters(int count) {
    while (qv::EngineCallLockWaiters() != count) std::this_thread::yield();
}

// The lock is taken three times, so after the first two unlocks its depth is still one. The other
// thread, already queued, must still be waiting 20 ms later, and it gets the lock only at the
// third unlock.
TEST(CallLock, HolderReleasesOnlyAtTheLastOfNestedUnlocks) {
    LockEngineCalls();
    LockEngineCalls();
    LockEngineCalls();
    std::atomic<bool> taken{false};
    std::thread other([&] {
        LockEngineCalls();
        taken = true;
        UnlockEngineCalls();
    });
    WaitForWaiters(1);
    UnlockEngineCalls();
    UnlockEngineCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(taken);
    UnlockEngineCalls();
    other.join();
    EXPECT_TRUE(taken);
    EXPECT_FALSE(qv::EngineCallLockHeldByMe());
}

TEST(CallLock, WaitersGetTheLockInTheOrderTheyAsked) {
    LockEngineCalls();
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&order, i] {
            LockEngineCalls();
            // The pushes need no mutex of their own, because the call lock lets only one thread at
            // a time reach this line.
            order.push_back(i);
            UnlockEngineCalls();
        });
        WaitForWaiters(i + 1);  // thread i is queued before thread i + 1 starts
    }
    // This release hands the lock to thread 0, and each thread's own unlock passes it to the next
    // one in the queue, which gives 0, 1, 2.
    UnlockEngineCalls();
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(CallLock, NewcomerQueuesBehindWaitersEvenWhenTheLockIsFree) {
    LockEngineCalls();
    std::vector<int> order;
    std::thread first([&] {
        LockEngineCalls();
        order.push_back(1);
        UnlockEngineCalls();
    });
    WaitForWaiters(1);
    // Released here, the lock belongs to the waiter; this thread must queue.
    UnlockEngineCalls();
    // This request waits for the earlier waiter even though nobody holds the lock when it is made,
    // so 2 is pushed only after 1.
    LockEngineCalls();
    order.push_back(2);
    UnlockEngineCalls();
    first.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(CallLock, UnlockFromAThreadThatDoesNotHoldItIsIgnored) {
    LockEngineCalls();
    int result = 0;
    // The stranger's unlock returns -1 and changes nothing, so this thread still holds the lock
    // and its own unlock returns 0.
    std::thread stranger([&] { result = UnlockEngineCalls(); });
    stranger.join();
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(qv::EngineCallLockHeldByMe());
    EXPECT_EQ(UnlockEngineCalls(), 0);
    EXPECT_FALSE(qv::EngineCallLockHeldByMe());
    EXPECT_EQ(UnlockEngineCalls(), -1);  // not held any more
}

TEST(CallLock, DismantledLockSetsItselfUpAgain) {
    LockEngineCalls();
    qv::DismantleEngineCallLock();  // held: stays
    EXPECT_TRUE(qv::IsEngineCallLockSetUp());
    UnlockEngineCalls();
    // With the lock no longer held, dismantling takes it down, and the next LockEngineCalls sets
    // it up again by itself.
    qv::DismantleEngineCallLock();
    EXPECT_FALSE(qv::IsEngineCallLockSetUp());
    LockEngineCalls();
    EXPECT_TRUE(qv::IsEngineCallLockSetUp());
    UnlockEngineCalls();
}

}  // namespace
