// Finding files: the plain set's disk find (wildcards, ASCII case ignored,
// names shown in code page 932) and the file lists built on the installed
// table's find operations.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>

#include "QvLib.h"
#include "core/memory.h"
#include "file/file_access.h"
#include "file/host_path.h"
#include "text/cp932.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvFile";

constexpr int kMaxFinds = 256;
constexpr int kFindTag = 0x40000000;
constexpr int kMaxFileLists = 256;

// A find takes every match at its first call, sorted, so that the order does
// not depend on the order the directory happens to list its entries in.
struct DiskFind {
    int count;
    int next;
    FileInfo* entries;
};

struct FileList {
    int count;
    FileInfo* entries;
};

DiskFind* g_finds[kMaxFinds];
FileList* g_lists[kMaxFileLists];

unsigned char FoldAscii(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? u - ('a' - 'A') : u;
}

bool SameChar(const char* a, const char* b, size_t length) {
    if (length == 1) return FoldAscii(*a) == FoldAscii(*b);
    return a[0] == b[0] && a[1] == b[1];
}

// '?' is one character, '*' any run of characters; a two-byte character
// matches only itself, ASCII letters match either case. "*.*" is every name,
// dotted or not.
bool MatchesPattern(const char* pattern, const char* name) {
    if (std::strcmp(pattern, "*.*") == 0) pattern = "*";
    const char* p = pattern;
    const char* s = name;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*s) {
        if (*p == '*') {
            while (*p == '*') ++p;
            star = p;
            resume = s;
            continue;
        }
        const size_t n = CharLength(s);
        if (*p && (*p == '?' || (CharLength(p) == n && SameChar(p, s, n)))) {
            p += *p == '?' ? 1 : n;
            s += n;
            continue;
        }
        if (!star) return false;
        p = star;
        resume += CharLength(resume);
        s = resume;
    }
    while (*p == '*') ++p;
    return *p == '\0';
}

void ToDateTime(long long seconds, DateTime& out) {
    const time_t t = static_cast<time_t>(seconds);
    tm local{};
    localtime_r(&t, &local);
    out = DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

// Fills info for the entry hostName of folder; false when it cannot be read
// or its name cannot be shown in code page 932.
bool DescribeEntry(int folder, const char* hostName, FileInfo& info) {
    std::string name;
    if (!FromHostPath(hostName, name) || name.size() >= sizeof info.name) return false;
    struct statx st;
    if (statx(folder, hostName, 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0 &&
        statx(folder, hostName, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
        return false;
    }
    info = FileInfo{};
    std::memcpy(info.name, name.c_str(), name.size() + 1);
    info.directory = S_ISDIR(st.stx_mode) ? 1 : 0;
    info.sizeLow = static_cast<uint32_t>(st.stx_size);
    info.sizeHigh = static_cast<uint32_t>(st.stx_size >> 32);
    // Not every file system keeps a birth time; the last write stands in.
    ToDateTime((st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_mtime.tv_sec, info.created);
    ToDateTime(st.stx_mtime.tv_sec, info.written);
    return true;
}

bool ComesBefore(const FileInfo& a, const FileInfo& b) {
    auto rank = [](const char* n) { return std::strcmp(n, ".") == 0 ? 0 : std::strcmp(n, "..") == 0 ? 1 : 2; };
    if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
    for (size_t i = 0;; ++i) {
        const unsigned char x = FoldAscii(a.name[i]), y = FoldAscii(b.name[i]);
        if (x != y) return x < y;
        if (x == 0) break;
    }
    return std::strcmp(a.name, b.name) < 0;
}

// Splits a pattern at its last separator into the folder (separator kept) and
// the name pattern.
void SplitPattern(const char* pattern, std::string& folder, const char*& name) {
    const char* afterSeparator = pattern;
    for (const char* p = pattern; *p;) {
        if (IsPathSeparator(*p)) afterSeparator = p + 1;
        p += CharLength(p);
    }
    folder.assign(pattern, afterSeparator - pattern);
    name = afterSeparator;
}

void FreeFind(DiskFind* find) {
    if (find->entries) FreeMemory(find->entries);
    FreeMemory(find);
}

// Collects the matches of pattern into a new find record; null when nothing
// matches or the folder cannot be read.
DiskFind* CollectMatches(const char* pattern) {
    std::string folder, host;
    const char* name;
    SplitPattern(pattern, folder, name);
    if (*name == '\0') return nullptr;
    if (folder.empty()) host.push_back('.');
    else if (!ToHostPath(folder.c_str(), host)) return nullptr;
    auto* find = static_cast<DiskFind*>(QV_ALLOC_ZEROED(sizeof(DiskFind)));
    if (!find) return nullptr;
    DIR* dir = opendir(host.c_str());
    if (!dir) {
        FreeFind(find);
        return nullptr;
    }
    int capacity = 0;
    bool ok = true;
    FileInfo info;
    while (ok) {
        const dirent* entry = readdir(dir);
        if (!entry) break;
        if (!DescribeEntry(dirfd(dir), entry->d_name, info) || !MatchesPattern(name, info.name)) continue;
        if (find->count == capacity) {
            capacity = capacity ? capacity * 2 : 16;
            void* grown = QV_REALLOC(find->entries, sizeof(FileInfo) * capacity);
            if (!grown) {
                ok = false;
                break;
            }
            find->entries = static_cast<FileInfo*>(grown);
        }
        find->entries[find->count++] = info;
    }
    closedir(dir);
    if (!ok || find->count == 0) {
        FreeFind(find);
        return nullptr;
    }
    std::sort(find->entries, find->entries + find->count, ComesBefore);
    return find;
}

DiskFind* FindOf(int handle) {
    if (handle < 0 || (handle & kFindTag) == 0) return nullptr;
    const int index = handle & ~kFindTag;
    return index < kMaxFinds ? g_finds[index] : nullptr;
}

FileList* ListOf(int list) { return list >= 0 && list < kMaxFileLists ? g_lists[list] : nullptr; }

}  // namespace

bool MatchesFindPattern(const char* pattern, const char* name) { return MatchesPattern(pattern, name); }

int FindFirstDiskFile(const char* pattern, FileInfo* info) {
    if (!pattern) return -1;
    int slot = 0;
    while (slot < kMaxFinds && g_finds[slot]) ++slot;
    if (slot == kMaxFinds) return -1;
    DiskFind* find = CollectMatches(pattern);
    if (!find) return -1;
    if (info) *info = find->entries[0];
    find->next = 1;
    g_finds[slot] = find;
    return slot | kFindTag;
}

int FindNextDiskFile(int handle, FileInfo* info) {
    DiskFind* find = FindOf(handle);
    if (!find || find->next >= find->count) return -1;
    if (info) *info = find->entries[find->next];
    ++find->next;
    return 0;
}

int CloseDiskFind(int handle) {
    DiskFind* find = FindOf(handle);
    if (!find) return -1;
    FreeFind(find);
    g_finds[handle & ~kFindTag] = nullptr;
    return 0;
}

void ResetFindsForTests() {
    for (DiskFind*& find : g_finds) {
        if (find) FreeFind(find);
        find = nullptr;
    }
    for (FileList*& list : g_lists) {
        if (list) FreeMemory(list);
        list = nullptr;
    }
}

}  // namespace qv

// ---------------------------------------------------------------------------
// File lists
// ---------------------------------------------------------------------------

int CreateFileList(const char* pattern) {
    const FileOperations& ops = qv::FileOps();
    int slot = 0;
    while (slot < qv::kMaxFileLists && qv::g_lists[slot]) ++slot;
    if (slot == qv::kMaxFileLists) return -1;

    int count = 0;
    int find = ops.findFirst(pattern, nullptr);
    if (find == -1) return -1;
    do {
        ++count;
    } while (ops.findNext(find, nullptr) == 0);
    ops.findClose(find);

    // One block: the list record, then its entries.
    auto* list = static_cast<qv::FileList*>(
        AllocateMemory(sizeof(qv::FileList) + sizeof(FileInfo) * count, qv::kModule, __LINE__));
    if (!list) return -1;
    list->entries = reinterpret_cast<FileInfo*>(list + 1);
    // The folder may have changed since the count: never fill more than it.
    int filled = 0;
    find = ops.findFirst(pattern, &list->entries[0]);
    if (find != -1) {
        filled = 1;
        while (filled < count && ops.findNext(find, &list->entries[filled]) == 0) ++filled;
        ops.findClose(find);
    }
    list->count = filled;
    qv::g_lists[slot] = list;
    return slot;
}

int GetFileListCount(int list) {
    const qv::FileList* record = qv::ListOf(list);
    return record ? record->count : -1;
}

int GetFileListEntry(int index, FileInfo* out, int list) {
    const qv::FileList* record = qv::ListOf(list);
    if (!record || !out || index < 0 || index >= record->count) return -1;
    *out = record->entries[index];
    return 0;
}

int DeleteFileList(int list) {
    qv::FileList* record = qv::ListOf(list);
    if (!record) return -1;
    FreeMemory(record);
    qv::g_lists[list] = nullptr;
    return 0;
}
