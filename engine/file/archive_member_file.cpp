// Files inside archives: the archive-aware open, close, tell, seek, read, end
// and ready queries. A path in no archive goes to the plain set's disk file.
// A member's data are read through the archive file's read thread and
// unscrambled and decompressed here, on the engine's thread; an asynchronous
// read is completed by the first call that finds its request done. A member
// whose data are damaged fails.
#include "file/archive_member_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "QvLib.h"
#include "core/log.h"
#include "core/memory.h"
#include "file/archive_access.h"
#include "file/archive_lookup.h"
#include "file/archive_memory.h"
#include "file/archive_paths.h"
#include "file/archive_table.h"
#include "file/file_access.h"
#include "file/low_level_file.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvArchive_";

enum Pending { kNone, kPackedRead, kPlainRead };

// The absolute path of the file being opened, kept so that opening a plain
// file makes no string of its own.
std::string g_written;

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

Member* MemberOf(uint32_t file) {
    DataFileSlot* slot = GetDataFileSlot(file);
    return slot ? static_cast<Member*>(slot->archiveMember) : nullptr;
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
    DropArchiveReference(m->archive);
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
    const bool read = ReadLowLevelFileAt(a->file, static_cast<long long>(m->dataStart), m->packed, m->entry.packedSize);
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
    SettleArchiveLoad(a, true);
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
        if (!ReadLowLevelFileAt(a->file, static_cast<long long>(offset), to, length)) {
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

}  // namespace

void CloseArchiveMemberFiles() {
    for (uint32_t i = 0; i < uint32_t(kMaxDataFiles); ++i) {
        const uint32_t file = i | kDataFileTag;
        if (Member* m = MemberOf(file)) {
            DeleteMember(m);
            ReleaseDataFileSlot(file);
        }
    }
}

// ---------------------------------------------------------------------------
// The archive-aware set of file operations
// ---------------------------------------------------------------------------

uint32_t ArchiveOpen(const char* path, int readAhead, int reserved, int async) {
    if (!path) return 0;
    const uint32_t file = AcquireDataFileSlot();
    if (file == 0) return 0;
    std::string& written = g_written;
    size_t inner = 0;
    const int slot = *path && AbsoluteEnginePath(path, written) ? LookUpArchive(written, inner) : -1;
    if (slot < 0) {
        // Not in an archive: the plain set opens the disk file by the path as
        // the program wrote it, in the slot given back here.
        ReleaseDataFileSlot(file);
        return PlainFileOperations().open(path, readAhead, reserved, async);
    }
    Archive* a = g_archives[slot];
    SettleArchiveLoad(a, true);
    const std::string innerPath = UpperCasePath(written.substr(inner));
    qva::FileEntry entry;
    if (!FindArchiveMember(a, innerPath.c_str(), entry)) {
        AddLogText("ＱＶＡファイルの中に指定のファイルは見つかりませんでした\n");
        DropArchiveReference(slot);
        ReleaseDataFileSlot(file);
        return 0;
    }
    auto* m = static_cast<Member*>(QV_ALLOC_ZEROED(sizeof(Member)));
    if (!m) {
        AddLogText("ファイルの情報を格納するメモリの確保に失敗しました\n");
        DropArchiveReference(slot);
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

// A handle without a member is a disk file, or none: the plain set's.
int ArchiveClose(uint32_t file) {
    Member* m = MemberOf(file);
    if (!m) return PlainFileOperations().close(file);
    DeleteMember(m);
    ReleaseDataFileSlot(file);
    return 0;
}

long long ArchiveTell(uint32_t file) {
    Member* m = MemberOf(file);
    if (!m) return PlainFileOperations().tell(file);
    Complete(m, true);
    return m->position;
}

int ArchiveSeek(uint32_t file, long long offset, int origin) {
    Member* m = MemberOf(file);
    if (!m) return PlainFileOperations().seek(file, offset, origin);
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
    Member* m = MemberOf(file);
    if (!m) return PlainFileOperations().read(buffer, size, count, file);
    return buffer ? ReadMember(m, buffer, size, count) : 0;
}

int ArchiveIsAtEnd(uint32_t file) {
    Member* m = MemberOf(file);
    if (!m) return PlainFileOperations().isAtEnd(file);
    Complete(m, true);
    return m->atEnd ? -1 : 0;
}

int ArchiveIsReady(uint32_t file) {
    Member* m = MemberOf(file);
    if (!m) return PlainFileOperations().isReady(file);
    return Complete(m, false) ? 1 : 0;
}

}  // namespace qv
