// The table of open archives. Each folder on a path may have an archive
// file standing in for it; the ones found are opened in stream mode, their
// header and tables read, unscrambled and checked, and kept in 512
// reference-counted slots for reuse. Archives are outside input: an archive
// whose tables fail the checks is no archive, and a candidate refused so is
// remembered until its file or the settings change. Also here: the key and
// limit settings, and the archive state's start and end with the engine.
#include "file/archive_table.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "QvLib.h"
#include "core/log.h"
#include "core/memory.h"
#include "file/archive_access.h"
#include "file/archive_find.h"
#include "file/archive_member_file.h"
#include "file/archive_paths.h"
#include "file/file_access.h"
#include "file/folder_watch.h"
#include "file/host_path.h"
#include "file/low_level_file.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvArchive_";

// A candidate that is there but is no archive (damaged, another kind of
// file, or a version this reader refuses), remembered with the file's stamp
// and the limits it was refused under: a program that opens the files beside
// it every frame must not have it opened, read and logged every time.
struct Refusal {
    char* path;  // as an archive slot would name it
    FileStamp stamp;
    qva::Limits limits;
};
constexpr int kMaxRefusals = 32;

// A candidate that is not there, remembered with the folder that would hold
// it: every open of a plain file tries an archive for each folder on its
// path, and looking for a missing name costs a scan of its folder. The
// holder is watched from before the look, so any change to it is news at
// the next lookup. Where it cannot be watched, the holder's stamp as it was
// before the look is kept instead: whatever adds the candidate changes it, so
// checking the stamp (one stat) is as good as looking again.
struct FolderStamp {
    long long inode;
    long long modifiedSeconds, modifiedNanoseconds;
    long long changedSeconds, changedNanoseconds;
    bool operator==(const FolderStamp&) const = default;
};
struct Absence {
    bool watched;
    std::string hostFolder;  // unwatched: the holder and its stamp
    FolderStamp stamp;
};
constexpr size_t kMaxAbsences = 1024;
// File times come from a coarse clock (a few milliseconds a tick): an
// unwatched folder changed this recently could change again within the same
// tick unseen, so its absences are not remembered yet.
constexpr long long kSettledNanoseconds = 50'000'000;

// Lookups by string views of the keys, without making strings.
struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
};
using PathSet = std::unordered_set<std::string, PathHash, std::equal_to<>>;

// Settings.
char g_keyString[qva::kMaxKeyString + 1] = "";
qva::Limits g_limits;

// Run-time state (the table's slots and the archive found last: below).
Refusal g_refusals[kMaxRefusals];
int g_nextRefusal = 0;  // the one replaced when every entry is taken
std::unordered_map<std::string, Absence> g_absences;  // by the path a slot would have
// Folders (absolute, as the program wrote them) none of whose levels has an
// archive, each level's absence watched: a plain file's open asks once for
// its folder.
PathSet g_plainFolders;

bool SameArchivePath(const Archive* a, const std::string& path) { return a && path == a->path; }

// Reads size bytes at offset of the archive (from its image while it is
// still scrambled, else from its file) and unscrambles them with key.
bool ReadArchiveBytes(Archive* a, uint64_t offset, uint8_t* destination, size_t size, const uint8_t* key) {
    if (offset > a->fileSize || size > a->fileSize - offset) return false;
    if (a->image) {
        std::memcpy(destination, a->image + offset, size);
    } else if (!ReadLowLevelFileAt(a->file, static_cast<long long>(offset), destination, size)) {
        return false;
    }
    qva::Scramble(destination, size, offset, key);
    return true;
}

// ---------------------------------------------------------------------------
// Refused candidates
// ---------------------------------------------------------------------------

void Forget(Refusal& r) {
    FreeMemory(r.path);
    r = Refusal{};
}

void ForgetRefusals() {
    for (Refusal& r : g_refusals) {
        if (r.path) Forget(r);
    }
}

void ForgetRefusalOf(const std::string& path) {
    for (Refusal& r : g_refusals) {
        if (r.path && path == r.path) Forget(r);
    }
}

// True when path was refused as its file is now; a refusal that the file or
// the limits have outdated is forgotten.
bool StillRefused(const std::string& path, const FileStamp& stamp) {
    for (Refusal& r : g_refusals) {
        if (!r.path || path != r.path) continue;
        if (r.stamp == stamp && r.limits == g_limits) return true;
        Forget(r);
        return false;
    }
    return false;
}

void Refuse(const std::string& path, const FileStamp& stamp) {
    int i = 0;
    while (i < kMaxRefusals && g_refusals[i].path) ++i;
    if (i == kMaxRefusals) {
        i = g_nextRefusal;
        g_nextRefusal = (g_nextRefusal + 1) % kMaxRefusals;
        Forget(g_refusals[i]);
    }
    char* copy = static_cast<char*>(QV_ALLOC(path.size() + 1));
    if (!copy) return;  // not remembered: the candidate is only tried again
    std::memcpy(copy, path.c_str(), path.size() + 1);
    g_refusals[i] = Refusal{copy, stamp, g_limits};
}

// ---------------------------------------------------------------------------
// Candidates that are not there
// ---------------------------------------------------------------------------

bool StampFolder(const std::string& hostFolder, FolderStamp& stamp) {
    struct stat st;
    if (stat(hostFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    stamp = FolderStamp{(long long)st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
                        st.st_ctim.tv_nsec};
    return true;
}

// The folder that holds the candidate fileName (an engine path), on disk.
bool HoldingFolder(const std::string& fileName, std::string& hostFolder) {
    size_t last = std::string::npos;
    for (size_t i = 0; i < fileName.size(); i += CharLength(fileName.c_str() + i)) {
        if (IsPathSeparator(fileName[i])) last = i;
    }
    if (last == std::string::npos) return false;
    return ToHostPath(last == 0 ? fileName.substr(0, 1).c_str() : fileName.substr(0, last).c_str(), hostFolder);
}

void ForgetAbsences() {
    g_absences.clear();
    g_plainFolders.clear();
}

// True when path was seen missing and its folder has not changed since; sets
// watched when that is vouched for by a watch.
bool KnownAbsent(const std::string& path, bool& watched) {
    const auto found = g_absences.find(path);
    if (found == g_absences.end()) return false;
    watched = found->second.watched;
    if (watched) return true;
    FolderStamp now;
    if (StampFolder(found->second.hostFolder, now) && now == found->second.stamp) return true;
    g_absences.erase(found);
    return false;
}

bool Settled(const FolderStamp& stamp) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto nanoseconds = [](long long seconds, long long fraction) { return seconds * 1'000'000'000 + fraction; };
    const long long latest = std::max(nanoseconds(stamp.modifiedSeconds, stamp.modifiedNanoseconds),
                                      nanoseconds(stamp.changedSeconds, stamp.changedNanoseconds));
    return nanoseconds(now.tv_sec, now.tv_nsec) - latest >= kSettledNanoseconds;
}

// True when the candidate fileName can only come by a change to its folder:
// nothing is there, or something that is no file (a folder, say). A link is
// not trusted, since what it leads to can come without its folder changing,
// nor a name that could not be looked at.
bool MissingUntilItsFolderChanges(const std::string& fileName) {
    std::string host;
    struct stat st;
    if (!ToHostPath(fileName.c_str(), host)) return false;
    if (lstat(host.c_str(), &st) == 0) return !S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode);
    return errno == ENOENT || errno == ENOTDIR;
}

void RememberAbsent(const std::string& path, Absence absence) {
    if (!absence.watched && !Settled(absence.stamp)) return;
    if (g_absences.size() >= kMaxAbsences) ForgetAbsences();
    g_absences[path] = std::move(absence);
}

void CloseArchiveSlot(int slot) {
    DeleteArchive(g_archives[slot]);
    g_archives[slot] = nullptr;
    while (g_slotsEnd > 0 && !g_archives[g_slotsEnd - 1]) --g_slotsEnd;
    if (g_cacheSlot == slot) g_cacheSlot = -1;
}

// Opens the archive file fileName (an engine path) in stream mode; null when
// it cannot be opened, and then refused is set when it is no archive or
// damaged.
Archive* OpenStreamArchive(const std::string& path, const std::string& fileName, bool& refused) {
    refused = false;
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
    const ArchiveTablesRead read = ReadArchiveTables(a, fileName.c_str());
    if (read != ArchiveTablesRead::kRead) {
        refused = read == ArchiveTablesRead::kNoArchive;
        DeleteArchive(a);
        return nullptr;
    }
    return a;
}

void CloseEverything() {
    CloseArchiveMemberFiles();
    CloseArchiveFinds();
    for (int i = g_slotsEnd - 1; i >= 0; --i) {
        if (g_archives[i]) CloseArchiveSlot(i);
    }
    g_cacheSlot = -1;
    ForgetRefusals();
    ForgetAbsences();
    StopWatchingFolders();
}

}  // namespace

Archive* g_archives[kMaxArchives];
int g_slotsEnd = 0;
int g_cacheSlot = -1;
size_t g_cacheFolderLength = 0;

// ---------------------------------------------------------------------------
// The archive tables
// ---------------------------------------------------------------------------

ArchiveTablesRead ReadArchiveTables(Archive* a, const char* name) {
    uint8_t bytes[qva::kHeaderSize];
    qva::MakeKey(g_keyString[0] ? g_keyString : nullptr, a->key);
    bool found = ReadArchiveBytes(a, 0, bytes, sizeof bytes, a->key) && qva::ParseHeader(bytes, a->header);
    if (!found) {
        qva::MakeFallbackKey(a->key);
        found = ReadArchiveBytes(a, 0, bytes, sizeof bytes, a->key) && qva::ParseHeader(bytes, a->header);
    }
    if (!found) return ArchiveTablesRead::kNoArchive;
    const char* reason = nullptr;
    if (!qva::CheckHeader(a->header, a->fileSize, &reason)) {
        AddLogFormatLine("QVA: %s: damaged archive: %s", name, reason);
        return ArchiveTablesRead::kNoArchive;
    }
    // The block lies inside the file, so its size is bounded by the file's.
    a->block = static_cast<uint8_t*>(QV_ALLOC(std::max<size_t>(a->header.tableSize, 1)));
    if (!a->block) return ArchiveTablesRead::kNoMemory;
    if (!ReadArchiveBytes(a, a->header.tableOffset, a->block, a->header.tableSize, a->key)) {
        AddLogFormatLine("QVA: %s: damaged archive: %s", name, "the table block cannot be read");
        return ArchiveTablesRead::kNoArchive;
    }
    if (!qva::CheckArchive(a->header, a->block, a->fileSize, g_limits, a->tables, &reason)) {
        AddLogFormatLine("QVA: %s: damaged archive: %s", name, reason);
        return ArchiveTablesRead::kNoArchive;
    }
    return ArchiveTablesRead::kRead;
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

void PutArchiveInSlot(int slot, Archive* a) {
    // An archive opened from memory may stand for a folder known to be plain.
    g_plainFolders.clear();
    g_archives[slot] = a;
    if (slot >= g_slotsEnd) g_slotsEnd = slot + 1;
}

void CloseUnreferencedArchives() {
    for (int i = g_slotsEnd - 1; i >= 0; --i) {
        if (g_archives[i] && g_archives[i]->references <= 0) CloseArchiveSlot(i);
    }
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

int FindOrOpenArchive(const std::string& path, const std::string& fileName, bool* watchedAbsent) {
    bool unasked;
    bool& watched = watchedAbsent ? *watchedAbsent : unasked;
    watched = false;
    for (int i = 0; i < g_slotsEnd; ++i) {
        if (SameArchivePath(g_archives[i], path)) {
            ++g_archives[i]->references;
            return i;
        }
    }
    if (KnownAbsent(path, watched)) return -1;
    // The holder is watched, or its stamp taken, before the look, so that a
    // file added or replaced in between shows as a change at the next lookup.
    Absence absence{};
    const bool folderKnown = HoldingFolder(fileName, absence.hostFolder);
    absence.watched = folderKnown && WatchFolder(absence.hostFolder.c_str());
    const bool folderSeen = absence.watched || (folderKnown && StampFolder(absence.hostFolder, absence.stamp));
    FileStamp stamp;
    if (!GetFileStamp(fileName.c_str(), stamp)) {
        if (folderSeen && MissingUntilItsFolderChanges(fileName)) {
            watched = absence.watched;
            if (watched) absence.hostFolder.clear();
            RememberAbsent(path, std::move(absence));
        }
        return -1;
    }
    if (StillRefused(path, stamp)) return -1;
    const int slot = FreeArchiveSlot();
    if (slot < 0) return -1;
    bool refused;
    Archive* a = OpenStreamArchive(path, fileName, refused);
    if (!a) {
        if (refused) Refuse(path, stamp);
        return -1;
    }
    a->references = 1;
    PutArchiveInSlot(slot, a);
    return slot;
}

void DropArchiveReference(int slot) {
    if (g_archives[slot] && g_archives[slot]->references > 0) --g_archives[slot]->references;
}

int SlotOfArchiveFile(const char* archivePath) {
    std::string written;
    if (!archivePath || !*archivePath || !AbsoluteEnginePath(archivePath, written)) return -1;
    const std::string upper = UpperCasePath(written);
    for (int i = 0; i < g_slotsEnd; ++i) {
        if (SameArchivePath(g_archives[i], upper)) return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Engine start and end, settings
// ---------------------------------------------------------------------------

qva::Limits& GetArchiveLimits() { return g_limits; }

void ArchiveSettingsChanged() {
    g_cacheSlot = -1;
    ForgetRefusals();
    ForgetAbsences();
}

void ForgetChangedFolders() {
    if (TakeFolderChanges()) ForgetAbsences();
}

bool KnownPlainFolder(std::string_view folder) { return g_plainFolders.find(folder) != g_plainFolders.end(); }

void RememberPlainFolder(std::string_view folder) {
    if (g_plainFolders.size() >= kMaxAbsences) g_plainFolders.clear();
    g_plainFolders.emplace(folder);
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
    SetFolderWatchingForTests(true);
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
    qv::ArchiveSettingsChanged();
    return 0;
}

int CloseArchiveFile(const char* archivePath) {
    // The program lets go of the archive: the next lookup tries its file
    // afresh, even one rewritten faster than its time stamp moves.
    std::string written;
    if (archivePath && *archivePath && qv::AbsoluteEnginePath(archivePath, written)) {
        qv::ForgetRefusalOf(qv::UpperCasePath(written));
    }
    // Only a load's reference is dropped: the references of open members and
    // finds are theirs, and dropping one would close the archive under them.
    const int slot = qv::SlotOfArchiveFile(archivePath);
    if (slot >= 0 && qv::g_archives[slot]->loadReferences > 0) {
        --qv::g_archives[slot]->loadReferences;
        qv::DropArchiveReference(slot);
    }
    qv::CloseUnreferencedArchives();
    return 0;
}
