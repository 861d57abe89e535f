// The tracked allocator: every engine allocation carries a header that names
// its source and line, links it into a list of live blocks and keeps a check
// copy of itself, so that leaks can be dumped and underruns detected.
#include "core/memory.h"

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "QvLib.h"
#include "core/log.h"

namespace qv {
namespace {

struct BlockHeader;

// What the allocator knows about a block. Every byte is written explicitly
// (no hidden padding), so the byte compare with the check copy is exact.
struct BlockDescriptor {
    char source[16];
    uint16_t id;
    uint16_t line;
    uint32_t unused;
    size_t size;
    BlockHeader* older;
    BlockHeader* newer;
};

// The check copy comes last, directly before the caller's data, so that a
// buffer underrun damages the copy rather than padding nobody looks at.
struct BlockHeader {
    BlockDescriptor info;
    BlockDescriptor check;
};

static_assert(sizeof(BlockDescriptor) == 16 + 2 + 2 + 4 + sizeof(size_t) + 2 * sizeof(void*),
              "the descriptor must have no padding");
static_assert(sizeof(BlockDescriptor) >= 32, "an underrun of 32 bytes must stay inside the check copy");
static_assert(sizeof(BlockHeader) == 2 * sizeof(BlockDescriptor), "the check copy must end where the data starts");
static_assert(sizeof(BlockHeader) % alignof(std::max_align_t) == 0,
              "the caller's data must keep the alignment the heap gives");

// glibc refuses anything over PTRDIFF_MAX; refusing it here keeps the size
// plus header from wrapping and keeps absurd requests away from the heap.
constexpr size_t kMaxBlockSize = static_cast<size_t>(PTRDIFF_MAX) - sizeof(BlockHeader);

// Block lines show at most this many bytes of the caller's data.
constexpr size_t kShownBytes = 16;

// The list runs from the newest block through the older links to this record,
// which is never freed, dumped or verified.
constinit BlockHeader gListEnd{};

constinit std::recursive_mutex gMutex;
constinit BlockHeader* gNewest = &gListEnd;
constinit uint16_t gAllocationCounter = 0;
constinit long long gTotalSize = 0;
constinit long long gBlockCount = 0;

constinit int gTraceSize = 0;
constinit int gTraceAll = 0;
constinit int gTotalsTrace = 0;
constinit int gCheckEveryCall = 0;

unsigned char* DataOf(BlockHeader* block) { return reinterpret_cast<unsigned char*>(block + 1); }

BlockHeader* HeaderOf(void* data) { return reinterpret_cast<BlockHeader*>(data) - 1; }

void RefreshCheckCopy(BlockHeader* block) { std::memcpy(&block->check, &block->info, sizeof block->info); }

// A neighbour's link changes in both copies at once. Copying its whole
// descriptor instead would wipe out damage that nobody has reported yet.
void SetNewerLink(BlockHeader* block, BlockHeader* newer) {
    block->info.newer = newer;
    block->check.newer = newer;
}

void SetOlderLink(BlockHeader* block, BlockHeader* older) {
    block->info.older = older;
    block->check.older = older;
}

bool IsIntact(const BlockHeader* block) {
    return std::memcmp(&block->info, &block->check, sizeof block->info) == 0;
}

// Long paths keep their tail: the file name is the part worth reading.
void StoreSource(BlockDescriptor* info, const char* sourceName, int line) {
    std::memset(info->source, 0, sizeof info->source);
    if (sourceName) {
        size_t length = std::strlen(sourceName);
        size_t keep = sizeof info->source - 1;
        const char* start = length > keep ? sourceName + (length - keep) : sourceName;
        std::memcpy(info->source, start, length > keep ? keep : length);
    }
    info->line = static_cast<uint16_t>(line);
    info->id = gAllocationCounter;
    ++gAllocationCounter;
}

bool IsTraced(size_t size) {
    return gTraceSize < 0 || static_cast<size_t>(gTraceSize) == size || gTraceAll;
}

void WriteBlockLine(BlockHeader* block) {
    const BlockDescriptor& info = block->info;
    // A damaged header may claim any size; never show more than either copy
    // says the block holds.
    size_t shown = info.size < block->check.size ? info.size : block->check.size;
    if (shown > kShownBytes) shown = kShownBytes;
    char source[sizeof info.source];
    std::memcpy(source, info.source, sizeof source);
    source[sizeof source - 1] = '\0';

    char text[256];
    int length = std::snprintf(text, sizeof text,
                               "\tsize:%zu(%.3fkb)  file:%s  line:%u  ID:%u  addr:%08" PRIxPTR "  data:<",
                               info.size, static_cast<double>(info.size) / 1024.0, source,
                               static_cast<unsigned>(info.line), static_cast<unsigned>(info.id),
                               reinterpret_cast<uintptr_t>(DataOf(block)));
    // The head is at most about 130 bytes; the data part needs 4 bytes per
    // shown byte and 6 more.
    if (length < 0 || static_cast<size_t>(length) + 4 * kShownBytes + 6 > sizeof text) return;
    size_t at = static_cast<size_t>(length);
    const unsigned char* data = DataOf(block);
    for (size_t i = 0; i < shown; ++i) {
        text[at++] = (data[i] >= 0x20 && data[i] <= 0x7F) ? static_cast<char>(data[i]) : '.';
    }
    std::memcpy(text + at, "> [", 3);
    at += 3;
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < shown; ++i) {
        text[at++] = kHex[data[i] >> 4];
        text[at++] = kHex[data[i] & 0x0F];
        text[at++] = ' ';
    }
    // The last byte's space becomes the bracket; an empty block has none.
    if (shown > 0) --at;
    std::memcpy(text + at, "]\n", 3);
    AddLogText(text);
}

void WriteTrace(const char* prefix, BlockHeader* block) {
    auto logLock = LockLog();
    AddLogText(prefix);
    WriteBlockLine(block);
}

void WriteTotalsLine() {
    AddLogFormatLine("\tTotal size:%lld(%.3fkb)  Alloc num:%lld", gTotalSize,
                     static_cast<double>(gTotalSize) / 1024.0, gBlockCount);
}

void ReportDamaged(BlockHeader* block) {
    auto logLock = LockLog();
    AddLogText("以下のメモリ確保情報が破損しました");
    WriteBlockLine(block);
}

void* Allocate(size_t size, const char* sourceName, int line, bool zeroed) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    BlockHeader* block = nullptr;
    if (size <= kMaxBlockSize) block = static_cast<BlockHeader*>(std::malloc(size + sizeof(BlockHeader)));
    if (!block) {
        DumpAllocations();
        CheckAllocations();
        return nullptr;
    }
    // Zero before the trace, so the trace shows what the caller will see.
    if (zeroed) std::memset(DataOf(block), 0, size);

    std::memset(&block->info, 0, sizeof block->info);
    StoreSource(&block->info, sourceName, line);
    block->info.size = size;
    block->info.older = gNewest;
    block->info.newer = nullptr;
    SetNewerLink(gNewest, block);
    gNewest = block;
    RefreshCheckCopy(block);

    gTotalSize += static_cast<long long>(size);
    ++gBlockCount;

    if (IsTraced(size)) WriteTrace("mem alloc  ", block);
    if (gTotalsTrace) WriteTotalsLine();
    if (gCheckEveryCall) CheckAllocations();
    return DataOf(block);
}

}  // namespace

size_t AllocationHeaderSize() { return sizeof(BlockHeader); }

void EndMemoryTracking() { DumpAllocations(); }

}  // namespace qv

using namespace qv;

void* AllocateMemory(size_t size, const char* sourceName, int line) {
    return Allocate(size, sourceName, line, false);
}

void* AllocateZeroedMemory(size_t size, const char* sourceName, int line) {
    return Allocate(size, sourceName, line, true);
}

void* ReallocateMemory(void* data, size_t size, const char* sourceName, int line) {
    if (!data) return AllocateMemory(size, sourceName, line);

    std::lock_guard<std::recursive_mutex> lock(gMutex);
    BlockHeader* block = HeaderOf(data);
    // Relinking through damaged links would scribble over unrelated memory;
    // the block is left as it is and the caller sees a failure.
    if (!IsIntact(block)) {
        ReportDamaged(block);
        return nullptr;
    }
    size_t oldSize = block->info.size;
    BlockHeader* moved = nullptr;
    if (size <= kMaxBlockSize) moved = static_cast<BlockHeader*>(std::realloc(block, size + sizeof(BlockHeader)));
    if (!moved) {
        DumpAllocations();
        return nullptr;
    }
    block = moved;
    // Callers grow arrays and count on the new part being empty.
    if (size > oldSize) std::memset(DataOf(block) + oldSize, 0, size - oldSize);

    StoreSource(&block->info, sourceName, line);
    BlockHeader* older = block->info.older;
    BlockHeader* newer = block->info.newer;
    SetNewerLink(older, block);
    if (newer) {
        SetOlderLink(newer, block);
    } else {
        gNewest = block;
    }

    gTotalSize -= static_cast<long long>(oldSize);
    block->info.size = size;
    gTotalSize += static_cast<long long>(size);
    RefreshCheckCopy(block);

    if (IsTraced(size)) WriteTrace("mem realloc  ", block);
    if (gTotalsTrace) WriteTotalsLine();
    if (gCheckEveryCall) CheckAllocations();
    return DataOf(block);
}

int FreeMemory(void* data) {
    if (!data) return 0;

    std::lock_guard<std::recursive_mutex> lock(gMutex);
    BlockHeader* block = HeaderOf(data);
    // Unlinking through damaged links would scribble over unrelated memory;
    // leaking the block is the lesser harm, and it stays in the dump.
    if (!IsIntact(block)) {
        ReportDamaged(block);
        return 0;
    }
    gTotalSize -= static_cast<long long>(block->info.size);
    --gBlockCount;
    if (gCheckEveryCall) CheckAllocations();

    BlockHeader* older = block->info.older;
    BlockHeader* newer = block->info.newer;
    SetNewerLink(older, newer);
    if (newer) {
        SetOlderLink(newer, older);
    } else {
        gNewest = older;
    }

    if (IsTraced(block->info.size)) WriteTrace("mem free  ", block);
    if (gTotalsTrace) WriteTotalsLine();
    std::free(block);
    return 1;
}

int SetMemoryTraceSize(int size) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    int previous = gTraceSize;
    gTraceSize = size;
    return previous;
}

int SetMemoryTraceAll(int flag) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    int previous = gTraceAll;
    gTraceAll = flag;
    return previous;
}

int SetMemoryTotalsTrace(int flag) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    int previous = gTotalsTrace;
    gTotalsTrace = flag;
    return previous;
}

int SetMemoryCheckEveryCall(int flag) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    int previous = gCheckEveryCall;
    gCheckEveryCall = flag;
    return previous;
}

long long GetAllocatedSize() {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    return gTotalSize;
}

int GetAllocationCount() {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    return static_cast<int>(gBlockCount);
}

int DumpAllocations() {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    // One piece in the log, with no other thread's text in between.
    auto logLock = LockLog();
    AddLogText("\n");
    AddLogText("Alloc memory dump\n");
    for (BlockHeader* block = gNewest; block && block != &gListEnd; block = block->info.older) {
        WriteBlockLine(block);
    }
    WriteTotalsLine();
    AddLogText("\n");
    return 0;
}

int CheckAllocations() {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    for (BlockHeader* block = gNewest; block && block != &gListEnd; block = block->info.older) {
        if (!IsIntact(block)) {
            ReportDamaged(block);
            return -1;
        }
    }
    return 0;
}
