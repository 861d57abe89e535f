// The on-screen log: text printed by the program, drawn over each frame.
// The public calls (PrintScreenLog and its kin) are declared in QvLib.h.
#pragma once

namespace qv {

void StartScreenLog();
// Engine end: the log's font goes and the log becomes inactive; its next use
// starts it again, empty.
void EndScreenLog();

// Draws the log's lines over the draw target at its top left, whatever the
// draw area, blend mode and colour scale, which are left as they were.
// Nothing happens while it is hidden or cannot start.
void DrawScreenLog();

// Line `index` of the log as it is kept (empty past the lines in use); for tests.
const char* ScreenLogLine(int index);

}  // namespace qv
