// Archive-backed files: archives standing in for folders, member reads in
// every mode, memory mode, keys, finds inside archives, the archive table's
// lifetime, and damaged archives and members.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "archive_test_support.h"
#include "core/lifecycle.h"
#include "engine_fixture.h"
#include "file/archive_access.h"
#include "file/archive_format.h"
#include "file/archive_paths.h"
#include "file/archive_table.h"
#include "file/folder_watch.h"

namespace {

using archivetest::ArchiveBytes;
using archivetest::Bytes;
using archivetest::Compressible;
using archivetest::File;
using archivetest::Folder;
using archivetest::Noise;
using archivetest::ReadWhole;
using archivetest::RunQvarc;
using archivetest::SaveBytes;
using filetest::MakeFolder;
using filetest::Utf8;
using filetest::WriteBytes;
namespace qva = qv::qva;

std::string Text(const std::optional<std::string>& bytes) { return bytes ? *bytes : "<no file>"; }

class FileArchiveTest : public filetest::FileLayerTest {
protected:
    // The game's archive: data.twa with a title member, a packed and a
    // stored member and a sub-folder.
    void SaveGameArchive(const char* name = "data.twa", const qvarc::WriteOptions& options = {}) {
        SaveBytes(name, ArchiveBytes(Folder("", {
                                                         File("title.png", "archived title"),
                                                         File("packed.txt", Compressible(5000)),
                                                         File("noise.bin", Noise(3000)),
                                                         Folder("sub", {File("x.y.png", "xy")}),
                                                     }),
                                           options));
    }
};

// ---------------------------------------------------------------------------
// Where files are read from
// ---------------------------------------------------------------------------

// Round trip through the real tool: names in code page 932 inside, UTF-8 on
// disk, nested folders, an empty file, names of three and four characters,
// packed and stored members, with a key and without.
TEST_F(FileArchiveTest, TreesPackedByQvarcReadBackThroughTheEngine) {
    const struct {
        std::string engineName;  // code page 932
        std::string diskName;    // UTF-8
        std::string bytes;
    } files[] = {
        {"背景0.PNG", Utf8(u8"背景0.PNG"), Noise(2000, 3)},
        {"ソ.png", Utf8(u8"ソ.png"), Compressible(3000)},
        {"abc", "abc", "three"},
        {"sub\\abcd", "sub/abcd", "four"},
        {"sub\\深い\\empty.bin", Utf8(u8"sub/深い/empty.bin"), ""},
        {"sub\\深い\\big.txt", Utf8(u8"sub/深い/big.txt"), Compressible(200000)},
    };
    const struct {
        const char* options;
        const char* key;
    } cases[] = {{"", nullptr}, {"--key Vorlindo", "Vorlindo"}, {"--store", nullptr}, {"--store --key ab", "ab"}};
    SetArchiveExtension("twa");
    for (const auto& c : cases) {
        MakeFolder("src");
        MakeFolder("src/sub");
        MakeFolder(Utf8(u8"src/sub/深い"));
        for (const auto& f : files) WriteBytes("src/" + f.diskName, f.bytes);
        ASSERT_EQ(RunQvarc(std::string("pack src data.twa --fixed-time ") + c.options), 0) << c.options;
        SetArchiveKeyString(c.key);
        for (const auto& f : files) {
            // The folder "data" exists only as the archive.
            const std::string path = "data\\" + f.engineName;
            EXPECT_EQ(Text(ReadWhole(path.c_str())), f.bytes) << c.options << " " << path;
            EXPECT_EQ(Text(ReadWhole(path.c_str(), 1)), f.bytes) << c.options << " async " << path;
        }
        EXPECT_EQ(Text(ReadWhole("DATA/ソ.PNG")), files[1].bytes);
        EXPECT_EQ(CloseArchiveFile("data.twa"), 0);
        std::filesystem::remove_all("src");
    }
}

TEST_F(FileArchiveTest, AnArchiveStandsForItsFolderAndHidesTheDisk) {
    SaveGameArchive();
    MakeFolder("data");
    WriteBytes("data/title.png", "disk title");
    WriteBytes("data/only-on-disk.png", "disk only");

    // Without the extension the archive is not looked for.
    EXPECT_EQ(Text(ReadWhole("data\\title.png")), "disk title");

    SetArchiveExtension("twa");
    // "ソ" ends in the byte of a backslash: ".." must not stop there.
    const char* same[] = {"data\\title.png", "DATA/TITLE.PNG", "data\\..\\data\\title.png", "./data/Title.Png",
                          "data/sub/../title.png", "data\\ソ\\..\\title.png"};
    for (const char* path : same) EXPECT_EQ(Text(ReadWhole(path)), "archived title") << path;
    // An absolute path finds it too.
    const std::string absolute = dir_.path() + "/data/title.png";
    EXPECT_EQ(Text(ReadWhole(absolute.c_str())), "archived title");

    // Once the archive stands for the folder, the disk is not looked at.
    EXPECT_FALSE(ReadWhole("data\\only-on-disk.png"));
    EXPECT_NE(LogText().find("ＱＶＡファイルの中に指定のファイルは見つかりませんでした\r\n"), std::string::npos);
    // A file name in the middle of a path names nothing.
    EXPECT_FALSE(ReadWhole("data\\title.png\\x"));
    // A folder is no file.
    EXPECT_FALSE(ReadWhole("data\\sub"));
    EXPECT_EQ(Text(ReadWhole("data\\sub\\x.y.png")), "xy");

    // Files beside the folder are still read from disk.
    WriteBytes("beside.txt", "beside");
    EXPECT_EQ(Text(ReadWhole("beside.txt")), "beside");

    // Archive use off: the plain set reads the disk.
    SetArchiveUse(0);
    EXPECT_EQ(Text(ReadWhole("data\\title.png")), "disk title");
}

TEST_F(FileArchiveTest, AnOuterFoldersArchiveWins) {
    SaveBytes("game.qva", ArchiveBytes(Folder("", {Folder("data", {File("a.txt", "outer")})})));
    MakeFolder("game");
    SaveBytes("game/data.qva", ArchiveBytes(Folder("", {File("a.txt", "inner")})));
    EXPECT_EQ(Text(ReadWhole("game\\data\\a.txt")), "outer");
    std::remove("game.qva");
    EXPECT_EQ(CloseArchiveFile("game.qva"), 0);
    EXPECT_EQ(Text(ReadWhole("game\\data\\a.txt")), "inner");
}

TEST_F(FileArchiveTest, AFolderNamedLikeAnArchiveIsNoArchive) {
    MakeFolder("data");
    MakeFolder("data.qva");
    WriteBytes("data/a.txt", "disk");
    EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "disk");
}

// ---------------------------------------------------------------------------
// Reading members
// ---------------------------------------------------------------------------

TEST_F(FileArchiveTest, MemberReadsCountBytesClipAtTheEndAndSeekWithinTheMember) {
    const std::string hundred = Compressible(100);
    const std::string noise = Noise(100);
    SaveBytes("data.qva", ArchiveBytes(Folder("", {File("packed", hundred), File("stored", noise)})));
    const struct {
        const char* path;
        const std::string& bytes;
    } members[] = {{"data\\packed", hundred}, {"data\\stored", noise}};
    for (const auto& member : members) {
        for (int async = 0; async <= 1; ++async) {
            SCOPED_TRACE(std::string(member.path) + (async ? " async" : ""));
            const uint32_t file = OpenDataFile(member.path, async);
            ASSERT_NE(file, 0u);
            auto wait = [&] {
                while (IsDataFileReady(file) == 0) std::this_thread::yield();
            };
            char buffer[200] = {};
            EXPECT_EQ(SetDataFilePosition(file, 95, 0), 0);
            EXPECT_EQ(ReadDataFile(buffer, 100, file), 5u);
            wait();
            EXPECT_EQ(std::string(buffer, 5), member.bytes.substr(95));
            EXPECT_EQ(IsDataFileAtEnd(file), 0);
            EXPECT_EQ(ReadDataFile(buffer, 100, file), 0u);
            EXPECT_EQ(IsDataFileAtEnd(file), -1);
            EXPECT_EQ(GetDataFilePosition(file), 100);
            // Seeks clamp to the member and clear the end flag.
            EXPECT_EQ(SetDataFilePosition(file, 10, 2), 0);
            EXPECT_EQ(IsDataFileAtEnd(file), 0);
            EXPECT_EQ(GetDataFilePosition(file), 100);
            EXPECT_EQ(SetDataFilePosition(file, -500, 1), 0);
            EXPECT_EQ(GetDataFilePosition(file), 0);
            EXPECT_EQ(SetDataFilePosition(file, 0, 7), -1);
            // Whole elements are asked for, bytes are counted, and a partial
            // last element is read.
            EXPECT_EQ(SetDataFilePosition(file, -6, 2), 0);
            std::memset(buffer, 0, sizeof buffer);
            EXPECT_EQ(qv::FileOps().read(buffer, 4, 30, file), 6u);
            wait();
            EXPECT_EQ(std::string(buffer, 6), member.bytes.substr(94));
            EXPECT_EQ(SetDataFilePosition(file, 20, 0), 0);
            EXPECT_EQ(qv::FileOps().read(buffer, 10, 3, file), 30u);
            wait();
            EXPECT_EQ(std::string(buffer, 30), member.bytes.substr(20, 30));
            EXPECT_EQ(GetDataFilePosition(file), 50);
            EXPECT_EQ(qv::FileOps().read(buffer, 0, 3, file), 0u);
            EXPECT_EQ(CloseDataFile(file), 0);
            EXPECT_EQ(CloseDataFile(file), -1);
            EXPECT_EQ(IsDataFileReady(file), -1);
        }
    }
    // The byte and line readers work on members as on disk files.
    const uint32_t file = OpenDataFile("data\\packed", 0);
    EXPECT_EQ(ReadDataFileByte(file), uint8_t(hundred[0]));
    EXPECT_EQ(GetDataFileSize("data\\packed"), 100);
    EXPECT_EQ(LoadWholeDataFile("data\\stored", nullptr, 0), 100);
    CloseDataFile(file);
}

TEST_F(FileArchiveTest, InterleavedAsynchronousReadsOfTwoMembersEachGetTheirBytes) {
    const std::string a = Noise(70000, 5), b = Noise(70000, 6), c = Compressible(90000);
    SaveBytes("data.qva", ArchiveBytes(Folder("", {File("a", a), File("b", b), File("c", c)})));
    const uint32_t fa = OpenDataFile("data\\a", 1), fb = OpenDataFile("data\\b", 1), fc = OpenDataFile("data\\c", 1);
    ASSERT_TRUE(fa && fb && fc);
    std::string ra(a.size(), '\0'), rb(b.size(), '\0'), rc(c.size(), '\0');
    for (size_t at = 0; at < a.size(); at += 10000) {
        ReadDataFile(&ra[at], 10000, fa);
        ReadDataFile(&rb[at], 10000, fb);
    }
    ReadDataFile(rc.data(), rc.size(), fc);
    for (uint32_t f : {fa, fb, fc}) {
        for (int i = 0; i < 100000 && IsDataFileReady(f) == 0; ++i) std::this_thread::sleep_for(std::chrono::microseconds(50));
        EXPECT_EQ(IsDataFileReady(f), 1);
    }
    EXPECT_EQ(ra, a);
    EXPECT_EQ(rb, b);
    EXPECT_EQ(rc, c);
    for (uint32_t f : {fa, fb, fc}) CloseDataFile(f);
}

TEST_F(FileArchiveTest, OlderVersionsWithShorterEntriesRead) {
    for (uint16_t version : {0, 1, 3}) {
        qvarc::WriteOptions options;
        options.version = version;
        SaveBytes("data.qva", ArchiveBytes(Folder("", {File("a.txt", Compressible(3000)), Folder("s", {File("b", "b")})}),
                                           options));
        EXPECT_EQ(Text(ReadWhole("data\\a.txt")), Compressible(3000)) << version;
        EXPECT_EQ(Text(ReadWhole("data\\s\\b")), "b") << version;
        EXPECT_EQ(CloseArchiveFile("data.qva"), 0);
    }
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

TEST_F(FileArchiveTest, TheKeyStringAndTheFallbackKeyOpenArchives) {
    const uint8_t fallback[12] = {0x3D, 0x3D, 0x3D, 0x3D, 0x3D, 0x3D, 0x3D, 0x3D, 0x3D, 0x3D, 0x3D, 0x3D};
    const struct {
        const char* writtenWith;  // key text, or "fallback"
        const char* readWith;
        bool reads;
    } cases[] = {
        {"", nullptr, true},
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abcabcabcabc", true},
        {"abc", nullptr, false},
        {"abc", "abd", false},
        {"", "abc", false},
        {"0123456789AB", "0123456789ABCDEF", true},
        {"fallback", nullptr, true},
        {"fallback", "anything", true},
    };
    for (const auto& c : cases) {
        qvarc::WriteOptions options;
        if (std::strcmp(c.writtenWith, "fallback") == 0) {
            options.rawKey = fallback;
        } else {
            options.keyString = c.writtenWith;
        }
        SaveBytes("data.qva", ArchiveBytes(Folder("", {File("a.txt", Compressible(2000))}), options));
        SetArchiveKeyString(c.readWith);
        // Under the wrong key the file is no archive, and there is no disk file.
        EXPECT_EQ(ReadWhole("data\\a.txt").has_value(), c.reads) << c.writtenWith << " / " << (c.readWith ? c.readWith : "none");
        EXPECT_EQ(CloseArchiveFile("data.qva"), 0);
    }
    EXPECT_EQ(LogText().find("damaged"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Memory mode and the archive table
// ---------------------------------------------------------------------------

TEST_F(FileArchiveTest, ArchivesLoadedToMemoryServeTheirMembersFromThere) {
    for (int async = 0; async <= 1; ++async) {
        SaveGameArchive("data.qva");
        EXPECT_EQ(IsArchiveLoaded("data.qva"), 0);
        ASSERT_EQ(LoadArchiveToMemory("data.qva", async), 0);
        for (int i = 0; i < 20000 && IsArchiveLoaded("data.qva") == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        EXPECT_EQ(IsArchiveLoaded("DATA.QVA"), 1);
        // The file is no longer needed.
        std::remove("data.qva");
        EXPECT_EQ(Text(ReadWhole("data\\packed.txt", async)), Compressible(5000));
        EXPECT_EQ(Text(ReadWhole("data\\noise.bin", async)), Noise(3000));
        EXPECT_EQ(Text(ReadWhole("data/sub/x.y.png")), "xy");
        EXPECT_EQ(CloseArchiveFile("data.qva"), 0);
        EXPECT_EQ(IsArchiveLoaded("data.qva"), 0);
        EXPECT_FALSE(ReadWhole("data\\packed.txt"));
    }
    EXPECT_EQ(LoadArchiveToMemory("missing.qva", 0), -1);
    EXPECT_EQ(LoadArchiveToMemory("", 0), -1);
}

// CloseArchiveFile undoes a load; called once too often it must not take an
// open file's hold on the archive and close the archive under it.
TEST_F(FileArchiveTest, ClosingAnArchiveMoreOftenThanItWasLoadedKeepsItForItsOpenFiles) {
    SaveGameArchive("data.qva");
    ASSERT_EQ(LoadArchiveToMemory("data.qva", 0), 0);
    const uint32_t file = OpenDataFile("data\\noise.bin", 0);
    ASSERT_NE(file, 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(CloseArchiveFile("data.qva"), 0);
    std::string bytes(3000, '\0');
    EXPECT_EQ(ReadDataFile(bytes.data(), bytes.size(), file), 3000u);
    EXPECT_EQ(bytes, Noise(3000));
    EXPECT_EQ(IsArchiveLoaded("data.qva"), 1);
    EXPECT_EQ(CloseDataFile(file), 0);
    EXPECT_EQ(CloseArchiveFile("data.qva"), 0);
    EXPECT_EQ(IsArchiveLoaded("data.qva"), 0);
}

TEST_F(FileArchiveTest, AnOpenStreamArchiveMovesToMemoryUnderItsOpenMembers) {
    SaveGameArchive("data.qva");
    const uint32_t stored = OpenDataFile("data\\noise.bin", 1);
    ASSERT_NE(stored, 0u);
    std::string first(1000, '\0');
    ReadDataFile(first.data(), first.size(), stored);  // still running, perhaps
    ASSERT_EQ(LoadArchiveToMemory("data.qva", 1), 0);
    std::string rest(2000, '\0');
    EXPECT_EQ(ReadDataFile(rest.data(), rest.size(), stored), 2000u);
    while (IsDataFileReady(stored) == 0) std::this_thread::yield();
    EXPECT_EQ(first + rest, Noise(3000));
    EXPECT_EQ(CloseDataFile(stored), 0);
    EXPECT_EQ(IsArchiveLoaded("data.qva"), 1);
    EXPECT_EQ(CloseArchiveFile("data.qva"), 0);
}

TEST_F(FileArchiveTest, ArchivesStayOpenUntilTheirLastReferenceIsDropped) {
    SaveBytes("data.qva", ArchiveBytes(Folder("", {File("a.txt", "first")})));
    EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "first");
    // The archive stays open after its last file closed: a new archive file
    // put in its place is not seen yet.
    SaveBytes("new.qva", ArchiveBytes(Folder("", {File("a.txt", "second, longer")})));
    ASSERT_EQ(std::rename("new.qva", "data.qva"), 0);
    EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "first");
    // An open file and an open find each hold the archive.
    const uint32_t file = OpenDataFile("data\\a.txt", 0);
    FileInfo info;
    const int find = FindFirstDataFile("data\\*", &info);
    ASSERT_NE(find, -1);
    EXPECT_EQ(CloseArchiveFile("data.qva"), 0);
    EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "first");
    EXPECT_EQ(CloseDataFile(file), 0);
    EXPECT_EQ(CloseArchiveFile("data.qva"), 0);
    EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "first");
    EXPECT_EQ(CloseDataFileFind(find), 0);
    // Nothing holds it now: closed, and the next lookup opens the new file.
    EXPECT_EQ(CloseArchiveFile("data.qva"), 0);
    EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "second, longer");
}

TEST_F(FileArchiveTest, ChangingTheExtensionForgetsTheArchiveFoundLast) {
    SaveBytes("data.qva", ArchiveBytes(Folder("", {File("a.txt", "qva")})));
    SaveBytes("data.twa", ArchiveBytes(Folder("", {File("a.txt", "twa")})));
    EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "qva");
    SetArchiveExtension("twa");
    EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "twa");
    SetArchiveExtension(nullptr);
    EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "qva");
}

TEST_F(FileArchiveTest, AMemoryImageStandsInForAnArchiveFile) {
    const Bytes image = ArchiveBytes(Folder("", {File("a.txt", Compressible(4000)), File("b", "b")}));
    ASSERT_EQ(qv::OpenArchiveImage("mem.qva", image.data(), image.size()), 0);
    EXPECT_EQ(qv::OpenArchiveImage("mem.qva", image.data(), image.size()), -1);
    EXPECT_EQ(Text(ReadWhole("mem\\a.txt")), Compressible(4000));
    EXPECT_EQ(IsArchiveLoaded("mem.qva"), 1);
    EXPECT_EQ(CloseArchiveFile("mem.qva"), 0);
    EXPECT_FALSE(ReadWhole("mem\\a.txt"));
    EXPECT_EQ(qv::OpenArchiveImage("bad.qva", image.data(), 30), -1);
}

// ---------------------------------------------------------------------------
// Finding files inside archives
// ---------------------------------------------------------------------------

TEST_F(FileArchiveTest, FindsOfferTheFoldersEntriesThatMatch) {
    SaveBytes("data.qva", ArchiveBytes(Folder("", {
                                                      File("Title.png", "t"),
                                                      File("x.y.png", "xy"),
                                                      File("背景0.PNG", "123456"),
                                                      File("notes.txt", "n"),
                                                      Folder("sub", {File("a.bmp", "a"), Folder("deep", {})}),
                                                  })));
    auto found = [](const char* pattern) {
        std::vector<std::string> names;
        FileInfo info;
        const int find = FindFirstDataFile(pattern, &info);
        if (find == -1) return names;
        do {
            names.push_back(info.name + std::string(info.directory ? "/" : ""));
        } while (FindNextDataFile(find, &info) == 0);
        EXPECT_EQ(CloseDataFileFind(find), 0);
        EXPECT_EQ(CloseDataFileFind(find), -1);
        return names;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(found("data\\*"), (Names{"./", "Title.png", "x.y.png", "背景0.PNG", "notes.txt", "sub/"}));
    EXPECT_EQ(found("data\\*.png"), (Names{"Title.png", "x.y.png", "背景0.PNG"}));
    EXPECT_EQ(found("DATA/*.P?G"), (Names{"Title.png", "x.y.png", "背景0.PNG"}));
    EXPECT_EQ(found("data\\背*"), (Names{"背景0.PNG"}));
    EXPECT_EQ(found("data\\t*"), (Names{"Title.png"}));
    EXPECT_EQ(found("data\\sub\\*"), (Names{"./", "../", "a.bmp", "deep/"}));
    EXPECT_EQ(found("data\\sub\\deep\\*"), (Names{"./", "../"}));
    EXPECT_EQ(found("data\\*.none"), Names{});
    EXPECT_EQ(found("data\\nosuch\\*"), Names{});
    EXPECT_EQ(found("data\\notes.txt\\*"), Names{});

    FileInfo info;
    const int find = FindFirstDataFile("data\\背景0.PNG", &info);
    ASSERT_NE(find, -1);
    EXPECT_STREQ(info.name, "背景0.PNG");
    EXPECT_EQ(info.directory, 0);
    EXPECT_EQ(info.sizeLow, 6u);
    EXPECT_EQ(info.sizeHigh, 0u);
    // 2000-01-01 00:00:00 UTC in local time.
    time_t t = 946684800;
    tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(info.written.year, local.tm_year + 1900);
    EXPECT_EQ(info.written.day, local.tm_mday);
    EXPECT_EQ(info.written.hour, local.tm_hour);
    EXPECT_EQ(info.created.minute, local.tm_min);
    CloseDataFileFind(find);

    // File lists run over the same operations.
    const int list = CreateFileList("data\\sub\\*");
    ASSERT_NE(list, -1);
    EXPECT_EQ(GetFileListCount(list), 4);
    DeleteFileList(list);
    // Outside an archive the disk is searched.
    WriteBytes("disk.txt", "d");
    EXPECT_EQ(found("disk.*"), (Names{"disk.txt"}));
}

// ---------------------------------------------------------------------------
// Damage
// ---------------------------------------------------------------------------

// An archive under the all-zero key: its bytes are plain, so a test can
// break a chosen field.
Bytes PlainArchive(const qvarc::Node& root) {
    static const uint8_t zero[12] = {};
    qvarc::WriteOptions options;
    options.rawKey = zero;
    Bytes image = ArchiveBytes(root, options);
    return image;
}

// Scrambles a plain image under the default key, as qvarc would have.
Bytes UnderDefaultKey(Bytes image) {
    uint8_t key[12];
    qva::MakeKey(nullptr, key);
    qva::Scramble(image.data(), image.size(), 0, key);
    return image;
}

TEST_F(FileArchiveTest, ADamagedArchiveIsNoArchiveAndTheDiskIsRead) {
    MakeFolder("data");
    WriteBytes("data/a.txt", "disk");
    const Bytes plain = PlainArchive(Folder("", {File("a.txt", Compressible(3000))}));
    qva::Header header;
    ASSERT_TRUE(qva::ParseHeader(plain.data(), header));
    const size_t memberOffset = header.tableOffset + header.fileTableOffset + 44 + 32;
    const struct {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"table block past the end", 4, 0x7FFFFFF0},
        {"table offset past the end", 12, 0xFFFFFFF0u},
        {"file table outside the block", 16, 0xFFFF},
        {"member outside the file", memberOffset, 0x7FFFFFF0},
    };
    for (const auto& c : cases) {
        Bytes broken = plain;
        qva::Store32(broken.data() + c.at, c.value);
        SaveBytes("data.qva", UnderDefaultKey(broken));
        const size_t logged = LogText().size();
        EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "disk") << c.what;
        EXPECT_NE(LogText().find("damaged archive", logged), std::string::npos) << c.what;
        // The next case rewrites the file at its size, perhaps within the
        // same tick of the file clock: letting go of the archive makes sure
        // it is looked at again.
        EXPECT_EQ(CloseArchiveFile("data.qva"), 0);
    }
    // A newer version is no archive for this reader; nothing is damaged.
    Bytes newer = plain;
    qva::Store16(newer.data() + 2, 4);
    SaveBytes("data.qva", UnderDefaultKey(newer));
    const size_t logged = LogText().size();
    EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "disk");
    EXPECT_EQ(LogText().find("damaged", logged), std::string::npos);
    // Cut short, or nothing at all.
    const Bytes whole = UnderDefaultKey(plain);
    for (size_t size : {size_t(0), size_t(10), size_t(24), plain.size() / 2, plain.size() - 1}) {
        SaveBytes("data.qva", Bytes(whole.begin(), whole.begin() + size));
        EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "disk") << size;
        EXPECT_EQ(CloseArchiveFile("data.qva"), 0);
    }
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A scene that loads its picture every frame opens a file beside a damaged
// archive 60 times a second: the archive is tried, and logged, once.
TEST_F(FileArchiveTest, ARefusedArchiveIsTriedAgainOnlyWhenItsFileChanges) {
    MakeFolder("data");
    WriteBytes("data/a.txt", "disk");
    const Bytes good = PlainArchive(Folder("", {File("a.txt", "archived")}));
    Bytes damaged = good;
    qva::Store32(damaged.data() + 4, 0x7FFFFFF0);  // the table block runs past the end
    const struct {
        const char* what;
        Bytes replacement;
        std::string member;
        bool later;  // the replacement is the same size: only its time tells it apart
    } cases[] = {
        {"a good archive of another size", PlainArchive(Folder("", {File("a.txt", "archived, longer")})),
         "archived, longer", false},
        {"a good archive of the same size", good, "archived", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SaveBytes("data.qva", UnderDefaultKey(damaged));
        const size_t before = Occurrences(LogText(), "damaged archive");
        for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "disk");
        EXPECT_EQ(Occurrences(LogText(), "damaged archive"), before + 1);

        const auto refusedAt = std::filesystem::last_write_time("data.qva");
        SaveBytes("data.qva", UnderDefaultKey(c.replacement));
        ASSERT_EQ(std::filesystem::file_size("data.qva") == damaged.size(), c.later);
        if (c.later) std::filesystem::last_write_time("data.qva", refusedAt + std::chrono::seconds(10));
        EXPECT_EQ(Text(ReadWhole("data\\a.txt")), c.member);
        EXPECT_EQ(Occurrences(LogText(), "damaged archive"), before + 1);
        // The good archive stays open: let it go, so the next case's damaged file is looked at.
        EXPECT_EQ(CloseArchiveFile("data.qva"), 0);
    }
}

TEST_F(FileArchiveTest, ARefusedArchiveIsTriedAgainAfterASettingsChangeOrWhenTheProgramClosesIt) {
    MakeFolder("data");
    WriteBytes("data/a.txt", "disk");
    Bytes damaged = PlainArchive(Folder("", {File("a.txt", "archived")}));
    qva::Store32(damaged.data() + 4, 0x7FFFFFF0);
    SaveBytes("data.qva", UnderDefaultKey(damaged));
    const struct {
        const char* what;
        void (*change)();
    } changes[] = {
        {"key string", [] {
             SetArchiveKeyString("other");
             SetArchiveKeyString(nullptr);
         }},
        {"extension", [] {
             SetArchiveExtension("twa");
             SetArchiveExtension(nullptr);
         }},
        {"archive use", [] {
             SetArchiveUse(0);
             SetArchiveUse(1);
         }},
        {"limits", [] { qv::GetArchiveLimits().maxRatio = 100; }},
        // Not a setting: the program lets go of the archive, so the next
        // lookup starts afresh, even when the file was rewritten faster
        // than its time stamp moves.
        {"archive closed", [] { CloseArchiveFile("data.qva"); }},
    };
    EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "disk");
    size_t refusals = Occurrences(LogText(), "damaged archive");
    EXPECT_EQ(refusals, 1u);
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "disk");
        EXPECT_EQ(Occurrences(LogText(), "damaged archive"), refusals);
        c.change();
        EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "disk");
        EXPECT_EQ(Occurrences(LogText(), "damaged archive"), ++refusals);
    }
}

// A missing archive is remembered only as long as nothing has happened that
// could bring it: an archive file that appears beside its folder, a folder on
// the path replaced by another that has one, or an archive opened from memory
// or loaded for the folder is used at the next open. Folders are watched where
// the system allows, and then a plain folder is answered from memory; else
// each is checked by its time stamps, trusted only once they have settled, so
// both a fresh and a settled folder are tried.
TEST_F(FileArchiveTest, AnArchiveThatAppearsLaterIsUsedAtTheNextOpen) {
    const Bytes archive = ArchiveBytes(Folder("", {File("a.txt", "archived")}));
    const struct {
        const char* what;
        void (*bringArchive)(const std::string& top, const Bytes& archive);
    } cases[] = {
        {"archive file added",
         [](const std::string& top, const Bytes& archive) { SaveBytes((top + "/data.qva").c_str(), archive); }},
        {"folder on the path replaced",
         [](const std::string& top, const Bytes& archive) {
             std::filesystem::rename(top, top + "_old");
             MakeFolder(top.c_str());
             SaveBytes((top + "/data.qva").c_str(), archive);
         }},
        {"archive opened from memory",
         [](const std::string& top, const Bytes& archive) {
             EXPECT_EQ(qv::OpenArchiveImage((top + "/data.qva").c_str(), archive.data(), archive.size()), 0);
         }},
        {"archive file added and loaded",
         [](const std::string& top, const Bytes& archive) {
             SaveBytes((top + "/data.qva").c_str(), archive);
             EXPECT_EQ(LoadArchiveToMemory((top + "/data.qva").c_str(), 0), 0);
         }},
    };
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    const bool canWatch = qv::WatchFolder(here);
    if (!canWatch) std::cout << "No folder watches here: only the time stamps are tried.\n";
    for (const bool watching : {true, false}) {
        if (watching && !canWatch) continue;
        qv::SetFolderWatchingForTests(watching);
        for (const int settleMs : watching ? std::vector<int>{0} : std::vector<int>{0, 120}) {
            for (size_t i = 0; i < std::size(cases); ++i) {
                SCOPED_TRACE(std::string(cases[i].what) + (watching ? ", watched" : ", stamped") + ", settled " +
                             std::to_string(settleMs) + " ms");
                const std::string top =
                    "top" + std::to_string(watching) + "_" + std::to_string(settleMs) + "_" + std::to_string(i);
                MakeFolder(top.c_str());
                MakeFolder((top + "/data").c_str());
                WriteBytes(top + "/data/a.txt", "disk");
                std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
                const std::string name = top + "\\data\\a.txt";
                EXPECT_EQ(Text(ReadWhole(name.c_str())), "disk");
                EXPECT_EQ(Text(ReadWhole(name.c_str())), "disk");
                std::string folder;
                ASSERT_TRUE(qv::AbsoluteEnginePath((top + "\\data").c_str(), folder));
                EXPECT_EQ(qv::KnownPlainFolder(folder), watching);
                cases[i].bringArchive(top, archive);
                EXPECT_EQ(Text(ReadWhole(name.c_str())), "archived");
                CloseArchiveFile((top + "/data.qva").c_str());
            }
        }
    }
}

// What a link leads to can change without any folder on the path changing:
// a folder reached through a link to a link that is switched to another
// release, and an archive that is a link to a file yet to come, are both
// seen at the next open.
TEST_F(FileArchiveTest, ArchivesBehindLinksAreSeenWhenTheLinksChange) {
    namespace fs = std::filesystem;
    const Bytes archive = ArchiveBytes(Folder("", {File("a.txt", "archived")}));
    for (const bool watching : {true, false}) {
        SCOPED_TRACE(watching ? "watched" : "stamped");
        qv::SetFolderWatchingForTests(watching);
        const std::string root = watching ? "w" : "s";
        // root/game/assets -> root/rel/current -> v1 (a plain folder), later v2 (with the archive).
        fs::create_directories(root + "/rel/v1/data");
        WriteBytes(root + "/rel/v1/data/a.txt", "disk");
        fs::create_directories(root + "/rel/v2");
        SaveBytes(root + "/rel/v2/data.qva", archive);
        fs::create_directory_symlink("v1", root + "/rel/current");
        fs::create_directories(root + "/game");
        fs::create_directory_symlink("../rel/current", root + "/game/assets");
        // root/packed/data.qva -> root/store/x.qva, not there yet.
        fs::create_directories(root + "/packed/data");
        WriteBytes(root + "/packed/data/a.txt", "disk");
        fs::create_directories(root + "/store");
        fs::create_symlink("../store/x.qva", root + "/packed/data.qva");
        std::this_thread::sleep_for(std::chrono::milliseconds(120));  // stamps settle

        const std::string released = root + "\\game\\assets\\data\\a.txt";
        const std::string linked = root + "\\packed\\data\\a.txt";
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(Text(ReadWhole(released.c_str())), "disk");
            EXPECT_EQ(Text(ReadWhole(linked.c_str())), "disk");
        }
        fs::remove(root + "/rel/current");
        fs::create_directory_symlink("v2", root + "/rel/current");
        SaveBytes(root + "/store/x.qva", archive);
        EXPECT_EQ(Text(ReadWhole(released.c_str())), "archived");
        EXPECT_EQ(Text(ReadWhole(linked.c_str())), "archived");
    }
}

// Relative names are looked up under the folder that is current at the
// open, however it was changed.
TEST_F(FileArchiveTest, RelativeNamesAreLookedUpUnderTheCurrentFolder) {
    MakeFolder("plain");
    MakeFolder("plain/data");
    WriteBytes("plain/data/a.txt", "disk");
    MakeFolder("packed");
    SaveBytes("packed/data.qva", ArchiveBytes(Folder("", {File("a.txt", "archived")})));
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(SetCurrentDataDirectory("plain"), 0);
        EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "disk") << round;
        ASSERT_EQ(chdir("../packed"), 0);
        EXPECT_EQ(Text(ReadWhole("data\\a.txt")), "archived") << round;
        EXPECT_EQ(Text(ReadWhole("..\\plain\\data\\a.txt")), "disk") << round;
        ASSERT_EQ(SetCurrentDataDirectory(".."), 0);
    }
}

TEST_F(FileArchiveTest, ADamagedMemberFailsItsOpenOrItsRead) {
    const Bytes plain = PlainArchive(Folder("", {File("a.txt", Compressible(3000)), File("ok.txt", "fine")}));
    qva::Header header;
    ASSERT_TRUE(qva::ParseHeader(plain.data(), header));
    const size_t entry = header.tableOffset + header.fileTableOffset + 44;  // a.txt
    const size_t data = header.dataOffset + qva::Load32(plain.data() + entry + 32);
    const uint32_t packedSize = qva::Load32(plain.data() + entry + 40);
    ASSERT_NE(packedSize, qva::kStored);

    const struct {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"blob claims another raw size", data, 2999},
        {"blob claims another packed size", data + 4, packedSize - 1},
        // The first token: no output yet, so any copy reaches before the start.
        {"tokens broken", data + 9, 0},
    };
    for (const auto& c : cases) {
        for (int async = 0; async <= 1; ++async) {
            SCOPED_TRACE(std::string(c.what) + (async ? " async" : ""));
            Bytes broken = plain;
            if (c.at == data + 9) {
                broken[data + 9] = broken[data + 8];  // escape
                broken[data + 10] = 0x10 < broken[data + 8] ? 0x10 : 0x11;
            } else {
                qva::Store32(broken.data() + c.at, c.value);
            }
            SaveBytes("data.qva", UnderDefaultKey(broken));
            const uint32_t file = OpenDataFile("data\\a.txt", async);
            if (!async) {
                EXPECT_EQ(file, 0u);
            } else {
                ASSERT_NE(file, 0u);
                char buffer[100];
                while (IsDataFileReady(file) == 0) std::this_thread::yield();
                EXPECT_EQ(ReadDataFile(buffer, sizeof buffer, file), 0u);
                EXPECT_EQ(IsDataFileAtEnd(file), -1);
                EXPECT_EQ(CloseDataFile(file), 0);
            }
            EXPECT_NE(LogText().find("damaged member"), std::string::npos);
            // The archive and its other members are fine.
            EXPECT_EQ(Text(ReadWhole("data\\ok.txt")), "fine");
            EXPECT_EQ(CloseArchiveFile("data.qva"), 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Engine start and end
// ---------------------------------------------------------------------------

class ArchiveEngineTest : public qvtest::HeadlessEngineTest {};

TEST_F(ArchiveEngineTest, EngineStartClearsTheSettingsAndEngineEndClosesEveryArchive) {
    SaveBytes("data.twa", ArchiveBytes(Folder("", {File("a.txt", Compressible(2000))}), [] {
        qvarc::WriteOptions o;
        o.keyString = "key";
        return o;
    }()));
    SetArchiveExtension("twa");
    SetArchiveKeyString("key");
    const int blocks = GetAllocationCount();
    ASSERT_EQ(InitEngine(), 0);
    // Cleared by the start: the default extension finds nothing.
    EXPECT_FALSE(ReadWhole("data\\a.txt"));
    SetArchiveExtension("twa");
    EXPECT_FALSE(ReadWhole("data\\a.txt"));
    SetArchiveKeyString("key");
    EXPECT_EQ(Text(ReadWhole("data\\a.txt")), Compressible(2000));
    // Left open by the program: a member, a find, an archive in memory.
    EXPECT_NE(OpenDataFile("data\\a.txt", 0), 0u);
    EXPECT_NE(FindFirstDataFile("data\\*", nullptr), -1);
    EXPECT_EQ(LoadArchiveToMemory("data.twa", 0), 0);
    ASSERT_EQ(EndEngine(), 0);
    EXPECT_EQ(GetAllocationCount(), blocks);
    EXPECT_NE(Log().find("Alloc num:0\r\n"), std::string::npos);
}

}  // namespace
