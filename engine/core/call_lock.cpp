// The public call lock. A plain recursive mutex would let the fastest thread
// win again and again; here a releasing thread hands the lock to the longest
// waiter, and a newcomer queues behind waiters even while the lock is free.
// Each waiter sleeps on its own condition variable, so a release wakes
// exactly the thread whose turn it is.
#include "core/call_lock.h"

#include <condition_variable>
#include <mutex>

#include "QvLib.h"

namespace qv {

namespace {

struct Waiter {
    std::thread::id id;
    std::condition_variable wake;
    bool woken = false;
    Waiter* next = nullptr;
};

struct CallLock {
    std::mutex guard;  // held only for bookkeeping, never while waiting
    bool setUp = false;
    bool locked = false;
    int depth = 0;
    std::thread::id owner;
    Waiter* first = nullptr;  // the longest waiter
    Waiter* last = nullptr;
    int waiters = 0;
};

CallLock g_lock;

void Take(std::thread::id id) {
    g_lock.locked = true;
    g_lock.owner = id;
    g_lock.depth += 1;
}

}  // namespace

void DismantleEngineCallLock() {
    std::lock_guard<std::mutex> g(g_lock.guard);
    // A lock that is held or has a queue stays: dismantling it would strand them.
    if (g_lock.locked || g_lock.first) return;
    g_lock.setUp = false;
}

bool IsEngineCallLockSetUp() {
    std::lock_guard<std::mutex> g(g_lock.guard);
    return g_lock.setUp;
}

int EngineCallLockWaiters() {
    std::lock_guard<std::mutex> g(g_lock.guard);
    return g_lock.waiters;
}

bool EngineCallLockHeldByMe() {
    std::lock_guard<std::mutex> g(g_lock.guard);
    return g_lock.locked && g_lock.owner == std::this_thread::get_id();
}

EngineCallGuard::EngineCallGuard() { LockEngineCalls(); }
EngineCallGuard::~EngineCallGuard() { UnlockEngineCalls(); }

}  // namespace qv

using qv::g_lock;

int LockEngineCalls() {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> g(g_lock.guard);
    g_lock.setUp = true;
    if (g_lock.locked ? g_lock.owner == me : g_lock.first == nullptr) {
        qv::Take(me);
        return 0;
    }
    qv::Waiter self;
    self.id = me;
    if (g_lock.last) g_lock.last->next = &self;
    else g_lock.first = &self;
    g_lock.last = &self;
    g_lock.waiters += 1;
    for (;;) {
        self.wake.wait(g, [&] { return self.woken; });
        self.woken = false;
        if (!g_lock.locked && g_lock.first == &self) break;
    }
    g_lock.first = self.next;
    if (!g_lock.first) g_lock.last = nullptr;
    g_lock.waiters -= 1;
    qv::Take(me);
    return 0;
}

int UnlockEngineCalls() {
    std::lock_guard<std::mutex> g(g_lock.guard);
    // Only the holder may release: a stray unlock from another thread would
    // otherwise drive the depth below zero and leave the lock held for good.
    if (!g_lock.locked || g_lock.owner != std::this_thread::get_id()) return -1;
    g_lock.depth -= 1;
    if (g_lock.depth > 0) return 0;
    g_lock.locked = false;
    g_lock.owner = std::thread::id();
    if (g_lock.first) {
        g_lock.first->woken = true;
        g_lock.first->wake.notify_one();
    }
    return 0;
}
