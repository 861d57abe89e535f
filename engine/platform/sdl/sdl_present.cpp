#include "platform/sdl/sdl_present.h"

namespace qv {

namespace {

Uint32 FrameFormat(const ScreenFrame& frame) {
    return frame.bitsPerPixel == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
}

// The whole output in a window; in full screen the largest centred
// rectangle of the picture's aspect, with black bars beside it.
SDL_Rect PictureArea(int outWidth, int outHeight, int width, int height, bool fullScreen) {
    if (!fullScreen) return SDL_Rect{0, 0, outWidth, outHeight};
    int w = outWidth, h = int(int64_t(outWidth) * height / width);
    if (h > outHeight) {
        h = outHeight;
        w = int(int64_t(outHeight) * width / height);
    }
    return SDL_Rect{(outWidth - w) / 2, (outHeight - h) / 2, w, h};
}

// Black over what the picture leaves of the surface: cheaper than clearing
// all of it first.
void FillBars(SDL_Surface* surface, const SDL_Rect& picture) {
    const int right = picture.x + picture.w, bottom = picture.y + picture.h;
    const SDL_Rect bars[4] = {
        {0, 0, surface->w, picture.y},
        {0, bottom, surface->w, surface->h - bottom},
        {0, picture.y, picture.x, picture.h},
        {right, picture.y, surface->w - right, picture.h},
    };
    SDL_FillRects(surface, bars, 4, SDL_MapRGB(surface->format, 0, 0, 0));
}

// The 8:8:8 surfaces (X11's and the dummy driver's) that WidenFrame writes.
bool IsEightBitChannels(const SDL_PixelFormat* format) {
    return format->format == SDL_PIXELFORMAT_RGB888 || format->format == SDL_PIXELFORMAT_ARGB8888;
}

// 5:6:5 to opaque 8:8:8, each channel widened by repeating its top bits, so
// white stays white; SDL's conversion blit gives 0xFFFEFF for it. It is also
// faster than that blit: kept in 16-bit steps, the loop becomes vector code.
void WidenRow(const uint16_t* in, uint32_t* out, int count) {
    for (int x = 0; x < count; ++x) {
        const uint16_t p = in[x];
        const uint16_t r = uint16_t((p >> 8 & 0xF8) | p >> 13);
        const uint16_t g = uint16_t((p >> 3 & 0xFC) | (p >> 9 & 3));
        const uint16_t b = uint16_t((p << 3 & 0xF8) | (p >> 2 & 7));
        out[x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g << 8 | b);
    }
}

void WidenFrame(const ScreenFrame& frame, void* pixels, int pitch) {
    for (int y = 0; y < frame.height; ++y) {
        WidenRow(reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(frame.pixels) +
                                                   size_t(y) * size_t(frame.pitch)),
                 reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * size_t(pitch)),
                 frame.width);
    }
}

}  // namespace

bool SdlPresenter::Open(SDL_Window* window) {
    Close();
    // Only a renderer on a device is worth its texture; a software one
    // (SDL_RENDER_DRIVER may name it) would draw into the window surface anyway.
    renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    SDL_RendererInfo info{};
    if (renderer_ && (SDL_GetRendererInfo(renderer_, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE))) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (!renderer_ && !SDL_GetWindowSurface(window)) return false;
    window_ = window;
    vsync_ = false;
    vsyncWorks_ = true;
    return true;
}

void SdlPresenter::Close() {
    DropTexture();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (frameSurface_) SDL_FreeSurface(frameSurface_);
    if (scratch_) SDL_FreeSurface(scratch_);
    renderer_ = nullptr;
    frameSurface_ = nullptr;
    scratch_ = nullptr;
    window_ = nullptr;
}

void SdlPresenter::DropTexture() {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
}

bool SdlPresenter::FullScreen() const { return SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN; }

bool SdlPresenter::Draw(const ScreenFrame& frame, bool waitForBlank) {
    if (!window_) return false;
    return renderer_ ? DrawWithRenderer(frame, waitForBlank) : DrawOnSurface(frame);
}

bool SdlPresenter::DrawWithRenderer(const ScreenFrame& frame, bool waitForBlank) {
    if (!PrepareTexture(frame)) return false;
    if (waitForBlank != vsync_) {
        vsyncWorks_ = SDL_RenderSetVSync(renderer_, waitForBlank ? 1 : 0) == 0;
        vsync_ = waitForBlank;
    }
    if (SDL_UpdateTexture(texture_, nullptr, frame.pixels, frame.pitch) != 0) return false;
    // In a window the picture covers the output whole; only full screen's
    // bars need clearing (a clear costs as much as the copy).
    const bool fullScreen = FullScreen();
    if (fullScreen) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    int outWidth = 0, outHeight = 0;
    if (SDL_GetRendererOutputSize(renderer_, &outWidth, &outHeight) != 0)
        SDL_GetWindowSize(window_, &outWidth, &outHeight);
    const SDL_Rect area = PictureArea(outWidth, outHeight, frame.width, frame.height, fullScreen);
    return SDL_RenderCopy(renderer_, texture_, nullptr, &area) == 0;
}

// The texture is made again whenever the screen's size or depth changes.
bool SdlPresenter::PrepareTexture(const ScreenFrame& frame) {
    const Uint32 format = FrameFormat(frame);
    Uint32 textureFormat = 0;
    int width = 0, height = 0;
    if (texture_ && SDL_QueryTexture(texture_, &textureFormat, nullptr, &width, &height) == 0 &&
        textureFormat == format && width == frame.width && height == frame.height) {
        return true;
    }
    DropTexture();
    // Scaled pixels stay sharp squares, as a stretched bitmap transfer gives.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    texture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
    return texture_ != nullptr;
}

bool SdlPresenter::DrawOnSurface(const ScreenFrame& frame) {
    // SDL makes a new window surface after every change of the window's size.
    SDL_Surface* out = SDL_GetWindowSurface(window_);
    SDL_Surface* in = FrameSurface(frame);
    if (!out || !in) return false;
    const bool widen = frame.bitsPerPixel == 16 && IsEightBitChannels(out->format);
    const bool fullScreen = FullScreen();
    SDL_Rect area = PictureArea(out->w, out->h, frame.width, frame.height, fullScreen);
    if (fullScreen) FillBars(out, area);
    if (area.w == frame.width && area.h == frame.height) {
        if (!widen) return SDL_BlitSurface(in, nullptr, out, &area) == 0;
        WidenFrame(frame, static_cast<uint8_t*>(out->pixels) + area.y * out->pitch + area.x * 4, out->pitch);
        return true;
    }
    // SDL stretches quickly only within one format: convert first.
    if (in->format->format != out->format->format) {
        SDL_Surface* scratch = ScratchSurface(frame.width, frame.height, out->format->format);
        if (!scratch) return false;
        if (widen) WidenFrame(frame, scratch->pixels, scratch->pitch);
        else if (SDL_BlitSurface(in, nullptr, scratch, nullptr) != 0) return false;
        in = scratch;
    }
    return SDL_BlitScaled(in, nullptr, out, &area) == 0;
}

// The frame's pixels as a surface, without a copy; the engine keeps its
// screen in one place, so this is made again only when the screen changes.
SDL_Surface* SdlPresenter::FrameSurface(const ScreenFrame& frame) {
    const Uint32 format = FrameFormat(frame);
    if (frameSurface_ && frameSurface_->pixels == frame.pixels && frameSurface_->pitch == frame.pitch &&
        frameSurface_->w == frame.width && frameSurface_->h == frame.height &&
        frameSurface_->format->format == format) {
        return frameSurface_;
    }
    if (frameSurface_) SDL_FreeSurface(frameSurface_);
    frameSurface_ = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<void*>(frame.pixels), frame.width, frame.height,
                                                       frame.bitsPerPixel, frame.pitch, format);
    return frameSurface_;
}

SDL_Surface* SdlPresenter::ScratchSurface(int width, int height, Uint32 format) {
    if (scratch_ && scratch_->w == width && scratch_->h == height && scratch_->format->format == format)
        return scratch_;
    if (scratch_) SDL_FreeSurface(scratch_);
    scratch_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, int(SDL_BYTESPERPIXEL(format)) * 8, format);
    return scratch_;
}

bool SdlPresenter::ReadBack(std::vector<uint32_t>& argb, int& width, int& height) {
    if (renderer_) {
        if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0) return false;
        argb.resize(size_t(width) * size_t(height));
        return SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, argb.data(), width * 4) == 0;
    }
    SDL_Surface* surface = window_ ? SDL_GetWindowSurface(window_) : nullptr;
    if (!surface || surface->w <= 0 || surface->h <= 0) return false;
    width = surface->w;
    height = surface->h;
    argb.resize(size_t(width) * size_t(height));
    return SDL_ConvertPixels(width, height, surface->format->format, surface->pixels, surface->pitch,
                             SDL_PIXELFORMAT_ARGB8888, argb.data(), width * 4) == 0;
}

void SdlPresenter::Show() {
    if (renderer_) SDL_RenderPresent(renderer_);
    else if (window_) SDL_UpdateWindowSurface(window_);
}

}  // namespace qv
