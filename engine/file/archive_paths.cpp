// Engine paths made absolute and upper-cased for the archive lookup. A
// separator is never taken from the second byte of a double-byte character.
#include "file/archive_paths.h"

#include <climits>
#include <string>
#include <vector>

#include "file/file_access.h"
#include "file/host_path.h"
#include "text/cp932.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvArchive_";

// Splits text at every slash or backslash (never at the second byte of a
// double-byte character) and applies "." and ".." to components.
void ApplyComponents(const char* text, std::vector<std::string>& components) {
    const char* p = text;
    for (;;) {
        const char* start = p;
        while (*p != '\0' && !IsPathSeparator(*p)) p += CharLength(p);
        const std::string component(start, p - start);
        if (component == "..") {
            if (!components.empty()) components.pop_back();
        } else if (component != ".") {
            components.push_back(component);
        }
        if (*p == '\0') break;
        ++p;
    }
}

}  // namespace

std::string UpperCasePath(const std::string& text) {
    std::string out = text;
    for (size_t i = 0; i < out.size(); i += CharLength(out.c_str() + i)) {
        if (out[i] >= 'a' && out[i] <= 'z') out[i] = char(out[i] - 'a' + 'A');
    }
    return out;
}

bool AbsoluteEnginePath(const char* path, std::string& written) {
    std::vector<std::string> components;
    const char* rest = path;
    if (((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) && rest[1] == ':') {
        rest += 2;
        while (IsPathSeparator(*rest)) ++rest;
    } else if (IsPathSeparator(rest[0])) {
        while (IsPathSeparator(*rest)) ++rest;
    } else {
        char host[PATH_MAX];
        std::string folder;
        if (!GetCurrentFolder(host, sizeof host) || !FromHostPath(host, folder)) return false;
        const char* f = folder.c_str();
        while (IsPathSeparator(*f)) ++f;
        if (*f != '\0') ApplyComponents(f, components);
    }
    if (*rest != '\0') ApplyComponents(rest, components);
    written.clear();
    for (const std::string& component : components) {
        written += '\\';
        written += component;
    }
    if (written.empty()) written.push_back('\\');
    return true;
}

}  // namespace qv
