// The public call lock: recursive and strictly first come, first served.
// LockEngineCalls and UnlockEngineCalls are public (QvLib.h).
#pragma once

#include <thread>

namespace qv {

// Used by engine end after its own release; the next lock sets it up again.
void DismantleEngineCallLock();
bool IsEngineCallLockSetUp();
// Number of threads queued for the lock (tests use it to order arrivals).
int EngineCallLockWaiters();
bool EngineCallLockHeldByMe();

// Holds the lock for a scope.
class EngineCallGuard {
public:
    EngineCallGuard();
    ~EngineCallGuard();
    EngineCallGuard(const EngineCallGuard&) = delete;
    EngineCallGuard& operator=(const EngineCallGuard&) = delete;
};

}  // namespace qv
