// The file access layer: the installed table of file operations, the two
// standard sets, the data-file handle slots both sets share, the archive
// settings, and the current folder as engine start-up sees it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QvLib.h"

namespace qv {

struct LowLevelFile;

// Engine start and end (ResetArchiveTable and CloseAllArchives: archive_table.cpp).
void ResetArchiveTable();
void InstallDefaultFileAccess();  // the standard set matching the archive-use setting
void InstallStreamOperations();   // stream.cpp
void CloseAllArchives();
// The current directory as a host path (for the log folder); false when it
// cannot be read or does not fit.
bool GetCurrentFolder(char* buffer, size_t size);
bool SetCurrentFolder(const char* hostFolder);  // false on failure

// The installed table; every data-file call goes through it.
const FileOperations& FileOps();

// The standard sets: the archive-aware set (archive_access.h), which reads from
// archives standing in for folders and from disk otherwise, and the plain set.
const FileOperations& PlainFileOperations();
const FileOperations& ArchiveFileOperations();

// Archive settings, kept here because the archive-use setting picks the set.
bool ArchiveUseSetting();
const char* ArchiveExtension();  // "QVA" unless the program set another

// Data-file handles: slot index | 0xF0000000. A slot holds a disk file or a
// file inside an archive (that record belongs to the archive module).
constexpr int kMaxDataFiles = 512;
constexpr uint32_t kDataFileTag = 0xF0000000u;
struct DataFileSlot {
    bool used;
    LowLevelFile* disk;
    void* archiveMember;
};
// A free slot marked used, or 0 (with the log line) when all are taken.
uint32_t AcquireDataFileSlot();
DataFileSlot* GetDataFileSlot(uint32_t file);  // null for a value that names no used slot
void ReleaseDataFileSlot(uint32_t file);

// The disk find of the plain set (file_find.cpp).
int FindFirstDiskFile(const char* pattern, FileInfo* info);
int FindNextDiskFile(int find, FileInfo* info);
int CloseDiskFind(int find);
// The finds' wildcard match: '?' one character, '*' any run, ASCII case
// ignored, "*.*" every name (file_find.cpp).
bool MatchesFindPattern(const char* pattern, const char* name);

// Closes every disk file, find and file list, and restores the settings and
// the table of program start (tests).
void ResetFileAccessForTests();
void ResetFindsForTests();  // file_find.cpp

}  // namespace qv
