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

// The key state table as the last refresh left it, for the joypads'
// keyboard keys; the lazy start-up of a query (true: answer with result).
void RefreshKeyboardState();
bool KeyStateHeld(int keyCode);
bool StartsInputInstead(int& result);
// Activation changed: the devices follow the window's new state.
void ReacquireInputDevices();

// The joypads (joypad.cpp), started and ended with input.
void InitJoypads();
// The window system's way: every pad found is read, the count is 8; returns the pads found.
int InitJoypadsWithoutDevices();
void ReleaseJoypads();
void SetJoypadKeyDefaults();
void OnJoypadsChanged();
void ReacquireJoypads();
void UpdateJoypadVibration();
// An axis position 0 ... 65535 as -1000 ... 1000, with the dead zone (a
// ratio of the half range) in the middle reading 0.
int JoypadAxisValue(int raw, double deadZone);

void ResetInputForTests();
void ResetMouseForTests();

}  // namespace qv
