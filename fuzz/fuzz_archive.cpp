// libFuzzer target: archives through the reader. The first byte picks the
// input's meaning: an even byte, a whole archive; an odd one, patches (offset
// low, offset high, value) to a valid archive built here once, which reaches
// the member reads without a seed corpus. Either way the bytes are scrambled
// under the default key, opened in memory mode (the table checks), and every
// file the finds offer is opened and read in pieces. Besides the sanitizers,
// every allocation must come back.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QvLib.h"
#include "archive_writer.h"
#include "core/log.h"
#include "file/archive_access.h"
#include "file/archive_format.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

qvarc::Node File(const char* name, std::string text) {
    qvarc::Node n;
    n.name = name;
    n.data.assign(text.begin(), text.end());
    return n;
}

std::vector<uint8_t> BuildBase() {
    std::string text;
    while (text.size() < 3000) text += "wall strip " + std::to_string(text.size() % 11) + "\n";
    std::string noise(400, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char(i * 151 + (i >> 3));
    qvarc::Node root;
    root.folder = true;
    root.children.push_back(File("title.png", text));
    root.children.push_back(File("\x83\x5C.png", noise));  // the name has a 0x5C second byte
    qvarc::Node sub;
    sub.name = "\x94\x77\x8C\x69";
    sub.folder = true;
    sub.children.push_back(File("abc", "abc"));
    sub.children.push_back(File("e", ""));
    root.children.push_back(sub);
    const uint8_t zero[qv::qva::kKeySize] = {};
    qvarc::WriteOptions options;
    options.rawKey = zero;
    std::vector<uint8_t> image;
    std::string error;
    qvarc::WriteArchive(root, options, image, error);
    return image;
}

void ReadFolder(const std::string& folder, int depth, int& budget) {
    FileInfo info;
    const int find = FindFirstDataFile((folder + "\\*").c_str(), &info);
    if (find == -1) return;
    do {
        if (std::strcmp(info.name, ".") == 0 || std::strcmp(info.name, "..") == 0) continue;
        if (budget-- <= 0) break;
        const std::string path = folder + "\\" + info.name;
        if (info.directory) {
            if (depth < 4) ReadFolder(path, depth + 1, budget);
            continue;
        }
        const uint32_t file = OpenDataFile(path.c_str(), 0);
        if (file == 0) continue;
        char piece[1024];
        while (ReadDataFile(piece, sizeof piece, file) != 0) {}
        SetDataFilePosition(file, -5, 2);
        ReadDataFile(piece, 16, file);
        CloseDataFile(file);
    } while (FindNextDataFile(find, &info) == 0);
    CloseDataFileFind(find);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> base = [] {
        qv::InstallPlatform(&qv::HeadlessPlatform());
        qv::SetLogFolder("");
        qv::GetArchiveLimits().maxMemberSize = 1u << 20;
        return BuildBase();
    }();
    if (size == 0) return 0;
    std::vector<uint8_t> image;
    if ((data[0] & 1) == 0) {
        image.assign(data + 1, data + size);
    } else {
        image = base;
        for (size_t i = 1; i + 3 <= size; i += 3) {
            const size_t at = size_t(data[i] | data[i + 1] << 8);
            if (at == 0xFFFF) {
                image.resize(image.size() * data[i + 2] / 256);
            } else if (!image.empty()) {
                image[at % image.size()] = data[i + 2];
            }
        }
    }
    uint8_t key[qv::qva::kKeySize];
    qv::qva::MakeKey(nullptr, key);
    qv::qva::Scramble(image.data(), image.size(), 0, key);

    const int allocations = GetAllocationCount();
    if (qv::OpenArchiveImage("\\qvfuzz\\data.qva", image.data(), image.size()) == 0) {
        int budget = 64;
        ReadFolder("\\qvfuzz\\data", 0, budget);
        CloseArchiveFile("\\qvfuzz\\data.qva");
    }
    if (GetAllocationCount() != allocations) __builtin_trap();
    return 0;
}
