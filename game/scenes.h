// The game's scenes. Each is a frame loop that ends on its own condition or
// when the program must end.
#pragma once

#include <cstdint>

namespace vorlindo {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr uint32_t kTextColor = 0xFFFF;  // white on the 16-bit screen

// The program's resources (its icon), registered before the entry function runs.
void RegisterGameResources();
int RunGame();  // the entry function: the process's exit code
void RunTitleScene();
void RunNameEntryScene();
void RunFieldScene();
void RunEndOfContentScene();

}  // namespace vorlindo
