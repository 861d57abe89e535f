// Writing a file under a temporary name and renaming it when complete.
#include "graphics/saved_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "file/host_path.h"

namespace qv {

namespace {

constexpr size_t kWriteBuffer = 64 * 1024;

unsigned g_tempCounter = 0;

}  // namespace

bool OpenSavedFile(const char* fileName, SavedFile& out) {
    out = SavedFile{};
    if (!fileName || !*fileName || !ToHostPath(fileName, out.finalPath)) return false;
    // A name of our own beside the target: the rename at the end stays inside
    // one file system, and O_EXCL never opens a file or link already there.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%d-%u.part", int(getpid()), g_tempCounter++);
        out.tempPath = out.finalPath + suffix;
        const int fd = open(out.tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        out.file = fdopen(fd, "wb");
        if (out.file) {
            // Frames and recordings are large: few, large writes.
            std::setvbuf(out.file, nullptr, _IOFBF, kWriteBuffer);
            return true;
        }
        close(fd);
        unlink(out.tempPath.c_str());
        break;
    }
    out.tempPath.clear();
    return false;
}

bool CommitSavedFile(SavedFile& saved) {
    if (!saved.file) return false;
    const bool written = std::fflush(saved.file) == 0 && !std::ferror(saved.file);
    const bool closed = std::fclose(saved.file) == 0;
    saved.file = nullptr;
    if (written && closed && std::rename(saved.tempPath.c_str(), saved.finalPath.c_str()) == 0) return true;
    unlink(saved.tempPath.c_str());
    return false;
}

void DiscardSavedFile(SavedFile& saved) {
    if (!saved.file) return;
    std::fclose(saved.file);
    saved.file = nullptr;
    unlink(saved.tempPath.c_str());
}

}  // namespace qv
