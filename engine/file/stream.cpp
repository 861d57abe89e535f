// Streams over data files and over memory blocks: two tables of six
// operations, so that a decoder reads a file, an archive member or a block in
// memory alike.
#include "file/stream.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "file/file_access.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvFile";

// The memory stream's record: data address, size, position and end flag.
struct MemoryStream {
    const unsigned char* data;
    size_t size;
    size_t position;
    bool atEnd;
};

long long FileTell(void* stream) { return FileOps().tell(StreamFile(stream)); }
int FileSeek(void* stream, long long offset, int origin) { return FileOps().seek(StreamFile(stream), offset, origin); }
size_t FileRead(void* buffer, size_t size, size_t count, void* stream) {
    return FileOps().read(buffer, size, count, StreamFile(stream));
}
int FileIsAtEnd(void* stream) { return FileOps().isAtEnd(StreamFile(stream)); }
int FileIsReady(void* stream) { return FileOps().isReady(StreamFile(stream)); }
int FileClose(void* stream) { return FileOps().close(StreamFile(stream)); }

long long MemoryTell(void* stream) { return static_cast<long long>(static_cast<MemoryStream*>(stream)->position); }

// The target is clamped to the block, unlike a file's.
int MemorySeek(void* stream, long long offset, int origin) {
    auto* m = static_cast<MemoryStream*>(stream);
    long long base;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = static_cast<long long>(m->position); break;
        case 2: base = static_cast<long long>(m->size); break;
        default: return -1;
    }
    long long target;
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : static_cast<long long>(m->size);
    m->position = static_cast<size_t>(std::clamp(target, 0LL, static_cast<long long>(m->size)));
    m->atEnd = false;
    return 0;
}

// Whole elements while one fits; when less than one is left, the remaining
// bytes count as one.
size_t MemoryRead(void* buffer, size_t size, size_t count, void* stream) {
    auto* m = static_cast<MemoryStream*>(stream);
    if (size == 0 || !buffer) return 0;
    if (m->position >= m->size) {
        m->atEnd = true;
        return 0;
    }
    m->atEnd = false;
    const size_t left = m->size - m->position;
    if (left < size) {
        std::memcpy(buffer, m->data + m->position, left);
        m->position = m->size;
        return 1;
    }
    count = std::min(count, left / size);
    std::memcpy(buffer, m->data + m->position, count * size);
    m->position += count * size;
    return count;
}

int MemoryIsAtEnd(void* stream) { return static_cast<MemoryStream*>(stream)->atEnd ? -1 : 0; }
int MemoryIsReady(void*) { return 1; }
int MemoryClose(void* stream) {
    FreeMemory(stream);
    return 0;
}

constexpr StreamOperations kFileStream = {FileTell, FileSeek, FileRead, FileIsAtEnd, FileIsReady, FileClose};
constexpr StreamOperations kMemoryStream = {MemoryTell,    MemorySeek,    MemoryRead,
                                            MemoryIsAtEnd, MemoryIsReady, MemoryClose};

// Filled from program start, so decoders can read before the engine starts.
constinit StreamOperations g_fileStream = kFileStream;
constinit StreamOperations g_memoryStream = kMemoryStream;

}  // namespace

void InstallStreamOperations() {
    g_fileStream = kFileStream;
    g_memoryStream = kMemoryStream;
}

void* OpenMemoryStream(const void* data, size_t size) {
    if (!data && size > 0) return nullptr;
    auto* m = static_cast<MemoryStream*>(QV_ALLOC(sizeof(MemoryStream)));
    if (!m) return nullptr;
    *m = MemoryStream{static_cast<const unsigned char*>(data), size, 0, false};
    return m;
}

int64_t StreamSize(const StreamOperations* ops, void* stream) {
    const long long here = ops->tell(stream);
    if (here < 0 || ops->seek(stream, 0, 2) != 0) return -1;
    const long long end = ops->tell(stream);
    if (ops->seek(stream, here, 0) != 0) return -1;
    return end;
}

}  // namespace qv

const StreamOperations* GetFileStreamOps() { return &qv::g_fileStream; }
const StreamOperations* GetMemoryStreamOps() { return &qv::g_memoryStream; }
