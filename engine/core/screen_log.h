// The on-screen log: text printed by the program, drawn over each frame.
#pragma once

namespace qv {

void StartScreenLog();
void EndScreenLog();

}  // namespace qv
