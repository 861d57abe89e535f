// Finds inside archives, as the archive-aware find operations run them.
#pragma once

namespace qv {

// Closes every find inside an archive that the program left open (engine
// end, tests).
void CloseArchiveFinds();

}  // namespace qv
