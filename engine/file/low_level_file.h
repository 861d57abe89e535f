// Low-level files: read-only disk files with their own position and size,
// read directly by the caller or through a read thread of their own.
#pragma once

#include <cstddef>

namespace qv {

struct LowLevelFile;

// Size of the read-ahead buffer of a threaded file opened with read-ahead.
constexpr size_t kReadAheadSize = 131072;

// Opens an existing regular file (engine path) for reading. A file opened
// with read-ahead or asynchronous reads gets a read thread. Null on failure.
LowLevelFile* OpenLowLevelFile(const char* path, bool readAhead, bool async);
int CloseLowLevelFile(LowLevelFile* file);  // 0
long long TellLowLevelFile(const LowLevelFile* file);
// Origin 0 start, 1 current, 2 end. -1 for a target before the start.
int SeekLowLevelFile(LowLevelFile* file, long long offset, int origin);
// Whole elements read; an asynchronous read returns at once and fills the
// buffer by the time the ready query reports 1.
size_t ReadLowLevelFile(void* buffer, size_t size, size_t count, LowLevelFile* file);
// Reads length bytes at offset and returns with them, also on a file opened
// for asynchronous reads (after the request in hand); the position moves
// behind them. False when fewer were there; the end flag stays clear.
bool ReadLowLevelFileAt(LowLevelFile* file, long long offset, void* buffer, size_t length);
int IsLowLevelFileAtEnd(LowLevelFile* file);  // -1 after a read met the end (or failed), else 0
int IsLowLevelFileReady(LowLevelFile* file);  // 1 when no request is pending, else 0
// Blocks until the request in hand is finished; at once for a direct file.
void WaitLowLevelFile(LowLevelFile* file);

// What tells one version of a file from the next without reading it: its
// size and its modification and status-change times (the last of which no
// program can set back).
struct FileStamp {
    long long size;
    long long modifiedSeconds, modifiedNanoseconds;
    long long changedSeconds, changedNanoseconds;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the regular file at an engine path; false when there is none.
bool GetFileStamp(const char* path, FileStamp& stamp);

// Bytes waiting in the read-ahead buffer once the current request is done
// (tests, to know when a read can be served from it).
size_t ReadAheadFillForTests(LowLevelFile* file);

}  // namespace qv
