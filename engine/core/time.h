// Clocks and waits. The public calls are in QvLib.h.
#pragma once

#include <cstdint>

namespace qv {

struct TimingState {
    bool counterUsable = false;   // the high-resolution counter won the timer test
    uint64_t counterFrequency = 0;
    bool cycleCounterUsable = false;
    uint64_t cycleFrequency = 0;
    uint32_t minTimerPeriod = 1;
};

TimingState& Timing();

// ticks × 1 000 000 / frequency without overflowing 64 bits after long uptimes.
uint64_t TicksToMicroseconds(uint64_t ticks, uint64_t frequency);

// Compares the millisecond clock with the high-resolution counter, pumping
// messages between polls, and keeps the counter when it moves at least as
// often. Writes its result lines to the log.
void RunTimerTest();

// Wrap-safe: has the millisecond clock moved at least ms past start?
inline bool MillisecondsPassed(uint32_t start, uint32_t now, uint32_t ms) { return uint32_t(now - start) >= ms; }

}  // namespace qv
