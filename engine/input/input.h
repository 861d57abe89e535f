// Input start and stop (keyboard, mouse, joypads) and the window messages
// that feed the input devices.
#pragma once

namespace qv {

int InitInput();
int EndInput();
bool IsInputInitialised();

// The keyboard and mouse "devices": fed by the window procedure from the
// window system's messages, read by the queries.
void OnKeyMessage(int keyCode, bool down);
void OnMouseMove(int x, int y);
void OnMouseButton(int bit, bool down);
// The window lost the focus: nothing is held any more as far as we can know.
void ReleaseAllInput();
void ReleaseMouseButtons();
bool DeviceKeyHeld(int keyCode);

// The mouse device, started and stopped with input.
void StartMouseDevice();
void StopMouseDevice();
int DeviceMouseButtons();
void DeviceMousePosition(int& x, int& y);

void ResetInputForTests();
void ResetMouseForTests();

}  // namespace qv
