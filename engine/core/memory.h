// The tracked allocator. Public operations are declared in QvLib.h; every
// engine allocation goes through them, named by its module and line.
#pragma once

#include <cstddef>

#include "QvLib.h"

// Allocation helpers for engine modules: each .cpp defines kModule, its name.
#define QV_ALLOC(size) AllocateMemory((size), kModule, __LINE__)
#define QV_ALLOC_ZEROED(size) AllocateZeroedMemory((size), kModule, __LINE__)
#define QV_REALLOC(block, size) ReallocateMemory((block), (size), kModule, __LINE__)

namespace qv {

// Size of the header before every block: a descriptor and its check copy.
size_t AllocationHeaderSize();

// Ends memory tracking at engine end: writes the allocation dump.
void EndMemoryTracking();

}  // namespace qv
