// Archive-backed files. A path is made absolute and upper-cased, and each
// folder on it is tried, outermost first, as an archive file named after the
// folder with the archive extension; the first one that exists stands for
// that folder, and files under it are read from it alone. Open archives are
// kept in a reference-counted table for reuse; their data are read through
// the archive file's read thread and unscrambled and decompressed here, on
// the engine's thread. Archives are outside input: an archive whose tables
// fail the checks is no archive, and a member whose data are damaged fails.
#include "file/QvArchive_.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/text.h"
#include "file/file_access.h"
#include "file/host_path.h"
#include "file/low_level_file.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvArchive_";

constexpr int kMaxArchives = 512;
constexpr int kMaxFinds = 256;
constexpr int kFindTag = 0x20000000;
constexpr int kFindTagMask = 0x60000000;  // disk finds carry 0x40000000
constexpr size_t kMaxNameBytes = 1024;  // a longer name is in no archive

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

enum Pending { kNone, kPackedRead, kPlainRead };

struct Member {
    int archive;
    qva::FileEntry entry;
    uint64_t dataStart;  // file offset of the member's data
    uint32_t position;
    bool atEnd;
    bool async;
    bool damaged;
    uint8_t* data;    // the decompressed member
    uint8_t* packed;  // its packed bytes while they are read
    Pending pending;
    uint64_t pendingOffset;
    uint8_t* pendingDestination;
    size_t pendingLength;
};

struct ArchiveFind {
    int archive;
    uint32_t folder;  // directory record
    bool root;
    long next;  // -2 ".", -1 "..", then the folder's entries
    char* pattern;
};

// Settings.
char g_keyString[qva::kMaxKeyString + 1] = "";
qva::Limits g_limits;

// Run-time state.
Archive* g_archives[kMaxArchives];
ArchiveFind* g_finds[kMaxFinds];
// The archive found last: its slot and the length of its folder part.
int g_cacheSlot = -1;
size_t g_cacheFolderLength = 0;

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

size_t CharLength(const char* p) { return IsLeadByte(uint8_t(*p)) && p[1] != '\0' ? 2 : 1; }

// ASCII letters upper-cased; double-byte characters left alone.
std::string UpperCase(const std::string& text) {
    std::string out = text;
    for (size_t i = 0; i < out.size();) {
        if (IsLeadByte(uint8_t(out[i])) && i + 1 < out.size()) {
            i += 2;
            continue;
        }
        if (out[i] >= 'a' && out[i] <= 'z') out[i] = char(out[i] - 'a' + 'A');
        ++i;
    }
    return out;
}

// Splits text at every slash or backslash (never at the second byte of a
// double-byte character) and applies "." and ".." to components.
void ApplyComponents(const char* text, std::vector<std::string>& components) {
    const char* p = text;
    for (;;) {
        const char* start = p;
        while (*p != '\0' && !IsPathSeparator(*p)) p += CharLength(p);
        const std::string component(start, p - start);
        if (component == "..") {
            if (!components.empty()) components.pop_back();
        } else if (component != ".") {
            components.push_back(component);
        }
        if (*p == '\0') break;
        ++p;
    }
}

// The absolute form of an engine path: "\" and the components joined by
// backslashes, as written. The root stands for any drive, as the host
// paths have one root. False when the current folder cannot be read.
bool AbsolutePath(const char* path, std::string& written) {
    std::vector<std::string> components;
    const char* rest = path;
    if (((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) && rest[1] == ':') {
        rest += 2;
        while (IsPathSeparator(*rest)) ++rest;
    } else if (IsPathSeparator(rest[0])) {
        while (IsPathSeparator(*rest)) ++rest;
    } else {
        char host[PATH_MAX];
        std::string folder;
        if (!GetCurrentFolder(host, sizeof host) || !FromHostPath(host, folder)) return false;
        const char* f = folder.c_str();
        while (IsPathSeparator(*f)) ++f;
        if (*f != '\0') ApplyComponents(f, components);
    }
    if (*rest != '\0') ApplyComponents(rest, components);
    written.clear();
    for (const std::string& component : components) {
        written += '\\';
        written += component;
    }
    if (written.empty()) written = "\\";
    return true;
}

bool SameArchivePath(const Archive* a, const std::string& path) { return a && path == a->path; }

// ---------------------------------------------------------------------------
// Reading archive bytes
// ---------------------------------------------------------------------------

// Reads size bytes at offset synchronously through the archive's read thread.
bool ReadFileBytes(LowLevelFile* file, uint64_t offset, uint8_t* destination, size_t size) {
    if (size == 0) return true;
    if (TellLowLevelFile(file) != static_cast<long long>(offset) &&
        SeekLowLevelFile(file, static_cast<long long>(offset), 0) != 0) {
        return false;
    }
    if (ReadLowLevelFile(destination, 1, size, file) != size) return false;
    WaitLowLevelFile(file);
    if (IsLowLevelFileAtEnd(file) != 0) {
        // The file came up short (it shrank): clear the flag for the next read.
        SeekLowLevelFile(file, TellLowLevelFile(file), 0);
        return false;
    }
    return true;
}

// Reads size bytes at offset of the archive (from its image while it is
// still scrambled, else from its file) and unscrambles them with key.
bool ReadArchiveBytes(Archive* a, uint64_t offset, uint8_t* destination, size_t size, const uint8_t* key) {
    if (offset > a->fileSize || size > a->fileSize - offset) return false;
    if (a->image) {
        std::memcpy(destination, a->image + offset, size);
    } else if (!ReadFileBytes(a->file, offset, destination, size)) {
        return false;
    }
    qva::Scramble(destination, size, offset, key);
    return true;
}

// Reads the header under the key of the key string, else under the fallback
// key, then the table block, and checks both. Logs a damaged archive.
bool ReadTables(Archive* a, const char* name) {
    uint8_t bytes[qva::kHeaderSize];
    qva::MakeKey(g_keyString[0] ? g_keyString : nullptr, a->key);
    bool found = ReadArchiveBytes(a, 0, bytes, sizeof bytes, a->key) && qva::ParseHeader(bytes, a->header);
    if (!found) {
        qva::MakeFallbackKey(a->key);
        found = ReadArchiveBytes(a, 0, bytes, sizeof bytes, a->key) && qva::ParseHeader(bytes, a->header);
    }
    if (!found) return false;
    const char* reason = nullptr;
    if (!qva::CheckHeader(a->header, a->fileSize, &reason)) {
        AddLogFormatLine("QVA: %s: damaged archive: %s", name, reason);
        return false;
    }
    // The block lies inside the file, so its size is bounded by the file's.
    a->block = static_cast<uint8_t*>(QV_ALLOC(std::max<size_t>(a->header.tableSize, 1)));
    if (!a->block) return false;
    if (!ReadArchiveBytes(a, a->header.tableOffset, a->block, a->header.tableSize, a->key)) {
        AddLogFormatLine("QVA: %s: damaged archive: %s", name, "the table block cannot be read");
        return false;
    }
    if (!qva::CheckArchive(a->header, a->block, a->fileSize, g_limits, a->tables, &reason)) {
        AddLogFormatLine("QVA: %s: damaged archive: %s", name, reason);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The archive table
// ---------------------------------------------------------------------------

Archive* NewArchive(const std::string& path) {
    auto* a = static_cast<Archive*>(QV_ALLOC_ZEROED(sizeof(Archive)));
    if (!a) return nullptr;
    a->path = static_cast<char*>(QV_ALLOC(path.size() + 1));
    if (!a->path) {
        FreeMemory(a);
        return nullptr;
    }
    std::memcpy(a->path, path.c_str(), path.size() + 1);
    return a;
}

void DeleteArchive(Archive* a) {
    // The file goes first: closing it waits for a read still filling the image.
    if (a->file) CloseLowLevelFile(a->file);
    if (a->image) FreeMemory(a->image);
    if (a->block) FreeMemory(a->block);
    FreeMemory(a->path);
    FreeMemory(a);
}

void CloseArchiveSlot(int slot) {
    DeleteArchive(g_archives[slot]);
    g_archives[slot] = nullptr;
    if (g_cacheSlot == slot) g_cacheSlot = -1;
}

void CloseUnreferencedArchives() {
    for (int i = 0; i < kMaxArchives; ++i) {
        if (g_archives[i] && g_archives[i]->references <= 0) CloseArchiveSlot(i);
    }
}

// Opens the archive file hostName (an engine path) in stream mode; null when
// it is missing, no archive or damaged.
Archive* OpenStreamArchive(const std::string& path, const std::string& fileName) {
    LowLevelFile* file = OpenLowLevelFile(fileName.c_str(), false, true);
    if (!file) return nullptr;
    Archive* a = NewArchive(path);
    if (!a) {
        CloseLowLevelFile(file);
        return nullptr;
    }
    a->file = file;
    SeekLowLevelFile(file, 0, 2);
    a->fileSize = static_cast<uint64_t>(TellLowLevelFile(file));
    if (!ReadTables(a, fileName.c_str())) {
        DeleteArchive(a);
        return nullptr;
    }
    return a;
}

int FreeArchiveSlot() {
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < kMaxArchives; ++i) {
            if (!g_archives[i]) return i;
        }
        if (pass == 0) CloseUnreferencedArchives();
    }
    return -1;
}

// The slot of the archive path (upper case), opened from fileName when no
// slot holds it; one reference is added. -1 when it cannot be had.
int FindOrOpenArchive(const std::string& path, const std::string& fileName) {
    for (int i = 0; i < kMaxArchives; ++i) {
        if (SameArchivePath(g_archives[i], path)) {
            ++g_archives[i]->references;
            return i;
        }
    }
    const int slot = FreeArchiveSlot();
    if (slot < 0) return -1;
    Archive* a = OpenStreamArchive(path, fileName);
    if (!a) return -1;
    a->references = 1;
    g_archives[slot] = a;
    return slot;
}

void DropReference(int slot) {
    if (g_archives[slot] && g_archives[slot]->references > 0) --g_archives[slot]->references;
}

// ---------------------------------------------------------------------------
// Memory mode
// ---------------------------------------------------------------------------

// Completes a memory-mode load whose read has finished (or, with wait, once
// it has). A read that came up short leaves the archive in stream mode.
void SettleLoad(Archive* a, bool wait) {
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

// ---------------------------------------------------------------------------
// Lookup
// ---------------------------------------------------------------------------

std::string ArchiveSuffix() { return "." + UpperCase(ArchiveExtension()); }

// Finds the archive that stands for a folder on the absolute path written.
// On success returns the slot (one reference added) and the offset of the
// path inside the archive; -1 when the path is in no archive.
int LookUpArchive(const std::string& written, size_t& inner) {
    const std::string upper = UpperCase(written);
    if (g_cacheSlot >= 0 && g_archives[g_cacheSlot]) {
        const char* cached = g_archives[g_cacheSlot]->path;
        const size_t n = g_cacheFolderLength;
        if (upper.size() > n && upper.compare(0, n, cached, n) == 0 && upper[n] == '\\') {
            ++g_archives[g_cacheSlot]->references;
            inner = n + 1;
            return g_cacheSlot;
        }
    }
    const std::string suffix = ArchiveSuffix();
    const std::string fileSuffix = std::string(".") + ArchiveExtension();
    // Every folder on the path, outermost first; the name at its end is none.
    size_t start = 1;
    for (;;) {
        size_t end = start;
        while (end < upper.size() && upper[end] != '\\') end += CharLength(upper.c_str() + end);
        if (end >= upper.size()) return -1;
        if (end == start) return -1;  // two separators in a row
        const int slot = FindOrOpenArchive(upper.substr(0, end) + suffix, written.substr(0, end) + fileSuffix);
        if (slot >= 0) {
            g_cacheSlot = slot;
            g_cacheFolderLength = end;
            inner = end + 1;
            return slot;
        }
        start = end + 1;
    }
}

// The entry of folder whose name equals name (upper case already), among
// folders or among files.
bool FindInFolder(const Archive* a, uint32_t folder, const char* name, size_t length, bool wantFolder,
                  qva::FileEntry& found) {
    if (length >= kMaxNameBytes) return false;
    uint8_t key[kMaxNameBytes + 4];
    const uint16_t sum = qva::MakeUpperName(name, length, key);
    const uint16_t units = uint16_t(qva::NameUnits(length));
    const qva::DirRecord record = qva::ReadDirRecord(a->tables, folder);
    for (uint32_t i = 0; i < record.count; ++i) {
        const qva::FileEntry e = qva::ReadFileEntry(a->tables, qva::EntryAt(record, a->tables, i));
        if (e.IsFolder() != wantFolder) continue;
        const uint8_t* n = qva::NameEntryAt(a->tables, e.nameOffset);
        if (qva::Load16(n) == units && qva::Load16(n + 2) == sum && std::memcmp(n + 4, key, 4 * size_t(units)) == 0) {
            found = e;
            return true;
        }
    }
    return false;
}

// Walks the folders of inner (components split at backslashes) from the
// root; every component must name a folder. Fills the directory record.
bool WalkFolders(const Archive* a, const char* inner, size_t length, uint32_t& folder) {
    folder = 0;
    size_t i = 0;
    if (length > 0 && inner[0] == '\\') ++i;  // a leading separator is the root
    while (i < length) {
        size_t end = i;
        while (end < length && inner[end] != '\\') end += CharLength(inner + end);
        qva::FileEntry e;
        if (!FindInFolder(a, folder, inner + i, end - i, true, e)) return false;
        folder = e.offset;
        i = end + 1;
    }
    return true;
}

// The file at inner. A name that is not a folder ends the walk only when it
// is the last component: "A.PNG\X" names nothing, not A.PNG.
bool FindMember(const Archive* a, const char* inner, qva::FileEntry& entry) {
    const size_t length = std::strlen(inner);
    size_t last = 0;
    for (size_t i = 0; i < length; i += CharLength(inner + i)) {
        if (inner[i] == '\\') last = i + 1;
    }
    uint32_t folder;
    if (!WalkFolders(a, inner, last > 0 ? last - 1 : 0, folder)) return false;
    return FindInFolder(a, folder, inner + last, length - last, false, entry);
}

// ---------------------------------------------------------------------------
// Members
// ---------------------------------------------------------------------------

Member* MemberOf(uint32_t file) {
    DataFileSlot* slot = GetDataFileSlot(file);
    return slot ? static_cast<Member*>(slot->archiveMember) : nullptr;
}

LowLevelFile* DiskOf(uint32_t file) {
    DataFileSlot* slot = GetDataFileSlot(file);
    return slot && !slot->archiveMember ? slot->disk : nullptr;
}

void MarkDamaged(Member* m, const char* reason) {
    AddLogFormatLine("QVA: %s: damaged member: %s", g_archives[m->archive]->path, reason);
    m->damaged = true;
    if (m->data) FreeMemory(m->data);
    m->data = nullptr;
}

void Unpack(Member* m, const uint8_t* packed) {
    if (!qva::Decode(packed, m->entry.packedSize, m->data, m->entry.size)) MarkDamaged(m, "its packed data do not decode");
}

// Finishes a read that was started asynchronously, once the archive's file
// has done it (or, with wait, after waiting for it). False while it runs.
bool Complete(Member* m, bool wait) {
    if (m->pending == kNone) return true;
    Archive* a = g_archives[m->archive];
    // Without a file the archive went to memory since; its load waited for
    // this read first.
    if (a->file) {
        if (!wait && IsLowLevelFileReady(a->file) == 0) return false;
        WaitLowLevelFile(a->file);
    }
    if (m->pending == kPackedRead) {
        qva::Scramble(m->packed, m->entry.packedSize, m->pendingOffset, a->key);
        Unpack(m, m->packed);
        FreeMemory(m->packed);
        m->packed = nullptr;
    } else {
        qva::Scramble(m->pendingDestination, m->pendingLength, m->pendingOffset, a->key);
    }
    m->pending = kNone;
    return true;
}

void DeleteMember(Member* m) {
    Complete(m, true);
    if (m->data) FreeMemory(m->data);
    if (m->packed) FreeMemory(m->packed);
    DropReference(m->archive);
    FreeMemory(m);
}

// Fills the member record and, for a packed member, decompresses it (or
// starts reading it). False when the member is damaged.
bool OpenMember(Member* m, Archive* a, bool async) {
    m->async = async;
    m->dataStart = a->tables.dataOffset + m->entry.offset;
    if (!m->entry.IsPacked()) return true;
    m->data = static_cast<uint8_t*>(QV_ALLOC(std::max<uint32_t>(m->entry.size, 1)));
    if (!m->data) return false;
    if (a->memoryMode) {
        Unpack(m, a->image + m->dataStart);
        return !m->damaged;
    }
    m->packed = static_cast<uint8_t*>(QV_ALLOC(m->entry.packedSize));
    if (!m->packed) return false;
    if (async) {
        if (TellLowLevelFile(a->file) != static_cast<long long>(m->dataStart)) {
            SeekLowLevelFile(a->file, static_cast<long long>(m->dataStart), 0);
        }
        ReadLowLevelFile(m->packed, 1, m->entry.packedSize, a->file);
        m->pending = kPackedRead;
        m->pendingOffset = m->dataStart;
        return true;
    }
    const bool read = ReadFileBytes(a->file, m->dataStart, m->packed, m->entry.packedSize);
    if (read) {
        qva::Scramble(m->packed, m->entry.packedSize, m->dataStart, a->key);
        Unpack(m, m->packed);
    } else {
        MarkDamaged(m, "its data cannot be read");
    }
    FreeMemory(m->packed);
    m->packed = nullptr;
    return !m->damaged;
}

size_t ReadMember(Member* m, void* buffer, size_t size, size_t count) {
    Complete(m, true);
    Archive* a = g_archives[m->archive];
    SettleLoad(a, true);
    if (m->damaged) {
        m->atEnd = true;
        return 0;
    }
    if (m->atEnd) return 0;
    if (m->position >= m->entry.size) {
        m->atEnd = true;
        return 0;
    }
    size_t wanted;
    if (__builtin_mul_overflow(size, count, &wanted)) wanted = SIZE_MAX;
    const size_t length = std::min<size_t>(wanted, m->entry.size - m->position);
    if (length == 0) return 0;
    auto* to = static_cast<uint8_t*>(buffer);
    const uint64_t offset = m->dataStart + m->position;
    if (m->data) {
        std::memcpy(to, m->data + m->position, length);
    } else if (a->memoryMode) {
        std::memcpy(to, a->image + offset, length);
    } else if (m->async) {
        if (TellLowLevelFile(a->file) != static_cast<long long>(offset)) {
            SeekLowLevelFile(a->file, static_cast<long long>(offset), 0);
        }
        ReadLowLevelFile(to, 1, length, a->file);
        m->pending = kPlainRead;
        m->pendingOffset = offset;
        m->pendingDestination = to;
        m->pendingLength = length;
    } else {
        if (!ReadFileBytes(a->file, offset, to, length)) {
            MarkDamaged(m, "its data cannot be read");
            m->atEnd = true;
            return 0;
        }
        qva::Scramble(to, length, offset, a->key);
    }
    m->position += uint32_t(length);
    m->atEnd = false;
    return length;
}

// ---------------------------------------------------------------------------
// Finds inside archives
// ---------------------------------------------------------------------------

ArchiveFind* FindOf(int handle) {
    if (handle < 0 || (handle & kFindTagMask) != kFindTag) return nullptr;
    const int index = handle & ~kFindTag;
    return index < kMaxFinds ? g_finds[index] : nullptr;
}

void DeleteFind(int index) {
    ArchiveFind* f = g_finds[index];
    DropReference(f->archive);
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

// ---------------------------------------------------------------------------
// Closing everything
// ---------------------------------------------------------------------------

void CloseEverything() {
    for (uint32_t i = 0; i < uint32_t(kMaxDataFiles); ++i) {
        const uint32_t file = i | kDataFileTag;
        if (Member* m = MemberOf(file)) {
            DeleteMember(m);
            ReleaseDataFileSlot(file);
        }
    }
    for (int i = 0; i < kMaxFinds; ++i) {
        if (g_finds[i]) DeleteFind(i);
    }
    for (int i = 0; i < kMaxArchives; ++i) {
        if (g_archives[i]) CloseArchiveSlot(i);
    }
    g_cacheSlot = -1;
}

// The slot whose archive file is archivePath; -1 when none holds it.
int SlotOfArchiveFile(const char* archivePath) {
    std::string written;
    if (!archivePath || !*archivePath || !AbsolutePath(archivePath, written)) return -1;
    const std::string upper = UpperCase(written);
    for (int i = 0; i < kMaxArchives; ++i) {
        if (SameArchivePath(g_archives[i], upper)) return i;
    }
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// The archive-aware set of file operations
// ---------------------------------------------------------------------------

uint32_t ArchiveOpen(const char* path, int readAhead, int, int async) {
    if (!path) return 0;
    const uint32_t file = AcquireDataFileSlot();
    if (file == 0) return 0;
    std::string written;
    size_t inner = 0;
    const int slot = *path && AbsolutePath(path, written) ? LookUpArchive(written, inner) : -1;
    if (slot < 0) {
        // Not in an archive: the disk file by the path as the program wrote it.
        LowLevelFile* disk = OpenLowLevelFile(path, readAhead != 0, async != 0);
        if (!disk) {
            ReleaseDataFileSlot(file);
            return 0;
        }
        GetDataFileSlot(file)->disk = disk;
        return file;
    }
    Archive* a = g_archives[slot];
    SettleLoad(a, true);
    const std::string innerPath = UpperCase(written.substr(inner));
    qva::FileEntry entry;
    if (!FindMember(a, innerPath.c_str(), entry)) {
        AddLogText("ＱＶＡファイルの中に指定のファイルは見つかりませんでした\n");
        DropReference(slot);
        ReleaseDataFileSlot(file);
        return 0;
    }
    auto* m = static_cast<Member*>(QV_ALLOC_ZEROED(sizeof(Member)));
    if (!m) {
        AddLogText("ファイルの情報を格納するメモリの確保に失敗しました\n");
        DropReference(slot);
        ReleaseDataFileSlot(file);
        return 0;
    }
    m->archive = slot;
    m->entry = entry;
    if (!OpenMember(m, a, async != 0)) {
        DeleteMember(m);
        ReleaseDataFileSlot(file);
        return 0;
    }
    GetDataFileSlot(file)->archiveMember = m;
    return file;
}

int ArchiveClose(uint32_t file) {
    if (Member* m = MemberOf(file)) {
        DeleteMember(m);
        ReleaseDataFileSlot(file);
        return 0;
    }
    LowLevelFile* disk = DiskOf(file);
    if (!disk) return -1;
    CloseLowLevelFile(disk);
    ReleaseDataFileSlot(file);
    return 0;
}

long long ArchiveTell(uint32_t file) {
    if (Member* m = MemberOf(file)) {
        Complete(m, true);
        return m->position;
    }
    LowLevelFile* disk = DiskOf(file);
    return disk ? TellLowLevelFile(disk) : -1;
}

int ArchiveSeek(uint32_t file, long long offset, int origin) {
    Member* m = MemberOf(file);
    if (!m) return SeekLowLevelFile(DiskOf(file), offset, origin);
    Complete(m, true);
    long long base;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = m->position; break;
        case 2: base = m->entry.size; break;
        default: return -1;
    }
    long long target;
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : m->entry.size;
    m->position = uint32_t(std::clamp<long long>(target, 0, m->entry.size));
    m->atEnd = false;
    return 0;
}

size_t ArchiveRead(void* buffer, size_t size, size_t count, uint32_t file) {
    if (!buffer) return 0;
    if (Member* m = MemberOf(file)) return ReadMember(m, buffer, size, count);
    return ReadLowLevelFile(buffer, size, count, DiskOf(file));
}

int ArchiveIsAtEnd(uint32_t file) {
    if (Member* m = MemberOf(file)) {
        Complete(m, true);
        return m->atEnd ? -1 : 0;
    }
    return IsLowLevelFileAtEnd(DiskOf(file));
}

int ArchiveIsReady(uint32_t file) {
    if (Member* m = MemberOf(file)) return Complete(m, false) ? 1 : 0;
    return IsLowLevelFileReady(DiskOf(file));
}

int ArchiveFindFirst(const char* pattern, FileInfo* info) {
    if (!pattern || !*pattern) return -1;
    std::string written;
    size_t inner = 0;
    const int slot = AbsolutePath(pattern, written) ? LookUpArchive(written, inner) : -1;
    if (slot < 0) return FindFirstDiskFile(pattern, info);
    Archive* a = g_archives[slot];
    SettleLoad(a, true);
    // The pattern's folder part inside the archive, then its name pattern.
    const std::string innerPath = UpperCase(written.substr(inner));
    size_t last = 0;
    for (size_t i = 0; i < innerPath.size(); i += CharLength(innerPath.c_str() + i)) {
        if (innerPath[i] == '\\' || innerPath[i] == ':') last = i + 1;
    }
    int index = 0;
    while (index < kMaxFinds && g_finds[index]) ++index;
    uint32_t folder;
    if (index == kMaxFinds || !WalkFolders(a, innerPath.c_str(), last > 0 ? last - 1 : 0, folder)) {
        DropReference(slot);
        return -1;
    }
    auto* f = static_cast<ArchiveFind*>(QV_ALLOC_ZEROED(sizeof(ArchiveFind)));
    const std::string namePattern = innerPath.substr(last);
    char* copy = static_cast<char*>(QV_ALLOC(namePattern.size() + 1));
    if (!f || !copy) {
        if (f) FreeMemory(f);
        if (copy) FreeMemory(copy);
        DropReference(slot);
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

// ---------------------------------------------------------------------------
// Engine start and end, settings
// ---------------------------------------------------------------------------

qva::Limits& GetArchiveLimits() { return g_limits; }

void InvalidateArchivePathCache() { g_cacheSlot = -1; }

int OpenArchiveImage(const char* archivePath, const void* data, size_t size) {
    std::string written;
    if (!archivePath || !*archivePath || !AbsolutePath(archivePath, written)) return -1;
    const std::string upper = UpperCase(written);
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
    if (!ReadTables(a, a->path)) {
        DeleteArchive(a);
        return -1;
    }
    qva::Scramble(a->image, size, 0, a->key);
    a->memoryMode = true;
    a->references = 1;
    a->loadReferences = 1;
    g_archives[slot] = a;
    return 0;
}

void ResetArchiveTable() {
    CloseEverything();
    g_keyString[0] = '\0';
    SetArchiveExtension(nullptr);
}

// The engine ends with nothing of its archives left: members and finds the
// program left open are closed with them.
void CloseAllArchives() { CloseEverything(); }

void ResetArchivesForTests() {
    CloseEverything();
    g_keyString[0] = '\0';
    g_limits = qva::Limits{};
}

}  // namespace qv

// ---------------------------------------------------------------------------
// Public settings and operations
// ---------------------------------------------------------------------------

int SetArchiveKeyString(const char* keyString) {
    const size_t length = keyString ? std::min(std::strlen(keyString), qv::qva::kMaxKeyString) : 0;
    std::memcpy(qv::g_keyString, keyString ? keyString : "", length);
    qv::g_keyString[length] = '\0';
    return 0;
}

int LoadArchiveToMemory(const char* archivePath, int async) {
    std::string written;
    if (!archivePath || !*archivePath || !qv::AbsolutePath(archivePath, written)) return -1;
    const int slot = qv::FindOrOpenArchive(qv::UpperCase(written), written);
    if (slot < 0) return -1;
    qv::Archive* a = qv::g_archives[slot];
    if (!qv::StartLoad(a)) {
        qv::DropReference(slot);
        return -1;
    }
    if (!async) {
        qv::SettleLoad(a, true);
        if (!a->memoryMode) {
            qv::DropReference(slot);
            return -1;
        }
    }
    ++a->loadReferences;
    return 0;
}

int IsArchiveLoaded(const char* archivePath) {
    const int slot = qv::SlotOfArchiveFile(archivePath);
    if (slot < 0) return 0;
    qv::SettleLoad(qv::g_archives[slot], false);
    return qv::g_archives[slot]->loading ? 0 : 1;
}

int CloseArchiveFile(const char* archivePath) {
    // Only a load's reference is dropped: the references of open members and
    // finds are theirs, and dropping one would close the archive under them.
    const int slot = qv::SlotOfArchiveFile(archivePath);
    if (slot >= 0 && qv::g_archives[slot]->loadReferences > 0) {
        --qv::g_archives[slot]->loadReferences;
        qv::DropReference(slot);
    }
    qv::CloseUnreferencedArchives();
    return 0;
}
