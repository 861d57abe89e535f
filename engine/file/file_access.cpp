// File access layer: what engine start-up and end need of it. The file
// operations, streams, read threads and archives are added by the file-layer
// and archive work; until then SetArchiveUse and SetArchiveExtension only
// store their settings.
#include "file/file_access.h"

#include <unistd.h>

#include <cstring>

#include "QvLib.h"

namespace qv {

namespace {
bool g_archiveUse = false;
char g_archiveExtension[16] = "qva";
}  // namespace

void ResetArchiveTable() {}
void InstallDefaultFileAccess() {}
void InstallStreamOperations() {}
void CloseAllArchives() {}

bool GetCurrentFolder(char* buffer, size_t size) { return getcwd(buffer, size) != nullptr; }

bool SetCurrentFolder(const char* folder) { return folder && *folder && chdir(folder) == 0; }

}  // namespace qv

int SetArchiveUse(int flag) {
    qv::g_archiveUse = flag != 0;
    return 0;
}

int SetArchiveExtension(const char* extension) {
    if (!extension) return -1;
    std::strncpy(qv::g_archiveExtension, extension, sizeof qv::g_archiveExtension - 1);
    return 0;
}
