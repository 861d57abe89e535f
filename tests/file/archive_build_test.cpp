// The archive that the build packs with qvarc (qv_add_archive) from
// file/data/qva reads back through the engine, member for member.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive_test_support.h"

namespace {

class FileBuiltArchiveTest : public filetest::FileLayerTest {};

TEST_F(FileBuiltArchiveTest, EveryMemberReadsAsTheFileItWasPackedFrom) {
    std::filesystem::copy_file(QV_TEST_ARCHIVE, "data.twa");
    SetArchiveExtension("twa");
    SetArchiveKeyString("Vorlindo");
    const std::string source = QV_TEST_ARCHIVE_SOURCE;
    const struct {
        const char* member;  // code page 932
        std::string file;    // UTF-8
    } members[] = {
        {"data\\TITLE.TXT", "TITLE.TXT"},
        {"data\\背景\\ソ.txt", filetest::Utf8(u8"背景/ソ.txt")},
        {"data\\背景\\abc", filetest::Utf8(u8"背景/abc")},
    };
    for (const auto& m : members) {
        const std::string expected = qvtest::ReadFile(source + "/" + m.file);
        ASSERT_FALSE(expected.empty()) << m.file;
        const auto bytes = archivetest::ReadWhole(m.member);
        ASSERT_TRUE(bytes.has_value()) << m.file;
        EXPECT_EQ(*bytes, expected) << m.file;
    }
    // The folder is read from the archive alone.
    EXPECT_FALSE(archivetest::ReadWhole("data\\missing.txt"));
}

}  // namespace
