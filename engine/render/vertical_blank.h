// The display's vertical blank, kept as a grid of blanks on the platform's
// millisecond clock at the display's refresh rate (60 Hz when it does not
// say), and the measurement of the frame time made at each mode change.
#pragma once

#include <cstdint>

namespace qv {

// The rate the blank grid runs at: the display's, or 60.
void SetBlankRate(int refreshRate);
int BlankRate();

// Sleeps until the next blank begins. A blank lasts its first millisecond.
void SleepToNextBlank();
bool BlankInProgress();

// Times frames by waiting for blanks and records the refresh rate, the
// frame time and the wait threshold derived from it, with their log lines.
// knownRate is what the display reported (below 60 counts as unknown).
void MeasureRefreshRate(int knownRate, int scanLines);

int MeasuredRefreshRate();
int MeasuredFrameTime();    // milliseconds; -1 when it could not be measured
int FrameWaitThreshold();   // (frame time × 2 - 4) ÷ 3; -1 when unknown

void ResetVerticalBlankForTests();

}  // namespace qv
