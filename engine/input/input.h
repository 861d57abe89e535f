// Input start and stop (keyboard, mouse, joypads).
#pragma once

namespace qv {

int InitInput();
int EndInput();

}  // namespace qv
