// Memory mode: the whole archive file read into one block through its read
// thread, asynchronously if the program asks, and unscrambled once when the
// read completes; members are then served from memory and the file closed.
// A program may also hand over an archive image of its own.
#include "file/archive_memory.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "QvLib.h"
#include "core/log.h"
#include "core/memory.h"
#include "file/archive_access.h"
#include "file/archive_paths.h"
#include "file/low_level_file.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvArchive_";

// Starts reading the whole archive into memory through its read thread.
bool StartLoad(Archive* a) {
    if (a->memoryMode || a->loading) return true;
    // Members may still be reading through the file; their bytes land first.
    WaitLowLevelFile(a->file);
    a->image = static_cast<uint8_t*>(QV_ALLOC(std::max<uint64_t>(a->fileSize, 1)));
    if (!a->image) return false;
    SeekLowLevelFile(a->file, 0, 0);
    if (a->fileSize > 0) ReadLowLevelFile(a->image, 1, a->fileSize, a->file);
    a->loading = true;
    return true;
}

}  // namespace

void SettleArchiveLoad(Archive* a, bool wait) {
    if (!a->loading) return;
    if (!wait && IsLowLevelFileReady(a->file) == 0) return;
    WaitLowLevelFile(a->file);
    a->loading = false;
    if (IsLowLevelFileAtEnd(a->file) != 0) {
        AddLogFormatLine("QVA: %s: the archive could not be read into memory", a->path);
        FreeMemory(a->image);
        a->image = nullptr;
        SeekLowLevelFile(a->file, 0, 0);
        return;
    }
    qva::Scramble(a->image, a->fileSize, 0, a->key);
    a->memoryMode = true;
    CloseLowLevelFile(a->file);
    a->file = nullptr;
}

int OpenArchiveImage(const char* archivePath, const void* data, size_t size) {
    std::string written;
    if (!archivePath || !*archivePath || !AbsoluteEnginePath(archivePath, written)) return -1;
    const std::string upper = UpperCasePath(written);
    if (SlotOfArchiveFile(archivePath) >= 0) return -1;
    const int slot = FreeArchiveSlot();
    if (slot < 0) return -1;
    Archive* a = NewArchive(upper);
    if (!a) return -1;
    a->fileSize = size;
    a->image = static_cast<uint8_t*>(QV_ALLOC(std::max<size_t>(size, 1)));
    if (!a->image) {
        DeleteArchive(a);
        return -1;
    }
    if (size > 0) std::memcpy(a->image, data, size);
    if (ReadArchiveTables(a, a->path) != ArchiveTablesRead::kRead) {
        DeleteArchive(a);
        return -1;
    }
    qva::Scramble(a->image, size, 0, a->key);
    a->memoryMode = true;
    a->references = 1;
    a->loadReferences = 1;
    PutArchiveInSlot(slot, a);
    return 0;
}

}  // namespace qv

// ---------------------------------------------------------------------------
// Public operations
// ---------------------------------------------------------------------------

int LoadArchiveToMemory(const char* archivePath, int async) {
    std::string written;
    if (!archivePath || !*archivePath || !qv::AbsoluteEnginePath(archivePath, written)) return -1;
    qv::ForgetChangedFolders();
    const int slot = qv::FindOrOpenArchive(qv::UpperCasePath(written), written);
    if (slot < 0) return -1;
    qv::Archive* a = qv::g_archives[slot];
    if (!qv::StartLoad(a)) {
        qv::DropArchiveReference(slot);
        return -1;
    }
    if (!async) {
        qv::SettleArchiveLoad(a, true);
        if (!a->memoryMode) {
            qv::DropArchiveReference(slot);
            return -1;
        }
    }
    ++a->loadReferences;
    return 0;
}

int IsArchiveLoaded(const char* archivePath) {
    const int slot = qv::SlotOfArchiveFile(archivePath);
    if (slot < 0) return 0;
    qv::SettleArchiveLoad(qv::g_archives[slot], false);
    return qv::g_archives[slot]->loading ? 0 : 1;
}
