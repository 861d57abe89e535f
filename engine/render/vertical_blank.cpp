/*
 * Keeps a millisecond grid of blanks at the set refresh rate, blank n beginning at floor(n × 1000
 * ÷ rate), and lets callers sleep to the next blank or test whether one begins now.
 * MeasureRefreshRate times repeated sleeps to the next blank, keeps the most repeated duration as
 * the frame time and stores it with a wait threshold and a rate. All of this state lives in
 * file-scope globals that the test reset returns to their defaults.
 */
#include "render/vertical_blank.h"

#include <algorithm>

#include "QvLib.h"
#include "core/log.h"
#include "core/test_reset.h"
#include "platform/platform.h"

namespace qv {

namespace {

constexpr int kDefaultRate = 60;
constexpr int kMeasureRounds = 5;
constexpr int kSamplesKnownRate = 4;
constexpr int kSamplesUnknownRate = 20;

int g_rate = kDefaultRate;
int g_measuredRate = kDefaultRate;
int g_frameTime = -1;
int g_waitThreshold = -1;

// Blank n begins at this millisecond of the grid.
uint64_t BlankTime(uint64_t blank) { return blank * 1000 / uint64_t(g_rate); }

// The last blank that began at or before the time.
uint64_t BlankAtOrBefore(uint64_t ms) {
    // The estimate can fall one short: at rate 60 and 16 ms it gives 0, but blank 1 begins at
    // floor(16.67) = 16, so the loop moves on to 1.
    uint64_t blank = ms * uint64_t(g_rate) / 1000;
    while (BlankTime(blank + 1) <= ms) ++blank;
    return blank;
}

// The value that occurs most often among the samples, if one occurs twice;
// between two as common the longer, since a frame lasts at least that long.
int RepeatedSample(const int* samples, int count) {
    // Starting the count at 1 means a value seen once never wins, so all-distinct samples give -1.
    int best = -1, bestCount = 1;
    for (int i = 0; i < count; ++i) {
        const int n = int(std::count(samples, samples + count, samples[i]));
        if (n > bestCount || (n == bestCount && samples[i] > best)) {
            best = samples[i];
            bestCount = n;
        }
    }
    return bestCount > 1 ? best : -1;
}

}  // namespace

void SetBlankRate(int refreshRate) { g_rate = refreshRate > 0 ? refreshRate : kDefaultRate; }
int BlankRate() { return g_rate; }

void SleepToNextBlank() {
    ClockService& clock = *GetPlatform().clock;
    const uint64_t now = clock.Milliseconds();
    // The next blank begins strictly after now, so the sleep is at least 1 ms.
    clock.Sleep(uint32_t(BlankTime(BlankAtOrBefore(now) + 1) - now));
}

bool BlankInProgress() {
    const uint64_t now = GetPlatform().clock->Milliseconds();
    // True only during the exact millisecond a blank begins.
    return BlankTime(BlankAtOrBefore(now)) == now;
}

void MeasureRefreshRate(int knownRate, int scanLines) {
    ClockService& clock = *GetPlatform().clock;
    // Rates below 60 count as unknown and take 20 samples instead of 4.
    const bool known = knownRate >= 60;
    const int sampleCount = known ? kSamplesKnownRate : kSamplesUnknownRate;
    AddLogFormat("スキャンラインの数:%d\n", scanLines);

    int samples[kSamplesUnknownRate] = {};
    int frameTime = -1;
    uint64_t roundTicks = 0;
    const uint64_t frequency = clock.CounterFrequency();
    for (int round = 0; round < kMeasureRounds && frameTime < 0; ++round) {
        // Starting on a blank makes the first sample a full frame.
        SleepToNextBlank();
        const uint64_t roundStart = clock.CounterTicks();
        for (int i = 0; i < sampleCount; ++i) {
            const uint32_t start = clock.Milliseconds();
            SleepToNextBlank();
            samples[i] = int(clock.Milliseconds() - start);
        }
        roundTicks = clock.CounterTicks() - roundStart;
        frameTime = RepeatedSample(samples, sampleCount);
    }

    if (known) {
        g_measuredRate = knownRate;
    } else if (frequency > 0 && roundTicks > 0) {
        // Whole hertz; tenths above 5 round up.
        const uint64_t tenths = uint64_t(sampleCount) * frequency * 10 / roundTicks;
        // With 20 samples over 334 ticks at 1000 per second, tenths is 598, and the rate becomes
        // 59 + 1 = 60.
        g_measuredRate = int(tenths / 10 + (tenths % 10 > 5 ? 1 : 0));
    }
    g_frameTime = frameTime;
    // A frame time of 17 ms gives (34 - 4) ÷ 3 = 10.
    g_waitThreshold = frameTime >= 0 ? (frameTime * 2 - 4) / 3 : -1;
    if (frameTime >= 0) AddLogFormatLine("１フレーム当たりの時間は %d msecです", frameTime);
    else AddLogText("１フレームの時間を正常に取得できませんでした\n");
    for (int i = 0; i < sampleCount; ++i) AddLogFormatLine("\tTri%02d:%d msec", i, samples[i]);
}

int MeasuredRefreshRate() { return g_measuredRate; }
int MeasuredFrameTime() { return g_frameTime; }
int FrameWaitThreshold() { return g_waitThreshold; }

void ResetVerticalBlankForTests() {
    g_rate = g_measuredRate = kDefaultRate;
    g_frameTime = g_waitThreshold = -1;
}
const TestReset kTestReset{ResetVerticalBlankForTests};

}  // namespace qv
