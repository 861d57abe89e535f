// The host path mapper: engine paths (code page 932, '\' or '/') to UTF-8
// names on disk, with ASCII case ignored where the exact name is missing,
// because the game names its files without caring about case.
#include "file/host_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "text/encoding.h"
#include "text/cp932.h"

namespace qv {

namespace {

// Takes the next non-empty component after p as UTF-8 and moves p past it.
// Returns 0 at the end, 1 for a component, -1 for text that does not convert.
int NextComponent(const char*& p, std::string& component) {
    while (IsPathSeparator(*p)) ++p;
    if (*p == '\0') return 0;
    const char* start = p;
    while (*p != '\0' && !IsPathSeparator(*p)) {
        if (IsLeadByte(static_cast<unsigned char>(*p))) {
            if (p[1] == '\0') return -1;  // a lead byte without its second byte
            p += 2;
        } else {
            ++p;
        }
    }
    return Cp932ToUtf8(start, p - start, component) ? 1 : -1;
}

// Scans forward, since only a scan from the start tells trail bytes apart.
bool EndsWithSeparator(const char* p) {
    bool separator = false;
    while (*p != '\0') {
        separator = IsPathSeparator(*p);
        p += CharLength(p);
    }
    return separator;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void Append(std::string& path, const std::string& component) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += component;
}

bool SameIgnoringAsciiCase(const char* a, const std::string& b) {
    size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y) return false;
    }
    return a[i] == '\0' && i == b.size();
}

// The entry of folder that equals name ignoring ASCII case; of several, the
// smallest by bytes, so the choice does not depend on directory order.
bool FindIgnoringCase(const std::string& folder, const std::string& name, std::string& found) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool any = false;
    while (const dirent* entry = readdir(dir)) {
        if (!SameIgnoringAsciiCase(entry->d_name, name)) continue;
        if (!any || std::strcmp(entry->d_name, found.c_str()) < 0) found = entry->d_name;
        any = true;
    }
    closedir(dir);
    return any;
}

}  // namespace

bool ToHostPath(const char* path, std::string& hostPath) {
    hostPath.clear();
    if (!path || *path == '\0') return false;
    const char* rest = path;
    bool absolute = false;
    if (((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) && rest[1] == ':') {
        rest += 2;
        absolute = true;
    } else if (IsPathSeparator(rest[0])) {
        absolute = true;
    }
    const bool trailingSeparator = EndsWithSeparator(path);
    const std::string root = absolute ? "/" : "";

    // The exact name first: the common case costs one lstat.
    std::string exact = root;
    std::string component;
    const char* p = rest;
    int r;
    while ((r = NextComponent(p, component)) > 0) Append(exact, component);
    if (r < 0) return false;
    if (exact.empty()) exact.push_back('.');
    if (Exists(exact)) {
        hostPath = exact;
    } else {
        std::string resolved = root;
        std::string found;
        p = rest;
        bool searching = true;
        while (NextComponent(p, component) > 0) {
            if (searching) {
                std::string candidate = resolved;
                Append(candidate, component);
                if (Exists(candidate)) {
                    resolved = candidate;
                    continue;
                }
                if (FindIgnoringCase(resolved, component, found)) {
                    Append(resolved, found);
                    continue;
                }
                searching = false;
            }
            Append(resolved, component);
        }
        hostPath = resolved;
    }
    if (trailingSeparator && hostPath.back() != '/') hostPath += '/';
    return true;
}

bool FromHostPath(const char* hostPath, std::string& path) {
    path.clear();
    if (!hostPath) return false;
    return Utf8ToCp932(hostPath, std::strlen(hostPath), path);
}

}  // namespace qv
