// Archive lookup. A path is made absolute and upper-cased, and each folder on
// it is tried, outermost first, as an archive file named after the folder
// with the archive extension; the first one that exists stands for that
// folder, and files under it are read from it alone. A folder already found
// to have none on any level is answered at once; else the archive found last
// is tried first. Inside an archive, names are compared in their upper-case
// form, unit by unit.
#include "file/archive_lookup.h"

#include <cstring>
#include <string>
#include <string_view>

#include "file/archive_paths.h"
#include "file/file_access.h"
#include "text/cp932.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvArchive_";

constexpr size_t kMaxNameBytes = 1024;  // a longer name is in no archive

// The path being looked up, upper-cased, in a buffer kept from lookup to
// lookup.
std::string g_upper;

std::string ArchiveSuffix() {
    std::string suffix = ".";
    suffix += UpperCasePath(ArchiveExtension());
    return suffix;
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

}  // namespace

int LookUpArchive(const std::string& written, size_t& inner) {
    // A folder known to be plain has no archive on any level and no open
    // archive standing for a level (taking a slot forgets them all), so it
    // is asked first, as written: no upper-casing for a plain file.
    ForgetChangedFolders();
    size_t folderEnd = 0;  // the last separator: the file's folder ends there
    for (size_t i = 0; i < written.size(); i += CharLength(written.c_str() + i)) {
        if (written[i] == '\\') folderEnd = i;
    }
    const std::string_view folder(written.data(), folderEnd);
    if (KnownPlainFolder(folder)) return -1;

    UpperCasePath(written, g_upper);
    const std::string& upper = g_upper;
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
    bool allWatched = true;
    size_t start = 1;
    for (;;) {
        size_t end = start;
        while (end < upper.size() && upper[end] != '\\') end += CharLength(upper.c_str() + end);
        if (end >= upper.size()) break;
        if (end == start) return -1;  // two separators in a row
        bool watchedAbsent;
        const int slot =
            FindOrOpenArchive(upper.substr(0, end) + suffix, written.substr(0, end) + fileSuffix, &watchedAbsent);
        if (slot >= 0) {
            g_cacheSlot = slot;
            g_cacheFolderLength = end;
            inner = end + 1;
            return slot;
        }
        allWatched = allWatched && watchedAbsent;
        start = end + 1;
    }
    if (allWatched && folderEnd > 0) RememberPlainFolder(folder);
    return -1;
}

bool WalkArchiveFolders(const Archive* a, const char* inner, size_t length, uint32_t& folder) {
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

bool FindArchiveMember(const Archive* a, const char* inner, qva::FileEntry& entry) {
    const size_t length = std::strlen(inner);
    size_t last = 0;
    for (size_t i = 0; i < length; i += CharLength(inner + i)) {
        if (inner[i] == '\\') last = i + 1;
    }
    uint32_t folder;
    if (!WalkArchiveFolders(a, inner, last > 0 ? last - 1 : 0, folder)) return false;
    return FindInFolder(a, folder, inner + last, length - last, false, entry);
}

}  // namespace qv
