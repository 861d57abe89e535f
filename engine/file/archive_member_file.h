// Files inside archives, as the archive-aware file operations open them.
#pragma once

namespace qv {

// Closes every file inside an archive that the program left open (engine
// end, tests).
void CloseArchiveMemberFiles();

}  // namespace qv
