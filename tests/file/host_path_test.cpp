// The host path mapper: code page 932 engine paths with either separator to
// UTF-8 names on disk, with ASCII case ignored where the exact name is missing.
#include "file/host_path.h"

#include <gtest/gtest.h>

#include <string>

#include "file_test_support.h"

namespace {

using filetest::MakeFolder;
using filetest::Utf8;
using filetest::WriteBytes;

class FileHostPathTest : public filetest::FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        MakeFolder("data");
        WriteBytes(Utf8(u8"data/背景0.PNG"), "background");
        WriteBytes("data/title.png", "title!");
        MakeFolder(Utf8(u8"ソ"));
        WriteBytes(Utf8(u8"ソ/x.txt"), "so");
        MakeFolder("Mixed");
        MakeFolder("Mixed/Sub");
        WriteBytes("Mixed/Sub/File.TXT", "mixed");
        MakeFolder("Dup");
        MakeFolder("dup");
    }
};

struct MapCase {
    const char* path;  // engine text (code page 932)
    std::string host;  // expected host path, UTF-8
};

TEST_F(FileHostPathTest, MapsSeparatorsNamesAndCase) {
    const MapCase cases[] = {
        {"data\\背景0.PNG", Utf8(u8"data/背景0.PNG")},
        {"data/背景0.png", Utf8(u8"data/背景0.PNG")},
        {"DATA\\TITLE.png", "data/title.png"},
        {"data//\\title.png", "data/title.png"},
        {"ソ\\x.txt", Utf8(u8"ソ/x.txt")},  // ソ's second byte is 0x5C, no separator
        {"ソ\\X.TXT", Utf8(u8"ソ/x.txt")},
        {"mixed\\SUB\\file.txt", "Mixed/Sub/File.TXT"},
        {"DATA\\new.txt", "data/new.txt"},  // missing file: the folder is still found
        {"nothing\\Here.txt", "nothing/Here.txt"},
        {"data\\", "data/"},
        {"dup", "dup"},
        {"DUP", "Dup"},  // of several that differ only in case, the smallest by bytes
        {".\\data\\..\\DATA\\title.png", "./data/../data/title.png"},
    };
    for (const MapCase& c : cases) {
        std::string host;
        ASSERT_TRUE(qv::ToHostPath(c.path, host)) << c.path;
        EXPECT_EQ(host, c.host) << c.path;
    }
}

TEST_F(FileHostPathTest, AbsolutePathsAndDrivesStartAtTheRoot) {
    const std::string root = dir_.path();
    std::string host;
    ASSERT_TRUE(qv::ToHostPath((root + "\\DATA\\TITLE.PNG").c_str(), host));
    EXPECT_EQ(host, root + "/data/title.png");
    ASSERT_TRUE(qv::ToHostPath(("C:" + root + "/data/title.png").c_str(), host));
    EXPECT_EQ(host, root + "/data/title.png");
    ASSERT_TRUE(qv::ToHostPath("\\", host));
    EXPECT_EQ(host, "/");
}

TEST_F(FileHostPathTest, RefusesTextThatIsNotCodePage932) {
    std::string host;
    EXPECT_FALSE(qv::ToHostPath("data\\\x81", host));  // lead byte without its second byte
    EXPECT_FALSE(qv::ToHostPath("", host));
    EXPECT_FALSE(qv::ToHostPath(nullptr, host));
}

TEST_F(FileHostPathTest, HostNamesComeBackAsCodePage932) {
    std::string text;
    ASSERT_TRUE(qv::FromHostPath(Utf8(u8"data/背景0.PNG").c_str(), text));
    EXPECT_EQ(text, "data/背景0.PNG");
    EXPECT_FALSE(qv::FromHostPath(Utf8(u8"data/\U0001F600.png").c_str(), text));  // no such character in 932
}

TEST_F(FileHostPathTest, DataFilesOpenThroughTheMapper) {
    EXPECT_EQ(GetDataFileSize("data\\背景0.PNG"), 10);
    EXPECT_EQ(GetDataFileSize("DATA\\TITLE.png"), 6);
    EXPECT_EQ(GetDataFileSize("ソ\\X.txt"), 2);
    EXPECT_EQ(GetDataFileSize("data\\missing.png"), -1);
    EXPECT_EQ(GetDataFileSize("data"), -1);  // a folder is no data file
}

}  // namespace
