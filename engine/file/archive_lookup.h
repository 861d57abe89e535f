// Looking up paths: which open archive stands for a folder on a path, and
// which entry of an archive a path inside it names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "file/archive_table.h"

namespace qv {

// Finds the archive that stands for a folder on the absolute path written.
// On success returns the slot (one reference added) and the offset of the
// path inside the archive; -1 when the path is in no archive.
int LookUpArchive(const std::string& written, size_t& inner);

// Walks the folders of inner (components split at backslashes) from the
// root; every component must name a folder. Fills the directory record.
bool WalkArchiveFolders(const Archive* a, const char* inner, size_t length, uint32_t& folder);

// The file at inner. A name that is not a folder ends the walk only when it
// is the last component: "A.PNG\X" names nothing, not A.PNG.
bool FindArchiveMember(const Archive* a, const char* inner, qva::FileEntry& entry);

}  // namespace qv
