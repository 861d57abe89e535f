// The file layer's start and stop as engine start-up sees them.
// The file operations themselves arrive with the file-layer work.
#pragma once

#include <cstddef>

namespace qv {

void ResetArchiveTable();
void InstallDefaultFileAccess();
void InstallStreamOperations();
void CloseAllArchives();
// The current directory as the host reports it; false when it cannot be read.
bool GetCurrentFolder(char* buffer, size_t size);
bool SetCurrentFolder(const char* folder);

}  // namespace qv
