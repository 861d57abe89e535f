// Putting the screen's frames into the SDL window. With a renderer on a
// graphics device the frame goes up as a streaming texture and the device
// scales it. When SDL's only renderer is its software one (the dummy driver,
// X11 without GL), that texture would be one more copy of every frame on the
// way into the window's pixels, so the frame is converted straight into the
// window surface instead. A window has one or the other, never both: SDL
// drops the one when the other is made, so the choice is made once, on open.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace qv {

class SdlPresenter {
public:
    ~SdlPresenter() { Close(); }

    // Chooses the way into the window; false when the window can show nothing.
    bool Open(SDL_Window* window);
    void Close();
    bool IsOpen() const { return window_ != nullptr; }

    // Puts the frame into the window's next picture, scaled to the client
    // area, or in full screen kept in its aspect between black bars.
    // waitForBlank asks the device, where there is one, to show it at the
    // vertical blank.
    bool Draw(const ScreenFrame& frame, bool waitForBlank);
    // True when the picture drawn last will be shown at the vertical blank;
    // otherwise the caller paces the frames itself.
    bool WaitsForBlank() const { return renderer_ && vsync_ && vsyncWorks_; }
    // The drawn picture as 0xAARRGGBB rows, as the window is about to show it.
    bool ReadBack(std::vector<uint32_t>& argb, int& width, int& height);
    void Show();

    // The graphics device was reset: its textures are gone.
    void DropTexture();

private:
    bool DrawWithRenderer(const ScreenFrame& frame, bool waitForBlank);
    bool DrawOnSurface(const ScreenFrame& frame);
    bool PrepareTexture(const ScreenFrame& frame);
    SDL_Surface* FrameSurface(const ScreenFrame& frame);
    SDL_Surface* ScratchSurface(int width, int height, Uint32 format);
    bool FullScreen() const;

    SDL_Window* window_ = nullptr;
    // The device's way.
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool vsync_ = false;
    bool vsyncWorks_ = true;
    // The window surface's way: the frame's own pixels seen as a surface, and
    // a frame-sized copy in the window's format for scaling (SDL stretches
    // quickly only between surfaces of one format).
    SDL_Surface* frameSurface_ = nullptr;
    SDL_Surface* scratch_ = nullptr;
};

}  // namespace qv
