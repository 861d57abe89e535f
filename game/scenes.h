// The game's scenes. Each is a frame loop that ends on its own condition or
// when the program must end.
#pragma once

#include <cstdint>

namespace vorlindo {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr uint32_t kTextColor = 0xFFFF;  // white on the 16-bit screen

// How an event or a battle hands control back to the field.
enum class Outcome {
    Return,  // the field frame goes on after the call
    Resume,  // the rest of the field frame is dropped; the next one starts without key delay
    Quit,    // the pump reported the end (or the keyboard could not be read): the field's own loop test decides
};

// The program's resources (its icon), registered before the entry function runs.
void RegisterGameResources();
int RunGame();  // the entry function: the process's exit code
void RunTitleScene();
void RunNameEntryScene();
void RunFieldScene();
void RunEndOfContentScene();

}  // namespace vorlindo
