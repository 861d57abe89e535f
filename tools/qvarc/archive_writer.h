// Writing QVA archives: a tree of folders and files held in memory becomes
// one archive file image. qvarc packs folders with it; the tests make their
// archives with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvarc {

struct Node {
    std::string name;  // code page 932, as written
    bool folder = false;
    std::vector<uint8_t> data;
    uint64_t created = 0, accessed = 0, written = 0;  // window-system file times
    std::vector<Node> children;  // written in this order
};

struct WriteOptions {
    std::string keyString;             // empty: the fill key
    const uint8_t* rawKey = nullptr;   // 12 bytes used as they are, instead of keyString's key
    bool store = false;                // store every member as it is
    uint16_t version = 2;              // 0 to 3; before 2 every member is stored
    // Called after each file's data are placed: files done, files in all.
    std::function<void(size_t, size_t)> progress;
};

// Lays out the archive: header, table block (names, file entries, folder
// records, breadth first from the root) and data area, every byte
// scrambled. A member is packed when that makes it smaller and its size is
// within what readers accept. False, with a reason, when the archive would
// pass 4 GiB.
bool WriteArchive(const Node& root, const WriteOptions& options, std::vector<uint8_t>& out, std::string& error);

}  // namespace qvarc
