// Test controls of the headless platform: a virtual desktop, a window that
// lives only in memory, a virtual clock that moves only when the program
// sleeps, and a captured debugger channel.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace qv::headless {

// Back to the defaults: clock at kStartMilliseconds, 1920 × 1080 desktop at
// 16 bits, no window, nothing failing, empty debugger capture.
void Reset();
constexpr uint32_t kStartMilliseconds = 10000;

void SetMilliseconds(uint32_t ms);
void AdvanceMilliseconds(uint32_t ms);

void SetDesktop(int width, int height, int bitsPerPixel);
// Failure switches for the start-up paths.
void SetDisplayAvailable(bool available);      // false: Start() fails
void SetWindowCreationFails(bool fails);
void SetOtherInstanceRunning(bool running);
// Opening the display fails this many times before it works.
void SetDisplayOpenFailures(int hardware, int software);

// Queues a message as if the window system had sent it.
void PostWindowMessage(MessageKind kind, int param = 0);

// What the window was asked to be.
bool WindowExists();
const std::string& WindowTitle();   // code page 932, as given
WindowDesc LastWindowDesc();

const std::string& DebugOutput();
void ClearDebugOutput();

}  // namespace qv::headless
