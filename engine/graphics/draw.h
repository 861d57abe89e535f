// The draw state that engine start-up touches.
#pragma once

namespace qv {

constexpr int kBackBuffer = -2;
constexpr int kFrontScreen = -4;

struct ScreenMode {
    int width = 640;
    int height = 480;
    int colorBits = 16;
    int refreshRate = 0;
};

const ScreenMode& GetScreenModeSetting();
int GetDrawTarget();
void ResetDrawStateForTests();

}  // namespace qv
