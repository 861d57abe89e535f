// Game controllers through SDL's game controller and joystick interfaces.
#pragma once

#include "platform/platform.h"

namespace qv {

// Every attached controller.
JoypadService& SdlJoypads();
// Only SDL's virtual controllers (the headless platform's pads), so that a
// pad on the desk never reaches a headless run.
JoypadService& VirtualSdlJoypads();

// A hat's direction as hundredths of a degree clockwise from up, -1 centred.
int HatAngle(int sdlHat);
int SdlHatFromAngle(int angle);

}  // namespace qv
