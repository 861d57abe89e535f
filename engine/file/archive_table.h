// The table of open archives, shared by the files of the archive module:
// the open-archive record, the 512 reference-counted slots, the archive
// found last, and reading an archive's header and tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "file/archive_format.h"

namespace qv {

struct LowLevelFile;

constexpr int kMaxArchives = 512;

struct Archive {
    char* path;  // normalised, upper case, "." and the extension appended
    int references;      // open members and finds, and the loads below
    int loadReferences;  // LoadArchiveToMemory calls not yet undone by CloseArchiveFile
    qva::Header header;
    qva::Tables tables;
    uint8_t* block;  // the unscrambled table block
    uint8_t key[qva::kKeySize];
    uint64_t fileSize;
    LowLevelFile* file;  // stream mode; in memory mode only while loading
    uint8_t* image;      // memory mode: the whole archive, unscrambled once loaded
    bool loading;
    bool memoryMode;
};

// Run-time state: the slots (null when free), one past the highest slot in
// use (every slot from there on is free), and the archive found last, its
// slot (-1 for none) and the length of its folder part.
extern Archive* g_archives[kMaxArchives];
extern int g_slotsEnd;
extern int g_cacheSlot;
extern size_t g_cacheFolderLength;

// Puts an archive into a free slot (from FreeArchiveSlot).
void PutArchiveInSlot(int slot, Archive* a);


enum class ArchiveTablesRead { kRead, kNoArchive, kNoMemory };
// Reads the header under the key of the key string, else under the fallback
// key, then the table block, and checks both. Logs a damaged archive as name.
ArchiveTablesRead ReadArchiveTables(Archive* a, const char* name);

// A record for the archive path (upper case), with nothing read yet; null
// when there is no memory for it.
Archive* NewArchive(const std::string& path);
void DeleteArchive(Archive* a);

// A free slot, closing the archives without references when every slot is
// taken; -1 when none can be had.
int FreeArchiveSlot();
// The slot of the archive path (upper case), opened from fileName when no
// slot holds it; one reference is added. The caller takes folder changes
// (ForgetChangedFolders) first. -1 when it cannot be had; then
// watchedAbsent (if given) tells whether the file is known missing under a
// watch, so that only a change to its folder can bring it.
int FindOrOpenArchive(const std::string& path, const std::string& fileName, bool* watchedAbsent = nullptr);
void DropArchiveReference(int slot);
void CloseUnreferencedArchives();
// The slot whose archive file is archivePath; -1 when none holds it.
int SlotOfArchiveFile(const char* archivePath);

// Folders known to be plain: absolute folder paths (as written, any case)
// none of whose levels has an archive, each level's absence watched. The memory
// holds until a watched folder changes (ForgetChangedFolders, at the start of
// every lookup), an archive takes a slot, or the settings change.
void ForgetChangedFolders();
bool KnownPlainFolder(std::string_view folder);
void RememberPlainFolder(std::string_view folder);

}  // namespace qv
