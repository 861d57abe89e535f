// The growing byte rings that hold a framed connection's incoming and
// outgoing bytes. A ring never holds more than the module's limit, so a peer
// cannot make it grow without end.
#include <cstring>

#include "QvLib.h"
#include "core/log.h"
#include "core/memory.h"
#include "network/network.h"

namespace qv {

namespace {

constexpr const char* kModule = "QvNetwork";

}  // namespace

// Allocates count + n + 1000 bytes and copies the held bytes to the start of the new block in
// order, so read becomes 0 and write becomes count. For example, count 10 and n 20 give a
// 1030-byte block. If the block cannot be allocated, or count + n exceeds the limit, the ring and
// its contents are released.
bool GrowRing(NetRing& ring, size_t n, size_t limit) {
    if (ring.count + n <= ring.capacity) return true;
    const size_t size = ring.count + n + 1000;
    uint8_t* data = nullptr;
    if (ring.count + n <= limit) data = static_cast<uint8_t*>(QV_ALLOC(size));
    if (!data) {
        AddLogFormat("リングバッファの再確保に失敗しました(確保しようとしたサイズ %zu byte)", size);
        ReleaseRing(ring);
        return false;
    }
    RingTake(ring, data, ring.count, false);
    FreeMemory(ring.data);
    ring.data = data;
    ring.read = 0;
    ring.write = ring.count;
    ring.capacity = size;
    return true;
}

// Grows by at least the current count, which doubles the ring, and is capped at the limit. For
// example, count 5000 and n 100 under a large limit grow by 5000, giving a capacity of 11000.
bool ReserveRing(NetRing& ring, size_t n, size_t limit) {
    if (ring.count + n <= ring.capacity) return true;
    size_t grow = n > ring.count ? n : ring.count;
    if (ring.count + grow > limit) grow = limit > ring.count + n ? limit - ring.count : n;
    return GrowRing(ring, grow, limit);
}

// The copy is split where the free space wraps around the end of the block.
bool RingAppend(NetRing& ring, const void* data, size_t n, size_t limit) {
    if (!ReserveRing(ring, n, limit)) return false;
    uint8_t* span[2];
    size_t length[2];
    RingFreeSpans(ring, span, length);
    const size_t first = n < length[0] ? n : length[0];
    std::memcpy(span[0], data, first);
    if (n > first) std::memcpy(span[1], static_cast<const uint8_t*>(data) + first, n - first);
    RingCommit(ring, n);
    return true;
}

// n must not exceed count. With remove false, the bytes stay in place; GrowRing relies on this.
void RingTake(NetRing& ring, void* out, size_t n, bool remove) {
    const uint8_t* span[2];
    size_t length[2];
    RingSpans(ring, span, length);
    const size_t first = n < length[0] ? n : length[0];
    if (first) std::memcpy(out, span[0], first);
    if (n > first) std::memcpy(static_cast<uint8_t*>(out) + first, span[1], n - first);
    if (remove) RingDrop(ring, n);
}

// Asking to drop more than is held drops everything.
void RingDrop(NetRing& ring, size_t n) {
    if (n > ring.count) n = ring.count;
    ring.count -= n;
    ring.read += n;
    if (ring.read >= ring.capacity) ring.read -= ring.capacity;
    // An empty ring starts over at its beginning, so that the next message
    // lies in one piece.
    if (ring.count == 0) ring.read = ring.write = 0;
}

// Returns how many of the two spans hold bytes: 0, 1 or 2.
size_t RingSpans(const NetRing& ring, const uint8_t* span[2], size_t length[2]) {
    const size_t toEnd = ring.capacity - ring.read;
    span[0] = ring.data + ring.read;
    length[0] = ring.count < toEnd ? ring.count : toEnd;
    span[1] = ring.data;
    length[1] = ring.count - length[0];
    return length[1] ? 2 : (length[0] ? 1 : 0);
}

// Free space runs from write to the end of the block, then from the start up to read.
size_t RingFreeSpans(NetRing& ring, uint8_t* span[2], size_t length[2]) {
    const size_t free = ring.capacity - ring.count;
    const size_t toEnd = ring.capacity - ring.write;
    span[0] = ring.data + ring.write;
    length[0] = free < toEnd ? free : toEnd;
    span[1] = ring.data;
    length[1] = free - length[0];
    return length[1] ? 2 : (length[0] ? 1 : 0);
}

// The caller must already have written n bytes into the free spans; nothing here checks n.
void RingCommit(NetRing& ring, size_t n) {
    ring.count += n;
    ring.write += n;
    if (ring.write >= ring.capacity) ring.write -= ring.capacity;
}

// Every field is reset, so the ring counts as empty with capacity 0.
void ReleaseRing(NetRing& ring) {
    FreeMemory(ring.data);
    ring = NetRing{};
}

}  // namespace qv
