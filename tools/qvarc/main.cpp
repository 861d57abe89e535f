// qvarc: packs a folder into a QVA archive, and lists, checks and unpacks
// archives. Names are UTF-8 on disk and code page 932 inside the archive.
// Packing the same folder twice gives the same bytes (entries are sorted;
// --fixed-time also fixes the time stamps). Unpacking writes nothing outside
// the target folder and refuses names that could lead out of it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "text/encoding.h"
#include "file/archive_format.h"
#include "text/cp932.h"

namespace {

namespace qva = qv::qva;

// main returns whatever the chosen command returns, so the three statuses are 0 for success, this
// value for a failed operation and kUsageError for a bad command line, as the usage text promises.
constexpr int kFailure = 1;
constexpr int kUsageError = 2;
// 2000-01-01 00:00:00 UTC: every time stamp under --fixed-time.
constexpr int64_t kFixedTime = 946684800;
// Folders at least this large get a progress line.
constexpr size_t kProgressFiles = 200;
// 32 shifted left by 20 is 33554432 bytes; reaching either this or kProgressFiles makes Pack show
// progress.
constexpr uint64_t kProgressBytes = uint64_t(32) << 20;

// Printed to stdout only by --help or -h; mistakes on the command line go through Usage on stderr
// instead.
const char kUsage[] =
    "usage: qvarc pack FOLDER ARCHIVE [--key TEXT] [--store] [--fixed-time]\n"
    "       qvarc list ARCHIVE [--key TEXT]\n"
    "       qvarc check ARCHIVE [--key TEXT]\n"
    "       qvarc unpack ARCHIVE FOLDER [--key TEXT]\n"
    "\n"
    "pack     packs FOLDER and everything under it into ARCHIVE (written whole,\n"
    "         or not at all). Files are compressed where that makes them smaller.\n"
    "list     prints each entry: size, packed size (or \"stored\"), path.\n"
    "check    reads every table and unpacks every member.\n"
    "unpack   writes the archive's files under FOLDER, which may exist but must\n"
    "         not hold any of them yet.\n"
    "\n"
    "--key TEXT     the key text (up to 12 characters; the program reading the\n"
    "               archive sets the same). Without it, the default key.\n"
    "--store        stores every file uncompressed.\n"
    "--fixed-time   gives every entry the time 2000-01-01 00:00:00 UTC, so that\n"
    "               the archive depends on the files' names and bytes alone.\n"
    "\n"
    "Names are UTF-8 on disk and code page 932 in the archive. Exit status 0 on\n"
    "success, 1 on failure, 2 for a wrong command line.\n";

// A one-line reason on stderr, and the failure status.
int Fail(const std::string& reason) {
    // Every failing path funnels through here, so each failure prints exactly one line prefixed
    // with "qvarc: ".
    std::fprintf(stderr, "qvarc: %s\n", reason.c_str());
    return kFailure;
}

// Must run right after the failing call, before anything else can change errno; for example a
// missing path "a.txt" gives "a.txt: No such file or directory".
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Filled by main: command is the first word not taken as an option, operands keeps the later words
// in order, and an empty key selects the default key.
struct Options {
    std::string command;
    std::vector<std::string> operands;
    std::string key;
    bool store = false;
    bool fixedTime = false;
};

// ---------------------------------------------------------------------------
// Packing
// ---------------------------------------------------------------------------

uint64_t FileTime(const struct statx_timestamp& t) { return qva::FileTimeFromUnix(t.tv_sec, t.tv_nsec); }

// Reads in 64 KiB chunks and appends each to data. O_NOFOLLOW makes the open fail when the last
// path component is a symbolic link. On failure, error holds the path and the system reason.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = SystemError(path);
        return false;
    }
    // Cleared first so that a vector reused by the caller never keeps bytes from an earlier file.
    data.clear();
    uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried, not reported as an error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = SystemError(path);
            close(fd);
            return false;
        }
        if (n == 0) break;
        data.insert(data.end(), buffer, buffer + n);
    }
    close(fd);
    return true;
}

// Upper-case order of the archive names, then as written, so the order does
// not depend on how the folder lists its entries.
bool ComesBefore(const qvarc::Node& a, const qvarc::Node& b) {
    // Each upper-case buffer gets NameUnits(size) * 4 bytes for MakeUpperName to write into, but
    // only the first name.size() bytes are compared. For example, "b" and "A" become "B" and "A",
    // so "A" comes first; "a" and "A" tie on upper case, and the raw bytes then put "A" (0x41)
    // before "a" (0x61).
    std::vector<uint8_t> ua(qva::NameUnits(a.name.size()) * 4), ub(qva::NameUnits(b.name.size()) * 4);
    qva::MakeUpperName(a.name.data(), a.name.size(), ua.data());
    qva::MakeUpperName(b.name.data(), b.name.size(), ub.data());
    const std::string sa(ua.begin(), ua.begin() + a.name.size()), sb(ub.begin(), ub.begin() + b.name.size());
    if (sa != sb) return sa < sb;
    return a.name < b.name;
}

// Shared by every recursive ReadFolder call, so files and bytes count regular files across the
// whole tree; Pack uses them for the progress threshold and the summary line.
struct PackState {
    bool fixedTime;
    size_t files = 0;
    uint64_t bytes = 0;
};

// Reads the folder at path (shown as shown) into node's children.
bool ReadFolder(const std::string& path, const std::string& shown, qvarc::Node& node, PackState& state,
                std::string& error) {
    DIR* dir = opendir(path.c_str());
    if (!dir) {
        error = SystemError(shown);
        return false;
    }
    // The names are collected and sorted before any of them is examined, so the order of
    // processing, and which problem gets reported first, does not depend on the order readdir
    // returns.
    std::vector<std::string> hostNames;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            hostNames.push_back(entry->d_name);
        }
    }
    closedir(dir);
    std::sort(hostNames.begin(), hostNames.end());

    std::vector<std::string> shownNames;
    for (const std::string& hostName : hostNames) {
        const std::string childPath = path + "/" + hostName;
        const std::string childShown = shown + "/" + hostName;
        qvarc::Node child;
        // The archive name is stored in code page 932; a UTF-8 name with no mapping stops the
        // whole pack.
        if (!qv::Utf8ToCp932(hostName.data(), hostName.size(), child.name)) {
            error = "cannot convert the name of " + childShown + " to code page 932";
            return false;
        }
        // A backslash is a separator inside the engine: such a name could
        // never be found in the archive.
        for (size_t i = 0; i < child.name.size(); i += qv::CharLength(child.name.c_str() + i)) {
            // i advances by CharLength, so only lead bytes are tested; the second byte of a
            // double-byte character may be 0x5C and must not be taken for a backslash.
            if (child.name[i] == '\\') {
                error = childShown + ": a name may not contain a backslash";
                return false;
            }
        }
        struct statx st;
        // AT_SYMLINK_NOFOLLOW reports a link as itself, so it falls into the "neither a file nor a
        // folder" branch. The birth time is requested, but it is only used when stx_mask says the
        // file system supplied it.
        if (statx(AT_FDCWD, childPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
            error = SystemError(childShown);
            return false;
        }
        if (state.fixedTime) {
            // All three times get the same fixed value, which is what makes --fixed-time output
            // depend only on names and bytes.
            child.created = child.accessed = child.written = qva::FileTimeFromUnix(kFixedTime, 0);
        } else {
            child.written = FileTime(st.stx_mtime);
            child.accessed = FileTime(st.stx_atime);
            // Without a birth time, the creation time falls back to the modification time.
            child.created = (st.stx_mask & STATX_BTIME) ? FileTime(st.stx_btime) : child.written;
        }
        if (S_ISDIR(st.stx_mode)) {
            child.folder = true;
            // The recursion follows the folder depth, and the first error anywhere below stops the
            // pack.
            if (!ReadFolder(childPath, childShown, child, state, error)) return false;
        } else if (S_ISREG(st.stx_mode)) {
            // Sizes must fit in 32 bits; the limit is checked from statx before the file is read.
            if (st.stx_size > 0xFFFFFFFFull) {
                error = childShown + ": a file larger than 4 GiB cannot be packed";
                return false;
            }
            if (!ReadWholeFile(childPath, child.data, error)) return false;
            // Only regular files are counted; folders add nothing to files or bytes.
            ++state.files;
            state.bytes += child.data.size();
        } else {
            error = childShown + ": neither a file nor a folder (symbolic links are not followed)";
            return false;
        }
        node.children.push_back(std::move(child));
        // shownNames stays index-parallel to node.children, so each index in order addresses both
        // the node and its printable path.
        shownNames.push_back(childShown);
    }

    // Sort, and refuse two names a reader cannot tell apart.
    std::vector<size_t> order(node.children.size());
    // Indices are sorted instead of the nodes themselves, so the original positions still find the
    // matching shownNames entry for error messages.
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return ComesBefore(node.children[a], node.children[b]); });
    // Names with equal upper-case forms sort next to each other, so comparing neighbours is enough
    // to find every such pair. For example, "Readme" and "README" both become "README" and are
    // refused.
    for (size_t i = 1; i < order.size(); ++i) {
        const qvarc::Node& a = node.children[order[i - 1]];
        const qvarc::Node& b = node.children[order[i]];
        std::vector<uint8_t> ua(qva::NameUnits(a.name.size()) * 4), ub(qva::NameUnits(b.name.size()) * 4);
        qva::MakeUpperName(a.name.data(), a.name.size(), ua.data());
        qva::MakeUpperName(b.name.data(), b.name.size(), ub.data());
        if (ua == ub) {
            error = shownNames[order[i - 1]] + " and " + shownNames[order[i]] + " differ only in case";
            return false;
        }
    }
    // The children are moved into sorted order; shownNames is not reordered because it is not used
    // after this point.
    std::vector<qvarc::Node> sorted;
    for (size_t i : order) sorted.push_back(std::move(node.children[i]));
    node.children = std::move(sorted);
    return true;
}

// Writes every byte, going on after interrupted or partial writes.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    // A write that returns 0 counts as failure, so the loop cannot spin without making progress.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    // The temporary file sits in the same folder as the target, so rename replaces the target
    // within one file system; mkostemp fills in the XXXXXX.
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = SystemError(path);
        return false;
    }
    if (!WriteAll(fd, bytes)) {
        error = SystemError(path);
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    // mkostemp creates the file with mode 0600; this widens it to 0644 like an ordinary output
    // file.
    fchmod(fd, 0644);
    // rename runs only once close has succeeded. On any failure the temporary file is removed, so
    // an existing archive at path is either replaced whole or left as it was.
    if (close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        error = SystemError(path);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

int Pack(const Options& o) {
    const std::string& folder = o.operands[0];
    const std::string& archive = o.operands[1];
    struct stat st;
    // stat follows links, so FOLDER itself may be a symbolic link; only the entries beneath it are
    // never followed.
    if (stat(folder.c_str(), &st) != 0) return Fail(SystemError(folder));
    if (!S_ISDIR(st.st_mode)) return Fail(folder + ": not a folder");
    // The key length is checked before any file is read, so an overly long key fails fast.
    if (o.key.size() > qva::kMaxKeyString) return Fail("the key text is longer than 12 characters");

    qvarc::Node root;
    root.folder = true;
    PackState state{o.fixedTime};
    std::string error;
    if (!ReadFolder(folder, folder, root, state, error)) return Fail(error);

    qvarc::WriteOptions options;
    options.keyString = o.key;
    options.store = o.store;
    // Small packs stay quiet; options.progress is set only when either threshold is reached.
    const bool large = state.files >= kProgressFiles || state.bytes >= kProgressBytes;
    const bool terminal = isatty(STDERR_FILENO);
    size_t lastTenth = 0;
    if (large) {
        // tenth = done * 10 / total, and a line prints only when that value changes or the work is
        // finished. For example, with total 250, done 25 gives tenth 1 and prints, 26 to 49 print
        // nothing, and 250 prints with a newline. On a terminal "\r" rewrites one line; elsewhere
        // every line ends in a newline.
        options.progress = [&](size_t done, size_t total) {
            const size_t tenth = done * 10 / total;
            if (tenth == lastTenth && done != total) return;
            lastTenth = tenth;
            std::fprintf(stderr, "%sqvarc: packed %zu of %zu files%s", terminal ? "\r" : "", done, total,
                         terminal && done != total ? "" : "\n");
            std::fflush(stderr);
        };
    }
    std::vector<uint8_t> image;
    // The whole archive image is built in memory before anything touches the disk.
    if (!qvarc::WriteArchive(root, options, image, error)) return Fail(folder + ": " + error);
    // Writing only after the image is complete means a failed build never leaves a partial
    // archive.
    if (!WriteFileAtomically(archive, image, error)) return Fail(error);
    std::printf("%s: %zu files, %llu bytes packed into %zu bytes\n", archive.c_str(), state.files,
                static_cast<unsigned long long>(state.bytes), image.size());
    return 0;
}

// ---------------------------------------------------------------------------
// Reading archives
// ---------------------------------------------------------------------------

struct Loaded {
    // After LoadArchive this holds the whole file with the scrambling removed in place; the table
    // and data offsets refer to it.
    std::vector<uint8_t> image;  // unscrambled
    // A separate copy of the table region, handed to CheckArchive.
    std::vector<uint8_t> block;
    qva::Header header;
    qva::Tables tables;
};

// The order matters: find a key whose header parses, unscramble the whole image with it, check the
// header against the file size, and only then slice and check the tables that Walk and Unpacker
// read.
bool LoadArchive(const std::string& path, const std::string& keyText, Loaded& loaded, std::string& error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        error = SystemError(path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not an archive file";
        return false;
    }
    if (!ReadWholeFile(path, loaded.image, error)) return false;
    uint8_t keys[2][qva::kKeySize];
    // An empty key text passes nullptr, which selects the default key.
    qva::MakeKey(keyText.empty() ? nullptr : keyText.c_str(), keys[0]);
    qva::MakeFallbackKey(keys[1]);
    const uint8_t* key = nullptr;
    // The given key is tried first, then the fallback. Only a copy of the header is unscrambled
    // during the trial, so the image is untouched until a key is chosen.
    for (const uint8_t* candidate : {keys[0], keys[1]}) {
        // A file shorter than a header leaves key null and is reported as not being an archive.
        if (loaded.image.size() < qva::kHeaderSize) break;
        uint8_t bytes[qva::kHeaderSize];
        std::memcpy(bytes, loaded.image.data(), sizeof bytes);
        qva::Scramble(bytes, sizeof bytes, 0, candidate);
        if (qva::ParseHeader(bytes, loaded.header)) {
            key = candidate;
            break;
        }
    }
    if (!key) {
        error = path + ": not a QVA archive, or not under this key";
        return false;
    }
    qva::Scramble(loaded.image.data(), loaded.image.size(), 0, key);
    const char* reason = nullptr;
    // The header is checked against the real size before tableOffset and tableSize are used to
    // slice the image.
    if (!qva::CheckHeader(loaded.header, loaded.image.size(), &reason)) {
        error = path + ": damaged: " + reason;
        return false;
    }
    loaded.block.assign(loaded.image.begin() + loaded.header.tableOffset,
                        loaded.image.begin() + loaded.header.tableOffset + loaded.header.tableSize);
    // CheckArchive fills tables under the default Limits; the reading commands work only from
    // tables filled here.
    if (!qva::CheckArchive(loaded.header, loaded.block.data(), loaded.image.size(), qva::Limits{}, loaded.tables,
                           &reason)) {
        error = path + ": damaged: " + reason;
        return false;
    }
    return true;
}

// A name from the archive as UTF-8; bytes that do not convert are shown as
// \xNN, for listing.
std::string ShownName(const char* name) {
    // Full conversion is tried first. Only when that fails is each byte shown alone: printable
    // ASCII as itself and everything else as \xNN, so a lone 0x81 shows as "\x81".
    std::string utf8;
    if (qv::Cp932ToUtf8(name, std::strlen(name), utf8)) return utf8;
    std::string shown;
    for (const char* p = name; *p; ++p) {
        const uint8_t c = uint8_t(*p);
        if (c >= 0x20 && c < 0x7F) {
            shown += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    return shown;
}

// Calls visit(entry, name, path shown) for each entry, folders before their
// contents. The checks bound the tree, so the walk ends.
template <typename Visit>
bool Walk(const Loaded& a, uint32_t record, const std::string& prefix, Visit& visit) {
    // Record 0 is the root folder. For a folder entry, offset is the record of its contents, which
    // is what the recursion passes on. A visit that returns false stops the whole walk, and the
    // false reaches the caller.
    const qva::DirRecord folder = qva::ReadDirRecord(a.tables, record);
    for (uint32_t i = 0; i < folder.count; ++i) {
        const qva::FileEntry e = qva::ReadFileEntry(a.tables, qva::EntryAt(folder, a.tables, i));
        const char* name = qva::WrittenNameOf(qva::NameEntryAt(a.tables, e.nameOffset));
        const std::string shown = prefix + ShownName(name);
        if (!visit(e, name, shown)) return false;
        if (e.IsFolder() && !Walk(a, e.offset, shown + "/", visit)) return false;
    }
    return true;
}

// The member's bytes, unpacked. False when they do not decode.
bool MemberBytes(const Loaded& a, const qva::FileEntry& e, std::vector<uint8_t>& out) {
    // For a file entry, offset counts from tables.dataOffset within the unscrambled image.
    const uint8_t* start = a.image.data() + a.tables.dataOffset + e.offset;
    if (!e.IsPacked()) {
        out.assign(start, start + e.size);
        return true;
    }
    // The output is sized to the unpacked size; Decode reads packedSize bytes from start and
    // reports whether they decode into it.
    out.resize(e.size);
    return qva::Decode(start, e.packedSize, out.data(), out.size());
}

int List(const Options& o) {
    Loaded a;
    std::string error;
    if (!LoadArchive(o.operands[0], o.key, a, error)) return Fail(error);
    // Folders print dashes and a trailing slash; files print the size, then the packed size or
    // "stored", in columns 10 wide. The visitor always returns true, so every entry is listed.
    auto visit = [](const qva::FileEntry& e, const char*, const std::string& shown) {
        if (e.IsFolder()) {
            std::printf("%10s %10s  %s/\n", "-", "-", shown.c_str());
        } else if (e.IsPacked()) {
            std::printf("%10u %10u  %s\n", e.size, e.packedSize, shown.c_str());
        } else {
            std::printf("%10u %10s  %s\n", e.size, "stored", shown.c_str());
        }
        return true;
    };
    Walk(a, 0, "", visit);
    return 0;
}

// Every file member is decoded, one buffer being reused for all of them, and the first one that
// fails ends the check with its path.
int Check(const Options& o) {
    Loaded a;
    std::string error;
    if (!LoadArchive(o.operands[0], o.key, a, error)) return Fail(error);
    size_t files = 0, folders = 0;
    std::vector<uint8_t> bytes;
    auto visit = [&](const qva::FileEntry& e, const char*, const std::string& shown) {
        if (e.IsFolder()) {
            ++folders;
            return true;
        }
        ++files;
        if (!MemberBytes(a, e, bytes)) {
            error = o.operands[0] + ": damaged member " + shown;
            return false;
        }
        return true;
    };
    if (!Walk(a, 0, "", visit)) return Fail(error);
    std::printf("%s: ok, %zu files in %zu folders\n", o.operands[0].c_str(), files, folders);
    return 0;
}

// ---------------------------------------------------------------------------
// Unpacking
// ---------------------------------------------------------------------------

void SetTimes(int fd, const qva::FileEntry& e) {
    // times[0] is the access time and times[1] the modification time, as futimens expects. The
    // remainder modulo 10000000 is a count of 100 ns units; for example, a remainder of 1234567
    // gives 123456700 ns. The creation time is not restored.
    struct timespec times[2];
    times[0].tv_sec = qva::UnixFromFileTime(e.accessed);
    times[0].tv_nsec = long(e.accessed % 10000000ull) * 100;
    times[1].tv_sec = qva::UnixFromFileTime(e.written);
    times[1].tv_nsec = long(e.written % 10000000ull) * 100;
    futimens(fd, times);
}

// Holds references to the loaded archive and the target path, so both must outlive it. error keeps
// the first failure, and files counts the files written.
struct Unpacker {
    const Loaded& archive;
    const std::string& target;
    std::string error;
    size_t files = 0;

    // Every name becomes one entry of its folder: nothing that names another
    // place is written.
    bool SafeName(const std::string& utf8, const std::string& shown) {
        // Any name that is empty, a dot name or contains a separator is refused, so each *at call
        // in Folder names exactly one entry directly under dirFd.
        if (utf8.empty() || utf8 == "." || utf8 == ".." || utf8.find('/') != std::string::npos ||
            utf8.find('\\') != std::string::npos) {
            error = "refusing the entry " + shown + ": its name is empty, \".\", \"..\" or holds a separator";
            return false;
        }
        return true;
    }

    // dirFd is the open folder being filled, and every creation is relative to it; prefix is only
    // used to build the paths shown in messages.
    bool Folder(int dirFd, uint32_t record, const std::string& prefix) {
        const qva::DirRecord folder = qva::ReadDirRecord(archive.tables, record);
        for (uint32_t i = 0; i < folder.count; ++i) {
            const qva::FileEntry e = qva::ReadFileEntry(archive.tables, qva::EntryAt(folder, archive.tables, i));
            const char* name = qva::WrittenNameOf(qva::NameEntryAt(archive.tables, e.nameOffset));
            std::string utf8;
            const std::string shown = prefix + ShownName(name);
            if (!qv::Cp932ToUtf8(name, std::strlen(name), utf8)) {
                error = "cannot convert the name of " + shown + " from code page 932";
                return false;
            }
            if (!SafeName(utf8, shown)) return false;
            // place is only used in error messages; nothing is opened by this path.
            const std::string place = target + "/" + prefix + utf8;
            if (e.IsFolder()) {
                // mkdirat fails if the name already exists, so a folder of the same name already
                // in the target stops the unpack.
                if (mkdirat(dirFd, utf8.c_str(), 0755) != 0) {
                    error = SystemError(place);
                    return false;
                }
                // O_NOFOLLOW keeps a link that appeared after mkdirat from being entered as the
                // new folder.
                const int child = openat(dirFd, utf8.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) {
                    error = SystemError(place);
                    return false;
                }
                const bool ok = Folder(child, e.offset, prefix + utf8 + "/");
                // The folder's times are set after its contents are written, because creating
                // entries inside it would change its modification time.
                if (ok) SetTimes(child, e);
                close(child);
                if (!ok) return false;
                continue;
            }
            std::vector<uint8_t> bytes;
            // The member is decoded before its file is created, so a damaged member never leaves
            // an empty file behind.
            if (!MemberBytes(archive, e, bytes)) {
                error = "damaged member " + shown;
                return false;
            }
            // O_EXCL: an existing file (or a link planted in its place) is
            // never written through.
            const int fd = openat(dirFd, utf8.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0) {
                error = SystemError(place);
                return false;
            }
            if (!WriteAll(fd, bytes)) {
                error = SystemError(place);
                close(fd);
                return false;
            }
            // The times are set after writing, because the write itself would move the
            // modification time.
            SetTimes(fd, e);
            close(fd);
            ++files;
        }
        return true;
    }
};

int Unpack(const Options& o) {
    Loaded a;
    std::string error;
    if (!LoadArchive(o.operands[0], o.key, a, error)) return Fail(error);
    const std::string& target = o.operands[1];
    // An existing target folder is accepted; clashes with its contents are caught file by file
    // through O_EXCL and mkdirat.
    if (mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) return Fail(SystemError(target));
    const int fd = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(SystemError(target));
    // error starts empty and files starts at 0, then both are filled while Folder runs.
    Unpacker unpacker{a, target, "", 0};
    const bool ok = unpacker.Folder(fd, 0, "");
    close(fd);
    if (!ok) return Fail(unpacker.error);
    std::printf("%s: %zu files unpacked into %s\n", o.operands[0].c_str(), unpacker.files, target.c_str());
    return 0;
}

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

int Usage(const std::string& reason) {
    // Wrong command lines get the reason and a pointer to --help, and return status 2.
    std::fprintf(stderr, "qvarc: %s (qvarc --help shows the usage)\n", reason.c_str());
    return kUsageError;
}

}  // namespace

// Options may appear anywhere among the words. The first word that is not an option becomes the
// command, and every later one becomes an operand.
int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--key") {
            // The word after --key is taken as the key text even when it starts with '-'.
            if (++i == argc) return Usage("--key needs a text");
            o.key = argv[i];
        } else if (arg == "--store") {
            o.store = true;
        } else if (arg == "--fixed-time") {
            o.fixedTime = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option " + arg);
        } else if (o.command.empty()) {
            o.command = arg;
        } else {
            o.operands.push_back(arg);
        }
    }
    struct Command {
        const char* name;
        size_t operands;
        int (*run)(const Options&);
        // packOptions says whether --store and --fixed-time are accepted; --key is accepted by
        // every command.
        bool packOptions;
    };
    const Command commands[] = {
        {"pack", 2, Pack, true},
        {"list", 1, List, false},
        {"check", 1, Check, false},
        {"unpack", 2, Unpack, false},
    };
    if (o.command.empty()) return Usage("no command given");
    for (const Command& c : commands) {
        if (o.command != c.name) continue;
        // The operand count must match exactly; a missing or extra operand is a usage error, not a
        // failure.
        if (o.operands.size() != c.operands) return Usage("wrong number of operands for " + o.command);
        if (!c.packOptions && (o.store || o.fixedTime)) return Usage("--store and --fixed-time are for pack");
        return c.run(o);
    }
    return Usage("unknown command " + o.command);
}
