// Damaged archives, made by mutating a valid one many times over: bytes
// flipped, the file cut short, table sizes and offsets changed, each opened
// from disk and from memory and read member by member. Nothing may crash or
// hang (the sanitizer build runs this too) and every allocation comes back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive_test_support.h"
#include "file/archive_access.h"
#include "file/archive_format.h"

namespace {

using archivetest::Bytes;
using archivetest::File;
using archivetest::Folder;
namespace qva = qv::qva;

class FileArchiveMutationTest : public filetest::FileLayerTest {};

// Reads every file the finds offer under folder, at most a few levels down.
int ReadEverything(const std::string& folder, int depth) {
    int files = 0;
    FileInfo info;
    const int find = FindFirstDataFile((folder + "\\*").c_str(), &info);
    if (find == -1) return 0;
    do {
        const std::string name = info.name;
        if (name == "." || name == ".." || name.empty()) continue;
        const std::string path = folder + "\\" + name;
        if (info.directory) {
            if (depth < 4) files += ReadEverything(path, depth + 1);
            continue;
        }
        for (int async = 0; async <= 1; ++async) {
            const uint32_t file = OpenDataFile(path.c_str(), async);
            if (file == 0) continue;
            char piece[4096];
            while (ReadDataFile(piece, sizeof piece, file) != 0) {
                while (IsDataFileReady(file) == 0) {}
            }
            SetDataFilePosition(file, -3, 2);
            ReadDataFile(piece, 10, file);
            CloseDataFile(file);
            ++files;
        }
    } while (FindNextDataFile(find, &info) == 0);
    CloseDataFileFind(find);
    return files;
}

TEST_F(FileArchiveMutationTest, DamagedArchivesNeverCrashHangOrLeak) {
    static const uint8_t zero[12] = {};
    qvarc::WriteOptions options;
    options.rawKey = zero;  // plain bytes: mutations hit the fields they aim at
    const Bytes valid = archivetest::ArchiveBytes(
        Folder("", {File("title.png", archivetest::Compressible(3000)), File("noise.bin", archivetest::Noise(700)),
                    File("e", ""), Folder("sub", {File("abc", "abc"), Folder("deep", {File("x", "x")})})}),
        options);
    qva::Header header;
    ASSERT_TRUE(qva::ParseHeader(valid.data(), header));
    uint8_t key[12];
    qva::MakeKey(nullptr, key);

    std::mt19937 random(20240601);
    int opened = 0;
    for (int round = 0; round < 600; ++round) {
        Bytes image = valid;
        const int kind = round % 4;
        if (kind == 0) {
            // A few bytes anywhere.
            for (int i = 0, n = 1 + random() % 4; i < n; ++i) image[random() % image.size()] ^= uint8_t(1 + random() % 255);
        } else if (kind == 1) {
            // Bytes of the table block, where the offsets and counts are.
            for (int i = 0, n = 1 + random() % 3; i < n; ++i) {
                image[header.tableOffset + random() % header.tableSize] = uint8_t(random());
            }
        } else if (kind == 2) {
            // A table size or offset in the header.
            const size_t field = 4 + 4 * (random() % 5);
            qva::Store32(image.data() + field, qva::Load32(image.data() + field) + int32_t(random() % 64) - 32);
        } else {
            image.resize(random() % image.size());
        }
        qva::Scramble(image.data(), image.size(), 0, key);
        archivetest::SaveBytes("data.qva", image);
        const int before = GetAllocationCount();
        opened += ReadEverything("data", 0) > 0;
        ASSERT_EQ(CloseArchiveFile("data.qva"), 0);
        if (qv::OpenArchiveImage("mem.qva", image.data(), image.size()) == 0) {
            ReadEverything("mem", 0);
            CloseArchiveFile("mem.qva");
        }
        ASSERT_EQ(GetAllocationCount(), before) << "round " << round;
    }
    // The loop must have reached the members, not only refused headers.
    EXPECT_GT(opened, 50);
}

}  // namespace
