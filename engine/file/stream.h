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

}  // namespace qv
