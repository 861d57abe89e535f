// The file access layer: the replaceable table of twelve file operations that
// every data-file call goes through, the plain set over low-level disk files,
// the data-file handle slots, the archive settings that choose the standard
// set, the current folder and temporary files.
#include "file/file_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QvLib.h"
#include "file/archive_access.h"
#include "file/host_path.h"
#include "file/low_level_file.h"
#include "core/test_reset.h"

namespace qv {

namespace {

// Names handed to the program by the plain set's current-directory query and
// by CreateTempDataFile fit in this many bytes, terminator included.
constexpr size_t kPathBufferSize = 260;
// The longest extension SetArchiveExtension keeps; a longer one clears the setting instead of
// being cut short.
constexpr size_t kMaxArchiveExtension = 63;

// Which table g_ops holds: one of the two standard sets, or a table the program passed to
// SetFileOperations.
enum class InstalledSet { kPlain, kArchive, kProgram };

// Settings. Archive use is read when the engine starts; the extension is
// cleared then, so a program sets it after starting the engine.
bool g_archiveUse = true;
// Empty means the default, so ArchiveExtension gives "QVA".
char g_archiveExtension[kMaxArchiveExtension + 1] = "";

// Run-time state.
DataFileSlot g_slots[kMaxDataFiles];

// Null when the handle names no used slot or its slot has no disk file set.
LowLevelFile* DiskFile(uint32_t file) {
    DataFileSlot* slot = GetDataFileSlot(file);
    return slot ? slot->disk : nullptr;
}

// ---------------------------------------------------------------------------
// The plain set: disk files only.
// ---------------------------------------------------------------------------

uint32_t PlainOpen(const char* path, int readAhead, int, int async) {
    // The slot is taken before the disk is touched, so a full table fails without opening
    // anything; 0 is free to mean failure because every handle carries kDataFileTag.
    const uint32_t file = AcquireDataFileSlot();
    if (file == 0) return 0;
    // The third argument is ignored by the plain set; readAhead and async only matter as zero or
    // non-zero.
    LowLevelFile* disk = OpenLowLevelFile(path, readAhead != 0, async != 0);
    if (!disk) {
        // Gives the slot back so a failed open does not use one up.
        ReleaseDataFileSlot(file);
        return 0;
    }
    GetDataFileSlot(file)->disk = disk;
    return file;
}

// A handle with no disk file gives -1 and releases nothing.
int PlainClose(uint32_t file) {
    LowLevelFile* disk = DiskFile(file);
    if (!disk) return -1;
    // The disk file is closed before the release, which zeroes the slot record holding its
    // pointer.
    CloseLowLevelFile(disk);
    ReleaseDataFileSlot(file);
    return 0;
}

long long PlainTell(uint32_t file) {
    LowLevelFile* disk = DiskFile(file);
    return disk ? TellLowLevelFile(disk) : -1;
}

// Seek, read, end and ready checks pass DiskFile's result straight on, so an unknown handle
// reaches the low-level call as null.
int PlainSeek(uint32_t file, long long offset, int origin) {
    return SeekLowLevelFile(DiskFile(file), offset, origin);
}

size_t PlainRead(void* buffer, size_t size, size_t count, uint32_t file) {
    return ReadLowLevelFile(buffer, size, count, DiskFile(file));
}

int PlainIsAtEnd(uint32_t file) { return IsLowLevelFileAtEnd(DiskFile(file)); }

int PlainIsReady(uint32_t file) { return IsLowLevelFileReady(DiskFile(file)); }

// A path that cannot be turned into a host path gives -1 without calling chdir.
int PlainSetCurrentDirectory(const char* path) {
    std::string host;
    if (!ToHostPath(path, host)) return -1;
    return SetCurrentFolder(host.c_str()) ? 0 : -1;
}

// The host folder is converted to the program's form, which must fit with its terminator: a
// 259-byte name fits the 260 bytes, a 260-byte one gives -1 and leaves buffer untouched.
int PlainGetCurrentDirectory(char* buffer) {
    char host[PATH_MAX];
    std::string path;
    if (!buffer || !GetCurrentFolder(host, sizeof host) || !FromHostPath(host, path)) return -1;
    if (path.size() >= kPathBufferSize) return -1;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
}

// Positional initialisation, so the order must follow the members of FileOperations.
constexpr FileOperations kPlainSet = {
    PlainOpen,        PlainClose,           PlainTell,
    PlainSeek,        PlainRead,            PlainIsAtEnd,
    PlainIsReady,     PlainSetCurrentDirectory, PlainGetCurrentDirectory,
    FindFirstDiskFile, FindNextDiskFile,    CloseDiskFind,
};

// Shares the plain set's directory operations; open, I/O and find go to the archive module.
constexpr FileOperations kArchiveSet = {
    ArchiveOpen,       ArchiveClose,         ArchiveTell,
    ArchiveSeek,       ArchiveRead,          ArchiveIsAtEnd,
    ArchiveIsReady,    PlainSetCurrentDirectory, PlainGetCurrentDirectory,
    ArchiveFindFirst,  ArchiveFindNext,      ArchiveFindClose,
};

// The installed table: the archive-aware set from program start.
constinit FileOperations g_ops = kArchiveSet;
// Matches g_ops above and the archive-use default of true.
InstalledSet g_installed = InstalledSet::kArchive;

// SetFileOperations refuses a table unless all twelve entries are set.
bool IsComplete(const FileOperations& ops) {
    return ops.open && ops.close && ops.tell && ops.seek && ops.read && ops.isAtEnd && ops.isReady &&
           ops.setCurrentDirectory && ops.getCurrentDirectory && ops.findFirst && ops.findNext && ops.findClose;
}

// Records which standard set was copied in, so SetArchiveUse can tell it from a program table.
void InstallStandardSet(bool archiveUse) {
    g_ops = archiveUse ? ArchiveFileOperations() : PlainFileOperations();
    g_installed = archiveUse ? InstalledSet::kArchive : InstalledSet::kPlain;
}

}  // namespace

const FileOperations& FileOps() { return g_ops; }
const FileOperations& PlainFileOperations() { return kPlainSet; }
const FileOperations& ArchiveFileOperations() { return kArchiveSet; }

bool ArchiveUseSetting() { return g_archiveUse; }
const char* ArchiveExtension() { return g_archiveExtension[0] ? g_archiveExtension : "QVA"; }

void InstallDefaultFileAccess() { InstallStandardSet(g_archiveUse); }

// False when getcwd fails, including when the name does not fit in size bytes.
bool GetCurrentFolder(char* buffer, size_t size) { return getcwd(buffer, size) != nullptr; }

// A null or empty folder is refused before chdir.
bool SetCurrentFolder(const char* hostFolder) {
    return hostFolder && *hostFolder && chdir(hostFolder) == 0;
}

// First free slot wins; the whole record is rewritten so no pointer from an earlier file remains.
// Slot 3 gives handle 0xF0000003.
uint32_t AcquireDataFileSlot() {
    for (int i = 0; i < kMaxDataFiles; ++i) {
        if (!g_slots[i].used) {
            g_slots[i] = DataFileSlot{true, nullptr, nullptr};
            return static_cast<uint32_t>(i) | kDataFileTag;
        }
    }
    AddLogText("同時に開けるファイルの数が限界を超えました\n");
    return 0;
}

DataFileSlot* GetDataFileSlot(uint32_t file) {
    // All four tag bits must be set; then the index must be below 512 and the slot used, so
    // 0xF0000200 gives null.
    if ((file & kDataFileTag) != kDataFileTag) return nullptr;
    const uint32_t index = file & ~kDataFileTag;
    if (index >= static_cast<uint32_t>(kMaxDataFiles) || !g_slots[index].used) return nullptr;
    return &g_slots[index];
}

void ReleaseDataFileSlot(uint32_t file) {
    // Releasing a handle whose slot is already free does nothing.
    if (DataFileSlot* slot = GetDataFileSlot(file)) *slot = DataFileSlot{};
}

void ResetFileAccessForTests() {
    // Archives are reset before the slots are cleared, then any disk file still open is closed,
    // then finds and lists, and last the settings and archive set of program start.
    ResetArchivesForTests();
    for (int i = 0; i < kMaxDataFiles; ++i) {
        if (g_slots[i].used && g_slots[i].disk) CloseLowLevelFile(g_slots[i].disk);
        g_slots[i] = DataFileSlot{};
    }
    ResetFindsForTests();
    g_archiveUse = true;
    g_archiveExtension[0] = '\0';
    InstallStandardSet(true);
}
const TestReset kTestReset{ResetFileAccessForTests};

}  // namespace qv

using qv::g_ops;

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

int SetFileOperations(const FileOperations* operations) {
    // Null restores the standard set for the current archive-use setting.
    if (!operations) {
        qv::InstallStandardSet(qv::g_archiveUse);
        return 0;
    }
    // A table with a hole would crash the first call that needs it.
    if (!qv::IsComplete(*operations)) return -1;
    // The table is copied, so the program's own table need not outlive the call; marking it
    // kProgram keeps SetArchiveUse from replacing it.
    g_ops = *operations;
    qv::g_installed = qv::InstalledSet::kProgram;
    return 0;
}

int SetArchiveUse(int flag) {
    const bool use = flag != 0;
    if (use != qv::g_archiveUse) {
        // The standard set matching the old setting. With the archive set installed,
        // SetArchiveUse(0) finds it equal and installs the plain set.
        const qv::InstalledSet previous = qv::g_archiveUse ? qv::InstalledSet::kArchive : qv::InstalledSet::kPlain;
        qv::g_archiveUse = use;
        // A table the program installed itself is left alone.
        if (qv::g_installed == previous) qv::InstallStandardSet(use);
    }
    // Called even when the setting did not change.
    qv::ArchiveSettingsChanged();
    return 0;
}

int SetArchiveExtension(const char* extension) {
    const size_t length = extension ? std::strlen(extension) : 0;
    // Null, empty or 64 bytes and more all clear the setting; a kept extension is copied with its
    // terminator.
    if (length == 0 || length > qv::kMaxArchiveExtension) {
        qv::g_archiveExtension[0] = '\0';
    } else {
        std::memcpy(qv::g_archiveExtension, extension, length + 1);
    }
    qv::ArchiveSettingsChanged();
    return 0;
}

// ---------------------------------------------------------------------------
// Data files through the table
// ---------------------------------------------------------------------------

uint32_t OpenDataFile(const char* path, int async) { return g_ops.open(path, 0, 0, async); }
// Each call reads g_ops when made, so it uses whichever table is installed at that moment.
int CloseDataFile(uint32_t file) { return g_ops.close(file); }
long long GetDataFilePosition(uint32_t file) { return g_ops.tell(file); }
int SetDataFilePosition(uint32_t file, long long offset, int origin) { return g_ops.seek(file, offset, origin); }
int IsDataFileAtEnd(uint32_t file) { return g_ops.isAtEnd(file); }
int IsDataFileReady(uint32_t file) { return g_ops.isReady(file); }
// Asks the installed read for one item of size bytes.
size_t ReadDataFile(void* buffer, size_t size, uint32_t file) { return g_ops.read(buffer, size, 1, file); }

int SetCurrentDataDirectory(const char* path) { return g_ops.setCurrentDirectory(path); }
int GetCurrentDataDirectory(char* buffer) { return g_ops.getCurrentDirectory(buffer); }
int FindFirstDataFile(const char* pattern, FileInfo* info) { return g_ops.findFirst(pattern, info); }
int FindNextDataFile(int find, FileInfo* info) { return g_ops.findNext(find, info); }
int CloseDataFileFind(int find) { return g_ops.findClose(find); }

// ---------------------------------------------------------------------------
// Temporary files
// ---------------------------------------------------------------------------

int CreateTempDataFile(char* nameBuffer) {
    // TMPDIR when set and non-empty, else /tmp; the slash check turns "/tmp" into
    // "/tmp/tmpXXXXXX", whose six X's mkostemp replaces.
    const char* folder = std::getenv("TMPDIR");
    std::string name = folder && *folder ? folder : "/tmp";
    if (name.back() != '/') name += '/';
    name += "tmpXXXXXX";
    // mkostemp creates the file exclusively, so no other process can slip a
    // file of its own in under the name between choosing it and opening it.
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // A relative TMPDIR is made absolute so the name stays valid after the current folder changes.
    if (name[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) {
            // The file is removed before the descriptor is closed, so a failure leaves no
            // temporary file behind.
            unlink(name.c_str());
            close(fd);
            return -1;
        }
        name = std::string(cwd) + "/" + name;
    }
    // nameBuffer is optional; when given it receives the program-form name, which must fit in
    // kPathBufferSize bytes or the file is removed and -1 returned.
    if (nameBuffer) {
        std::string text;
        if (!qv::FromHostPath(name.c_str(), text) || text.size() >= qv::kPathBufferSize) {
            unlink(name.c_str());
            close(fd);
            return -1;
        }
        std::memcpy(nameBuffer, text.c_str(), text.size() + 1);
    }
    // The caller owns the descriptor, which has close-on-exec set.
    return fd;
}
