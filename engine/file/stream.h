// Streams: the six operations through which decoders read, over a data file
// (through the installed file operations) or over a block of memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QvLib.h"

namespace qv {

// The stream value of a data file is its handle, carried in a pointer.
inline void* FileStream(uint32_t file) { return reinterpret_cast<void*>(static_cast<uintptr_t>(file)); }
inline uint32_t StreamFile(void* stream) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stream)); }

// A memory stream over size bytes at data, which must outlive it; its close
// releases the record. Null when the record cannot be allocated.
void* OpenMemoryStream(const void* data, size_t size);

// Reads exactly `size` bytes: false at the end of the data. Counted in bytes,
// because a memory stream reports a short tail as one whole item.
inline bool ReadExactly(const StreamOperations* ops, void* stream, void* buffer, size_t size) {
    return size == 0 || ops->read(buffer, 1, size, stream) == size;
}

// The stream's size, measured by seeking to its end and back; -1 when the stream cannot seek.
int64_t StreamSize(const StreamOperations* ops, void* stream);

// Little-endian fields of the headers decoders read and writers write.
inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    Put16(p, uint16_t(v));
    Put16(p + 2, uint16_t(v >> 16));
}

}  // namespace qv
