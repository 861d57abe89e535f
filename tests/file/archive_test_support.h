// What the archive tests share: trees of files made in the test, archives
// written from them with qvarc's writer, qvarc itself, and reading a data
// file whole through the installed file operations.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QvLib.h"
#include "archive_writer.h"
#include "file/file_access.h"
#include "file_test_support.h"

namespace archivetest {

using Bytes = std::vector<uint8_t>;

inline qvarc::Node File(const std::string& name, const std::string& text) {
    qvarc::Node n;
    n.name = name;
    n.data.assign(text.begin(), text.end());
    n.written = n.created = n.accessed = 125911584000000000ull;  // 2000-01-01 00:00:00 UTC
    return n;
}

inline qvarc::Node Folder(const std::string& name, std::vector<qvarc::Node> children) {
    qvarc::Node n;
    n.name = name;
    n.folder = true;
    n.children = std::move(children);
    return n;
}

inline Bytes ArchiveBytes(const qvarc::Node& root, const qvarc::WriteOptions& options = {}) {
    Bytes image;
    std::string error;
    EXPECT_TRUE(qvarc::WriteArchive(root, options, image, error)) << error;
    return image;
}

inline void SaveBytes(const std::string& path, const Bytes& bytes) {
    filetest::WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

// Text that packs well, and text that does not.
inline std::string Compressible(size_t size) {
    std::string s;
    while (s.size() < size) s += "The wall strips line up with the field view, row " + std::to_string(s.size() % 9) + ".\n";
    s.resize(size);
    return s;
}
inline std::string Noise(size_t size, unsigned seed = 1) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x >> 24);
    }
    return s;
}

// Reads the whole file through the installed operations in pieces of 1000
// bytes (waiting after each asynchronous read); none when it will not open.
inline std::optional<std::string> ReadWhole(const char* path, int async = 0) {
    const uint32_t file = qv::FileOps().open(path, 0, 0, async);
    if (file == 0) return std::nullopt;
    std::string bytes;
    char piece[1000];
    for (;;) {
        const size_t n = qv::FileOps().read(piece, 1, sizeof piece, file);
        while (IsDataFileReady(file) == 0) std::this_thread::yield();
        if (n == 0) break;
        bytes.append(piece, n);
    }
    EXPECT_EQ(IsDataFileAtEnd(file), -1);
    EXPECT_EQ(CloseDataFile(file), 0);
    return bytes;
}

// Runs qvarc with arguments; its exit status, and what it wrote to both
// streams in output.
inline int RunQvarc(const std::string& arguments, std::string* output = nullptr) {
    const std::string command = std::string(QVARC_PATH) + " " + arguments + " >qvarc.out 2>&1";
    const int status = std::system(command.c_str());
    if (output) *output = qvtest::ReadFile("qvarc.out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace archivetest
