// The millisecond and microsecond clocks, waits that keep the window alive,
// the local date and the timer test run at window creation.
#include "core/time.h"

#include "QvLib.h"
#include "core/lifecycle.h"
#include "core/log.h"
#include "platform/platform.h"
#include "core/test_reset.h"

namespace qv {

namespace {
TimingState g_timing;
}

TimingState& Timing() { return g_timing; }

namespace {
// Registered with the test-reset list during static initialisation; it returns every timing field
// to its default.
void ResetTimingForTests() { g_timing = TimingState{}; }
const TestReset kTestReset{ResetTimingForTests};
}  // namespace

uint64_t TicksToMicroseconds(uint64_t ticks, uint64_t frequency) {
    if (frequency == 0) return 0;
    // Whole seconds and the remainder are scaled separately. For example, 3 000 005 ticks at a
    // frequency of 1 000 000 gives 3 000 000 + 5 = 3 000 005 µs. A zero frequency yields 0.
    return ticks / frequency * 1000000u + ticks % frequency * 1000000u / frequency;
}

void RunTimerTest() {
    ClockService& clock = *GetPlatform().clock;
    g_timing.counterFrequency = clock.CounterFrequency();
    g_timing.counterUsable = g_timing.counterFrequency != 0;
    if (!g_timing.counterUsable) return;

    AddLogText("タイマーの精度を検査します\n");
    const uint32_t start = clock.Milliseconds();
    uint32_t lastMs = start;
    uint64_t lastTicks = clock.CounterTicks();
    int msChanges = 0;
    int counterChanges = 0;
    // Polls until either clock has changed 60 times, one second has passed, or message pumping
    // returns nonzero. The counter is kept only if it changed at least as often as the millisecond
    // clock.
    while (msChanges < 60 && counterChanges < 60) {
        uint32_t ms = clock.Milliseconds();
        uint64_t ticks = clock.CounterTicks();
        if (ms != lastMs) ++msChanges;
        if (ticks != lastTicks) ++counterChanges;
        lastMs = ms;
        lastTicks = ticks;
        if (MillisecondsPassed(start, ms, 1000)) break;
        if (PumpMessages() != 0) break;
    }
    AddLogFormatLine("精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", msChanges, counterChanges);
    if (counterChanges >= msChanges) {
        AddLogFormatLine("パフォーマンスカウンターを使用します タイマー分解能 : %lf KHz ",
                     double(g_timing.counterFrequency) / 1000.0);
    } else {
        g_timing.counterUsable = false;
        AddLogFormatLine("マルチメディアタイマーを使用します タイマー分解能 : %d.00 ms ", int(g_timing.minTimerPeriod));
    }
}

}  // namespace qv

uint32_t GetMillisecondCount() { return qv::GetPlatform().clock->Milliseconds(); }

uint64_t GetMicrosecondCount(int useCycleCounter) {
    qv::Platform& p = qv::GetPlatform();
    const qv::TimingState& t = qv::g_timing;
    // The cycle counter is used only when the argument is exactly 1, the processor measurement
    // marked it usable, and the engine is initialised. Otherwise the high-resolution counter is
    // used, and failing that the millisecond clock times 1000.
    if (useCycleCounter == 1 && t.cycleCounterUsable && qv::IsEngineInitialised())
        return qv::TicksToMicroseconds(p.system->CycleCount(), t.cycleFrequency);
    if (t.counterUsable) return qv::TicksToMicroseconds(p.clock->CounterTicks(), t.counterFrequency);
    return uint64_t(p.clock->Milliseconds()) * 1000u;
}

int WaitMilliseconds(int ms) {
    qv::ClockService& clock = *qv::GetPlatform().clock;
    const uint32_t start = clock.Milliseconds();
    const uint32_t span = ms > 0 ? uint32_t(ms) : 0;
    // Messages are pumped once before the first check, so even ms ≤ 0 pumps. A nonzero pump result
    // ends the wait early, but 0 is returned either way.
    if (PumpMessages() != 0) return 0;
    while (!qv::MillisecondsPassed(start, clock.Milliseconds(), span)) {
        clock.Sleep(1);
        if (PumpMessages() != 0) return 0;
    }
    return 0;
}

int ReadLocalDateTime(DateTime* out) {
    if (!out) return -1;
    qv::GetPlatform().clock->LocalTime(*out);
    return 0;
}

int WaitForKeyPress() {
    qv::ClockService& clock = *qv::GetPlatform().clock;
    // A key still held from before does not count: wait for its release first.
    while (PumpMessages() == 0 && CheckAnyInput(7) != 0) clock.Sleep(1);
    // Returns the first nonzero CheckAnyInput result, or 0 when pumping returns nonzero before any
    // input arrives.
    int input = 0;
    while (PumpMessages() == 0) {
        input = CheckAnyInput(7);
        if (input != 0) break;
        clock.Sleep(1);
    }
    return input;
}
