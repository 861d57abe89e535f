// Presentation: the back screen reaches the window once a frame, drawing on
// the front screen reaches it after each call, and the vertical blank paces
// both. The engine renders in software, so the window always receives a
// software screen image.
#pragma once

#include "render/pixel_format.h"

namespace qv {

// Ends a frame: the back screen goes to the window, or, with the front
// screen as draw target, only one vertical blank passes. Counts the frame.
// 0, or -1 when no screen exists.
int PresentBackBuffer();
// The back screen (null: all of it, else the rectangle) goes to the window
// and the frame is counted. 0.
int PresentToWindow(const PixelRect* rect);
// Waits for count vertical blanks of the display (vertical_blank.h)
// (0: until a blank is in progress). 0, or -1 when there is no screen or the
// program is to end.
int WaitVerticalBlank(int count);
// After a drawing call on the front screen: the rectangle (clipped to the
// screen) becomes visible at once. 0.
int UpdateWindowRect(const PixelRect& rect);
// The window lost its picture (it was covered, say): with the back buffer as
// draw target it is shown the last frame again; no frame passes. 0.
int RepaintWindow();
// Milliseconds the last present of the back screen took.
uint32_t LastPresentMilliseconds();

}  // namespace qv
