// Engine paths made absolute and upper-cased for the archive lookup. A
// separator is never taken from the second byte of a double-byte character.
#include "file/archive_paths.h"

#include <climits>
#include <string>
#include <string_view>

#include "file/file_access.h"
#include "file/host_path.h"
#include "text/cp932.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvArchive_";

// The current folder as last read, on disk and in the absolute form made
// here: programs name most files relative to it, and converting its name for
// every open would cost more than the rest of the lookup.
std::string g_hostFolder;
std::string g_folder;

// The offset of the last separator of an absolute path (its root at 0).
// The scan runs from the start, since only that tells trail bytes apart.
size_t LastSeparator(const std::string& path) {
    size_t last = 0;
    for (size_t i = 0; i < path.size(); i += CharLength(path.c_str() + i)) {
        if (path[i] == '\\') last = i;
    }
    return last;
}

// Appends the components of text (split at every slash or backslash, never
// at the second byte of a double-byte character) to the absolute path
// written, applying "." and "..".
void ApplyComponents(const char* text, std::string& written) {
    const char* p = text;
    for (;;) {
        const char* start = p;
        while (*p != '\0' && !IsPathSeparator(*p)) p += CharLength(p);
        const std::string_view component(start, size_t(p - start));
        if (component == "..") {
            if (!written.empty()) written.resize(LastSeparator(written));
        } else if (component != ".") {
            written += '\\';
            written += component;
        }
        if (*p == '\0') break;
        ++p;
    }
}

}  // namespace

void UpperCasePath(const std::string& text, std::string& out) {
    out = text;
    for (size_t i = 0; i < out.size(); i += CharLength(out.c_str() + i)) {
        if (out[i] >= 'a' && out[i] <= 'z') out[i] = char(out[i] - 'a' + 'A');
    }
}

std::string UpperCasePath(const std::string& text) {
    std::string out;
    UpperCasePath(text, out);
    return out;
}

bool AbsoluteEnginePath(const char* path, std::string& written) {
    written.clear();
    const char* rest = path;
    if (((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) && rest[1] == ':') {
        rest += 2;
        while (IsPathSeparator(*rest)) ++rest;
    } else if (IsPathSeparator(rest[0])) {
        while (IsPathSeparator(*rest)) ++rest;
    } else {
        char host[PATH_MAX];
        if (!GetCurrentFolder(host, sizeof host)) return false;
        if (g_hostFolder != host) {
            g_hostFolder.clear();
            std::string folder;
            if (!FromHostPath(host, folder)) return false;
            const char* f = folder.c_str();
            while (IsPathSeparator(*f)) ++f;
            g_folder.clear();
            if (*f != '\0') ApplyComponents(f, g_folder);
            g_hostFolder = host;
        }
        written = g_folder;
    }
    if (*rest != '\0') ApplyComponents(rest, written);
    if (written.empty()) written.push_back('\\');
    return true;
}

}  // namespace qv
