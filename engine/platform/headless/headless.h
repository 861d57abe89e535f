// Test controls of the headless platform: a virtual desktop, a window that
// lives only in memory, a virtual clock that moves only when the program
// sleeps, and the debugger channel's newest text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qv::headless {

// Back to the defaults: clock at kStartMilliseconds, 1920 × 1080 desktop at
// 16 bits, no window, sound output closed, nothing failing, empty debugger
// capture and mixed sound.
void Reset();
constexpr uint32_t kStartMilliseconds = 10000;

void SetMilliseconds(uint32_t ms);
void AdvanceMilliseconds(uint32_t ms);

void SetDesktop(int width, int height, int bitsPerPixel);
// The desktop changes its mode while the program runs: the window is told.
void ChangeDesktop(int width, int height, int bitsPerPixel);
// Failure switches for the start-up paths.
void SetDisplayAvailable(bool available);      // false: Start() fails
void SetWindowCreationFails(bool fails);
void SetOtherInstanceRunning(bool running);
// The display refuses to show this mode (width, height, bits per pixel).
void RefuseDisplayMode(int width, int height, int bitsPerPixel);
// The display refuses this refresh rate (0 is its default rate) in every mode.
void RefuseRefreshRate(int hertz);
// Opening the display fails this many times before it works.
void SetDisplayOpenFailures(int hardware, int software);

// The display loses the pixels it held (as a lost full-screen device would):
// the next pump restores every graphic.
void SimulateDeviceLoss();

// Queues a message as if the window system had sent it now.
void PostWindowMessage(MessageKind kind, int param = 0);

// Scripted input by frame number (a frame is one presented screen):
//   12 key Z down        key by the engine's key name (see platform/key_names.cpp)
//   40 mouse 120 220     cursor position in the client area, window pixels
//   41 button left down  left, right, middle or a button number 1-8
//   50 wheel -2          notches, positive away from the user
//   60 focus lost        or: focus gained
//   70 device lost       the display loses its pixels (SimulateDeviceLoss)
//   30 pad 1 button 3 down   a pad's button 1-32 (plugs the pad in if it is not yet)
//   31 pad 1 axis 0 -32768   axis 0 X, 1 Y, 2 second X, 3 second Y; -32768 ... 32767
//   32 pad 1 hat 0 up-right  up, up-right, right, ... up-left, centred
//   33 pad 2 connect         or: disconnect
//   90 close             the user closes the window
// Lines may carry # comments. Events of a frame arrive when the program
// pumps messages after that many presents. While the window is inactive the
// program is paused and no frame passes, so the script's next event then
// comes at once. Returns false with "line N: reason" for a bad line, and
// schedules nothing of that script then.
bool LoadEventScript(const std::string& script, std::string* error);
void ScheduleMessage(int frame, const Message& message);
int PresentedFrames();
// The script QV_EVENTS names, read when the display starts; a bad one makes the start fail.
constexpr const char* kEventsVariable = "QV_EVENTS";

// Presented frames. The window keeps the last frame it was shown (a finished
// frame or drawing on the front screen) as it was given; 16-bit frames are
// 5:6:5, 32-bit ones 8:8:8. QV_FRAMES=DIR writes every finished frame as
// DIR/NNNNNN.png (its frame number, six digits), or only the frames that
// QV_FRAMES_AT=10,20,300 lists (platform/frame_capture.h; the SDL window
// honours both as well); a bad list makes the start fail. A frame given
// without pixels is counted all the same.
// The last frame the window was shown, as 0xAARRGGBB (alpha 0xFF) row by
// row; false when it was shown none.
bool LastFrame(int& width, int& height, std::vector<uint32_t>& argb);
// The same frame unconverted: rows of width × bitsPerPixel / 8 bytes, no padding.
bool LastFrameRaw(int& width, int& height, int& bitsPerPixel, std::vector<uint8_t>& pixels);
// How often drawing on the front screen updated the window.
int WindowUpdates();
// Captures as QV_FRAMES does: into the folder (empty: none), every frame or the listed ones.
void CaptureFrames(const std::string& folder, const std::vector<int>& frames);

// What the window was asked to be.
bool WindowExists();
bool WindowFullScreen();
bool WindowResizable();
int IconWidth();          // 0 when no icon was set
void CursorPosition(int& x, int& y);
const std::string& WindowTitle();   // code page 932, as given
WindowDesc LastWindowDesc();

// Sound output: a device without a thread that mixes up to the virtual clock
// (44100 frames a second, the fraction carried) whenever the engine touches
// it. A clock set back mixes nothing; one moved more than a minute at once is
// heard as a minute. False: opening the device fails, as on a machine without
// sound.
void SetAudioAvailable(bool available);
// What the device mixed since it opened or was cleared, 16-bit stereo
// interleaved (left, right); the newest minute of it in a long run.
const std::vector<int16_t>& MixedAudio();
void ClearMixedAudio();

// Game controllers: up to 8 pads, SDL virtual joysticks named "Headless pad N",
// each with 4 axes, 32 buttons and 4 hats. Plugging in and pulling out reach
// the engine as window messages. Buttons count from 1, axes and hats from 0;
// a state call plugs the pad in first. False for a number out of range.
constexpr int kMaxPads = 8;
bool ConnectPad(int pad);
bool DisconnectPad(int pad);
bool SetPadButton(int pad, int button, bool down);
bool SetPadAxis(int pad, int axis, int value);
bool SetPadHat(int pad, int hat, int angle);   // hundredths of a degree from up; -1 centred
// The motors as the engine last set them (0-65535); false when the pad is not plugged in.
bool PadRumble(int pad, int& low, int& high);

// The newest 64 KiB written to the debugger channel (all of it when less).
const std::string& DebugOutput();
void ClearDebugOutput();

}  // namespace qv::headless
