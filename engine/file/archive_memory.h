// Memory mode: an archive read whole into memory, by LoadArchiveToMemory
// through its file's read thread, or handed over as an image.
#pragma once

#include "file/archive_table.h"

namespace qv {

// Completes a memory-mode load whose read has finished (or, with wait, once
// it has). A read that came up short leaves the archive in stream mode.
void SettleArchiveLoad(Archive* a, bool wait);

}  // namespace qv
