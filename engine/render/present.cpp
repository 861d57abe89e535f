// Presentation in software rendering. The window's content is kept in the
// primary screen image: a present copies the back screen there before
// showing it, so drawing on the front screen afterwards composes over what
// is visible, as the read-back of the window would give.
#include "render/present.h"

#include "QvLib.h"
#include "core/screen_log.h"
#include "platform/platform.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/mem_image.h"
#include "render/vertical_blank.h"

namespace qv {

namespace {

uint32_t g_lastPresentMilliseconds = 0;

ScreenFrame FrameOf(const MemImg& image) {
    return ScreenFrame{image.pixels, image.body->pitch, image.width, image.height, image.body->colorData->bitDepth};
}

}  // namespace

int PresentBackBuffer() {
    if (!ScreenExists()) return -1;
    WaitWhileInactive();
    // Software rendering has no page to flip: every present goes to the window.
    return PresentToWindow(nullptr);
}

int PresentToWindow(const PixelRect* rect) {
    WindowService& window = *GetPlatform().window;
    DrawState& s = Draw();
    MemImg* primary = PrimaryScreenImage();
    MemImg* back = BackScreenImage();
    if (!primary || !back) return 0;
    // Over the finished picture, so that the window and every capture of the frame show it.
    if (GetScreenLogVisible()) DrawScreenLog();
    ++s.frameCount;
    // The window shows the front screen already: the frame only waits for one blank.
    if (s.target == kFrontScreen) {
        window.PresentFrame(FrameOf(*primary), PresentKind::kFrame);
        return 0;
    }
    ClockService& clock = *GetPlatform().clock;
    const uint32_t start = clock.Milliseconds();
    CopyMemImg(primary, back, rect, rect ? rect->left : 0, rect ? rect->top : 0);
    window.PresentFrame(FrameOf(*primary), s.vsyncWaitOff ? PresentKind::kFrameNoWait : PresentKind::kFrame);
    g_lastPresentMilliseconds = clock.Milliseconds() - start;
    return 0;
}

int WaitVerticalBlank(int count) {
    if (!ScreenExists()) return -1;
    if (IsScreenLocked()) return 0;
    WaitWhileInactive();
    if (count <= 0) {
        while (!BlankInProgress()) {
            SleepToNextBlank();
            if (PumpMessages() != 0) return -1;
        }
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        SleepToNextBlank();
        if (PumpMessages() != 0) return -1;
    }
    return 0;
}

int UpdateWindowRect(const PixelRect& rect) {
    const MemImg* primary = PrimaryScreenImage();
    if (!primary) return 0;
    const bool visible = rect.left < primary->width && rect.top < primary->height && rect.right > 0 &&
                         rect.bottom > 0 && rect.left < rect.right && rect.top < rect.bottom;
    // The platform takes whole frames: the clipped rectangle only says whether anything changed.
    if (visible) GetPlatform().window->PresentFrame(FrameOf(*primary), PresentKind::kWindowUpdate);
    return 0;
}

// Between frames the primary image holds the frame the back buffer last
// presented, which is what a copy of the back buffer would show.
int RepaintWindow() {
    const MemImg* primary = PrimaryScreenImage();
    if (primary && Draw().target == kBackBuffer)
        GetPlatform().window->PresentFrame(FrameOf(*primary), PresentKind::kWindowUpdate);
    return 0;
}

uint32_t LastPresentMilliseconds() { return g_lastPresentMilliseconds; }

}  // namespace qv
