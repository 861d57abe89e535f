// Finding files on disk and file lists: wildcards, case, code page 932
// names, the file-info record and the list bounds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "file_test_support.h"

namespace {

using filetest::MakeFolder;
using filetest::Utf8;
using filetest::WriteBytes;

// The tree mixes ASCII case, a name with two dots, a name without an extension, a folder, a name
// with two-byte characters, and a name that has no code page 932 form.
class FileFindTest : public filetest::FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        MakeFolder("files");
        WriteBytes("files/a.png", "aaaa");
        WriteBytes("files/B.PNG", "bb");
        WriteBytes("files/c.txt", "c");
        WriteBytes("files/x.y.png", "xy");
        WriteBytes("files/noext", "");
        WriteBytes(Utf8(u8"files/背景1.png"), "haikei");
        // This name is absent from every expected list: a name that cannot be converted is not
        // offered.
        WriteBytes(Utf8(u8"files/\U0001F600.png"), "no such character in code page 932");
        MakeFolder("files/sub");
    }

    // Every name a find with pattern offers, in order.
    std::vector<std::string> Found(const char* pattern) {
        std::vector<std::string> names;
        FileInfo info;
        const int find = FindFirstDataFile(pattern, &info);
        // -1 means nothing matched, so the list stays empty.
        if (find == -1) return names;
        do {
            names.push_back(info.name);
        } while (FindNextDataFile(find, &info) == 0);
        // Once the find is exhausted, a further FindNextDataFile also fails. A second close of the
        // same find is refused.
        EXPECT_EQ(FindNextDataFile(find, &info), -1);
        EXPECT_EQ(CloseDataFileFind(find), 0);
        EXPECT_EQ(CloseDataFileFind(find), -1);
        return names;
    }
};

using Names = std::vector<std::string>;

// Both separators work, and folder and extension case is ignored. ? matches one character,
// including a two-byte one (景? matches "景1"). "*" and "*.*" both match names without a dot and
// include the dot entries. The expected lists are in ASCII-case-insensitive name order. A trailing
// separator or a missing folder matches nothing.
TEST_F(FileFindTest, PatternsMatchNamesIgnoringAsciiCase) {
    const struct {
        const char* pattern;
        Names names;
    } cases[] = {
        {"files\\*.png", {"a.png", "B.PNG", "x.y.png", "背景1.png"}},
        {"FILES/*.PNG", {"a.png", "B.PNG", "x.y.png", "背景1.png"}},
        {"files\\?.png", {"a.png", "B.PNG"}},
        {"files\\*.P?G", {"a.png", "B.PNG", "x.y.png", "背景1.png"}},
        {"files\\背*", {"背景1.png"}},
        {"files\\*景?.*", {"背景1.png"}},
        {"files\\*", {".", "..", "a.png", "B.PNG", "c.txt", "noext", "sub", "x.y.png", "背景1.png"}},
        {"files\\*.*", {".", "..", "a.png", "B.PNG", "c.txt", "noext", "sub", "x.y.png", "背景1.png"}},
        {"files\\SUB", {"sub"}},
        {"files\\*.bmp", {}},
        {"nowhere\\*", {}},
        {"files\\", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Found(c.pattern), c.names) << c.pattern;
}

TEST_F(FileFindTest, InfoRecordDescribesTheEntry) {
    FileInfo info;
    const int find = FindFirstDataFile("files\\背景1.png", &info);
    ASSERT_NE(find, -1);
    EXPECT_EQ(std::string(info.name), "背景1.png");
    EXPECT_EQ(info.directory, 0);
    // "haikei" is six bytes, and the high half of the size is 0.
    EXPECT_EQ(info.sizeLow, 6u);
    EXPECT_EQ(info.sizeHigh, 0u);
    struct stat st;
    ASSERT_EQ(stat(Utf8(u8"files/背景1.png").c_str(), &st), 0);
    tm local{};
    localtime_r(&st.st_mtime, &local);
    // The written time is the file's modification time broken down in local time.
    EXPECT_EQ(info.written.year, local.tm_year + 1900);
    EXPECT_EQ(info.written.month, local.tm_mon + 1);
    EXPECT_EQ(info.written.day, local.tm_mday);
    EXPECT_EQ(info.written.hour, local.tm_hour);
    EXPECT_EQ(info.written.minute, local.tm_min);
    EXPECT_EQ(info.written.second, local.tm_sec);
    EXPECT_GE(info.created.year, 1970);
    EXPECT_EQ(CloseDataFileFind(find), 0);

    const int folder = FindFirstDataFile("files\\sub", &info);
    ASSERT_NE(folder, -1);
    EXPECT_EQ(info.directory, 1);
    // The pattern names one entry, so there is no next one.
    EXPECT_EQ(FindNextDataFile(folder, nullptr), -1);
    EXPECT_EQ(CloseDataFileFind(folder), 0);

    // An unknown find number and -1 are both refused.
    EXPECT_EQ(FindNextDataFile(12345, &info), -1);
    EXPECT_EQ(CloseDataFileFind(-1), -1);
}

TEST_F(FileFindTest, FileListHoldsTheMatchesInOrder) {
    const int list = CreateFileList("files\\*.png");
    ASSERT_NE(list, -1);
    // The same four matches, in the same order, as the find test.
    ASSERT_EQ(GetFileListCount(list), 4);
    const Names expected = {"a.png", "B.PNG", "x.y.png", "背景1.png"};
    FileInfo info;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(GetFileListEntry(i, &info, list), 0);
        EXPECT_EQ(std::string(info.name), expected[i]);
    }
    // Indexes outside 0 to 3 and a null record are refused.
    EXPECT_EQ(GetFileListEntry(-1, &info, list), -1);
    EXPECT_EQ(GetFileListEntry(4, &info, list), -1);
    EXPECT_EQ(GetFileListEntry(0, nullptr, list), -1);
    EXPECT_EQ(DeleteFileList(list), 0);
    // After deletion the list number is refused everywhere, including a second delete.
    EXPECT_EQ(GetFileListCount(list), -1);
    EXPECT_EQ(DeleteFileList(list), -1);

    // No matches gives -1 rather than an empty list.
    EXPECT_EQ(CreateFileList("files\\*.bmp"), -1);
}

}  // namespace
