// Finds inside archives: the archive-aware find first, next and close. A
// pattern in no archive goes to the disk find. Inside an archive the
// folder's entries are offered in table order after "." and "..", matched
// against the pattern in upper case; the find holds a reference on its
// archive until it is closed.
#include "file/archive_find.h"

#include <cstring>
#include <ctime>
#include <string>

#include "QvLib.h"
#include "core/memory.h"
#include "file/archive_access.h"
#include "file/archive_lookup.h"
#include "file/archive_memory.h"
#include "file/archive_paths.h"
#include "file/archive_table.h"
#include "file/file_access.h"
#include "text/cp932.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvArchive_";

constexpr int kMaxFinds = 256;
constexpr int kFindTag = 0x20000000;
constexpr int kFindTagMask = 0x60000000;  // disk finds carry 0x40000000

struct ArchiveFind {
    int archive;
    uint32_t folder;  // directory record
    bool root;
    long next;  // -2 ".", -1 "..", then the folder's entries
    char* pattern;
};

ArchiveFind* g_finds[kMaxFinds];

ArchiveFind* FindOf(int handle) {
    if (handle < 0 || (handle & kFindTagMask) != kFindTag) return nullptr;
    const int index = handle & ~kFindTag;
    return index < kMaxFinds ? g_finds[index] : nullptr;
}

void DeleteFind(int index) {
    ArchiveFind* f = g_finds[index];
    DropArchiveReference(f->archive);
    FreeMemory(f->pattern);
    FreeMemory(f);
    g_finds[index] = nullptr;
}

void ToDateTime(uint64_t fileTime, DateTime& out) {
    const time_t t = static_cast<time_t>(qva::UnixFromFileTime(fileTime));
    tm local{};
    if (!localtime_r(&t, &local)) {
        out = DateTime{};
        return;
    }
    out = DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

// Copies a name into the record, cut before a character that does not fit.
void CopyName(char* to, size_t room, const char* name) {
    size_t n = 0;
    while (name[n] != '\0') {
        const size_t step = CharLength(name + n);
        if (n + step >= room) break;
        n += step;
    }
    std::memcpy(to, name, n);
    to[n] = '\0';
}

// Offers the next entry of the find that matches its pattern; false when
// there is none.
bool NextMatch(ArchiveFind* f, FileInfo* info) {
    const Archive* a = g_archives[f->archive];
    const qva::DirRecord record = qva::ReadDirRecord(a->tables, f->folder);
    while (f->next < long(record.count)) {
        const long at = f->next++;
        if (at == -1 && f->root) continue;
        if (at < 0) {
            const char* name = at == -2 ? "." : "..";
            if (!MatchesFindPattern(f->pattern, name)) continue;
            if (info) {
                *info = FileInfo{};
                std::strcpy(info->name, name);
                info->directory = 1;
            }
            return true;
        }
        const qva::FileEntry e = qva::ReadFileEntry(a->tables, qva::EntryAt(record, a->tables, uint32_t(at)));
        const uint8_t* name = qva::NameEntryAt(a->tables, e.nameOffset);
        if (!MatchesFindPattern(f->pattern, qva::UpperNameOf(name))) continue;
        if (info) {
            *info = FileInfo{};
            CopyName(info->name, sizeof info->name, qva::WrittenNameOf(name));
            info->directory = e.IsFolder() ? 1 : 0;
            info->sizeLow = e.size;
            ToDateTime(e.created, info->created);
            ToDateTime(e.written, info->written);
        }
        return true;
    }
    return false;
}

}  // namespace

void CloseArchiveFinds() {
    for (int i = 0; i < kMaxFinds; ++i) {
        if (g_finds[i]) DeleteFind(i);
    }
}

int ArchiveFindFirst(const char* pattern, FileInfo* info) {
    if (!pattern || !*pattern) return -1;
    std::string written;
    size_t inner = 0;
    const int slot = AbsoluteEnginePath(pattern, written) ? LookUpArchive(written, inner) : -1;
    if (slot < 0) return FindFirstDiskFile(pattern, info);
    Archive* a = g_archives[slot];
    SettleArchiveLoad(a, true);
    // The pattern's folder part inside the archive, then its name pattern.
    const std::string innerPath = UpperCasePath(written.substr(inner));
    size_t last = 0;
    for (size_t i = 0; i < innerPath.size(); i += CharLength(innerPath.c_str() + i)) {
        if (innerPath[i] == '\\' || innerPath[i] == ':') last = i + 1;
    }
    int index = 0;
    while (index < kMaxFinds && g_finds[index]) ++index;
    uint32_t folder;
    if (index == kMaxFinds || !WalkArchiveFolders(a, innerPath.c_str(), last > 0 ? last - 1 : 0, folder)) {
        DropArchiveReference(slot);
        return -1;
    }
    auto* f = static_cast<ArchiveFind*>(QV_ALLOC_ZEROED(sizeof(ArchiveFind)));
    const std::string namePattern = innerPath.substr(last);
    char* copy = static_cast<char*>(QV_ALLOC(namePattern.size() + 1));
    if (!f || !copy) {
        if (f) FreeMemory(f);
        if (copy) FreeMemory(copy);
        DropArchiveReference(slot);
        return -1;
    }
    std::memcpy(copy, namePattern.c_str(), namePattern.size() + 1);
    f->archive = slot;
    f->folder = folder;
    f->root = folder == 0;
    f->next = -2;
    f->pattern = copy;
    g_finds[index] = f;
    if (!NextMatch(f, info)) {
        DeleteFind(index);
        return -1;
    }
    return index | kFindTag;
}

int ArchiveFindNext(int find, FileInfo* info) {
    if ((find & kFindTagMask) != kFindTag) return FindNextDiskFile(find, info);
    ArchiveFind* f = FindOf(find);
    if (!f) return -1;
    return NextMatch(f, info) ? 0 : -1;
}

int ArchiveFindClose(int find) {
    if ((find & kFindTagMask) != kFindTag) return CloseDiskFind(find);
    if (!FindOf(find)) return -1;
    DeleteFind(find & ~kFindTag);
    return 0;
}

}  // namespace qv
