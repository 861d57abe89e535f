// The engine log: "Log.txt" (or a dated name) in the folder current at start-up.
// Public writers are declared in QvLib.h; these are the engine's own.
#pragma once

#include <cstdarg>
#include <mutex>

namespace qv {

// Like AddLogFormat, with a line feed appended after the formatted text. -1.
int AddLogFormatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
int AddLogFormatV(const char* format, va_list args);

// Sets the folder that receives the log (host path). Empty turns writing off.
void SetLogFolder(const char* folder);
const char* GetLogFolder();
// Creates the empty log file and resets indent, open line and start time. 1.
int StartLog();
// In a window supplied by the program the log goes to the debugger channel only.
void SetLogToDebuggerOnly(bool on);

// Held across several texts that must stay on one line with no other thread's
// text in between (the memory trace writes a prefix and a block line).
std::unique_lock<std::recursive_mutex> LockLog();

// Back to the state at program start (tests).
void ResetLogForTests();

}  // namespace qv
