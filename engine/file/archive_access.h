// Archive-backed files as the rest of the engine sees them: the archive-aware
// set of file operations, which read a file from the archive standing in for
// a folder on its path and from disk otherwise, the archive settings, and
// archive images handed over whole. The archive_*.cpp files hold the rest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QvLib.h"
#include "file/archive_format.h"

namespace qv {

// The archive-aware set (entries 1-12 of the file operations table).
uint32_t ArchiveOpen(const char* path, int readAhead, int reserved, int async);
int ArchiveClose(uint32_t file);
long long ArchiveTell(uint32_t file);
int ArchiveSeek(uint32_t file, long long offset, int origin);
size_t ArchiveRead(void* buffer, size_t size, size_t count, uint32_t file);  // bytes, not elements
int ArchiveIsAtEnd(uint32_t file);
int ArchiveIsReady(uint32_t file);
int ArchiveFindFirst(const char* pattern, FileInfo* info);
int ArchiveFindNext(int find, FileInfo* info);
int ArchiveFindClose(int find);

// What the reader accepts from an archive; read when an archive opens and
// when a member is opened.
qva::Limits& GetArchiveLimits();

// Opens an archive from a copy of its bytes, in memory mode, in the slot of
// archivePath (an engine path to the archive file, extension included), so
// that paths under its folder read from it as if it had been loaded from
// disk. Holds one load reference, dropped by CloseArchiveFile. -1 when the bytes
// are not an archive or the slot is taken.
int OpenArchiveImage(const char* archivePath, const void* data, size_t size);

// A setting that decides which archives are found, and how they are read,
// changed: forgets the archive found last and the candidates refused.
void ArchiveSettingsChanged();

// Closes every archive, every member file and find inside one, and restores
// the settings of program start (tests).
void ResetArchivesForTests();

}  // namespace qv
