// qvarc on trees each test makes: pack, list, check and unpack give back the
// same bytes; packing is deterministic; bad names, bad archives and bad
// command lines are refused with a one-line reason and a non-zero status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Turns u8 literals into ordinary byte strings, so that UTF-8 names can be used as paths and found
// in qvarc's output.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

void Write(const std::string& path, const std::string& bytes) {
    // A bare file name has an empty parent path, so "." is created in its place.
    fs::create_directories(fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fixed-seed linear congruential generator gives the same poorly compressing bytes on every
// call. This lets two trees built separately hold identical files.
std::string Noise(size_t size) {
    std::string s(size, '\0');
    uint32_t x = 12345;
    for (auto& c : s) {
        x = x * 1103515245 + 12345;
        c = char(x >> 23);
    }
    return s;
}

// Every file under root by its path relative to root, with its bytes;
// folders with a trailing slash.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> tree;
    // Folders are keyed with a trailing slash and empty contents, so empty folders take part in
    // the comparison. The map is ordered, so equality does not depend on the order in which the
    // directory is walked.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        tree[relative + (entry.is_directory() ? "/" : "")] =
            entry.is_directory() ? "" : qvtest::ReadFile(entry.path().string());
    }
    return tree;
}

struct Outcome {
    int status;
    std::string out, err;
};

Outcome Qvarc(const std::string& arguments) {
    // Output goes to out.txt and err.txt in the test's temporary directory. The arguments pass
    // through the shell unquoted, so it splits them on spaces.
    const std::string command = std::string(QVARC_PATH) + " " + arguments + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    // std::system returns a wait status; a run that did not exit normally reports -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, qvtest::ReadFile("out.txt"), qvtest::ReadFile("err.txt")};
}

// One line on stderr that starts with "qvarc: ".
void ExpectOneLineReason(const Outcome& run, const std::string& mention) {
    // rfind at position 0 is a prefix test, and exactly one newline means exactly one line.
    EXPECT_EQ(run.err.rfind("qvarc: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(mention), std::string::npos) << run.err;
}

// Each test gets its own TempDir, so every relative path here lands in a fresh folder that is
// removed afterwards.
class QvarcTest : public ::testing::Test {
protected:
    // Six files in three folders (sub, sub/深い and emptyfolder), which is what the pack and check
    // output is expected to report.
    void MakeSource(const std::string& root) {
        Write(root + "/" + Utf8(u8"背景0.PNG"), Noise(3000));
        Write(root + "/" + Utf8(u8"ソ.png"), std::string(5000, 'x'));
        Write(root + "/abc", "three");
        Write(root + "/sub/abcd", "four");
        Write(root + "/" + Utf8(u8"sub/深い/empty.bin"), "");
        Write(root + "/" + Utf8(u8"sub/深い/text.txt"), Noise(100) + std::string(20000, 'q'));
        fs::create_directories(root + "/emptyfolder");
    }
    qvtest::TempDir dir_;
};

TEST_F(QvarcTest, PackListCheckUnpackGiveBackTheSameTree) {
    MakeSource("src");
    const struct {
        const char* options;
        const char* readKey;
    } cases[] = {{"", ""}, {"--key Vorlindo", "--key Vorlindo"}, {"--store", ""}, {"--store --key abc", "--key abc"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        Outcome run = Qvarc(std::string("pack src a.qva ") + c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("6 files"), std::string::npos) << run.out;

        run = Qvarc(std::string("list a.qva ") + c.readKey);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const char8_t* path : {u8"背景0.PNG", u8"ソ.png", u8"sub/深い/empty.bin", u8"emptyfolder/"}) {
            EXPECT_NE(run.out.find(Utf8(path) + "\n"), std::string::npos) << run.out;
        }
        // The noise is stored; the run of x packs unless everything is stored.
        EXPECT_NE(run.out.find("stored  " + Utf8(u8"背景0.PNG")), std::string::npos) << run.out;
        // The 5000 repeated x's compress, so the file is listed as stored exactly when --store was
        // given.
        EXPECT_EQ(run.out.find("stored  " + Utf8(u8"ソ.png")) != std::string::npos,
                  std::string(c.options).find("--store") != std::string::npos)
            << run.out;

        run = Qvarc(std::string("check a.qva ") + c.readKey);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("ok, 6 files in 3 folders"), std::string::npos) << run.out;

        run = Qvarc(std::string("unpack a.qva out ") + c.readKey);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Tree("out"), Tree("src"));
        // Removed so that the next case unpacks into a folder that does not exist yet.
        fs::remove_all("out");
        // An archive packed with a key is not recognised when read without that key.
        if (*c.readKey) {
            run = Qvarc("list a.qva");
            EXPECT_EQ(run.status, 1);
            ExpectOneLineReason(run, "not a QVA archive");
        }
    }
}

TEST_F(QvarcTest, PackingTheSameFilesGivesTheSameBytes) {
    // The same files made in another order, at other times.
    MakeSource("one");
    Write("two/sub/abcd", "four");
    Write("two/abc", "three");
    Write("two/" + Utf8(u8"sub/深い/text.txt"), Noise(100) + std::string(20000, 'q'));
    Write("two/" + Utf8(u8"sub/深い/empty.bin"), "");
    Write("two/" + Utf8(u8"ソ.png"), std::string(5000, 'x'));
    Write("two/" + Utf8(u8"背景0.PNG"), Noise(3000));
    fs::create_directories("two/emptyfolder");
    // Only this file's time is moved back 50 hours.
    fs::last_write_time("two/abc", fs::file_time_type::clock::now() - std::chrono::hours(50));
    ASSERT_EQ(Qvarc("pack one one.qva --fixed-time").status, 0);
    ASSERT_EQ(Qvarc("pack two two.qva --fixed-time").status, 0);
    // With --fixed-time, neither creation order nor file times change the archive's bytes.
    EXPECT_EQ(qvtest::ReadFile("one.qva"), qvtest::ReadFile("two.qva"));
    // Without --fixed-time the times are the files' own.
    ASSERT_EQ(Qvarc("pack two three.qva").status, 0);
    EXPECT_NE(qvtest::ReadFile("two.qva"), qvtest::ReadFile("three.qva"));
    // Unpacking gives the files their times back.
    ASSERT_EQ(Qvarc("unpack three.qva out").status, 0);
    // Archives keep times in steps of 100 ns.
    const auto apart = fs::last_write_time("out/abc") - fs::last_write_time("two/abc");
    // The unpacked file's time must lie within 100 ns of the source file's time.
    EXPECT_LT(std::chrono::abs(std::chrono::duration_cast<std::chrono::nanoseconds>(apart)).count(), 100);
}

TEST_F(QvarcTest, RefusesWhatCannotBePackedNamingTheFile) {
    const struct {
        const char* what;
        std::vector<std::string> files;
        std::string mention;
    } cases[] = {
        {"a name code page 932 cannot hold", {Utf8(u8"in/ok.txt"), Utf8(u8"in/\U0001F600.png")}, Utf8(u8"\U0001F600.png")},
        {"a backslash in a name", {"in/a\\b.txt"}, "a\\b.txt"},
        {"names that differ only in case", {"in/sub/a.txt", "in/sub/A.TXT"}, "differ only in case"},
    };
    for (const auto& c : cases) {
        fs::remove_all("in");
        for (const std::string& f : c.files) Write(f, "x");
        const Outcome run = Qvarc("pack in a.qva");
        EXPECT_EQ(run.status, 1) << c.what;
        ExpectOneLineReason(run, c.mention);
        // A refused pack leaves no partial archive behind.
        EXPECT_FALSE(fs::exists("a.qva")) << c.what;
    }
    fs::remove_all("in");
    Write("in/target", "t");
    // The symbolic link is refused, and the reason names it by its path.
    fs::create_symlink("target", "in/link");
    Outcome run = Qvarc("pack in a.qva");
    EXPECT_EQ(run.status, 1);
    ExpectOneLineReason(run, "in/link");
    run = Qvarc("pack missing a.qva");
    EXPECT_EQ(run.status, 1);
    ExpectOneLineReason(run, "missing");
    run = Qvarc("pack in a.qva --key 0123456789abc");
    EXPECT_EQ(run.status, 1);
    ExpectOneLineReason(run, "key");
}

// Archives qvarc would never write, made with the writer directly.
void SaveArchive(const std::string& path, const qvarc::Node& root) {
    std::vector<uint8_t> image;
    std::string error;
    // ASSERT in a void helper returns only from this helper, so the calling test goes on running.
    ASSERT_TRUE(qvarc::WriteArchive(root, {}, image, error)) << error;
    Write(path, std::string(image.begin(), image.end()));
}

qvarc::Node File(const std::string& name, const std::string& text) {
    qvarc::Node n;
    n.name = name;
    n.data.assign(text.begin(), text.end());
    return n;
}

qvarc::Node Folder(const std::string& name, std::vector<qvarc::Node> children) {
    qvarc::Node n;
    n.name = name;
    n.folder = true;
    n.children = std::move(children);
    return n;
}

TEST_F(QvarcTest, UnpackingNeverWritesOutsideTheFolder) {
    const struct {
        const char* what;
        qvarc::Node root;
    } cases[] = {
        {"a folder named ..", Folder("", {Folder("..", {File("escape.txt", "x")})})},
        {"a file named ..", Folder("", {File("..", "x")})},
        {"a folder named .", Folder("", {Folder(".", {File("escape.txt", "x")})})},
        {"a slash in a name", Folder("", {File("../escape.txt", "x")})},
        {"a backslash in a name", Folder("", {File("..\\escape.txt", "x")})},
        {"an empty name", Folder("", {File("", "x")})},
        {"an absolute name", Folder("", {File("/tmp/escape.txt", "x")})},
    };
    fs::create_directories("place");
    for (const auto& c : cases) {
        SaveArchive("bad.qva", c.root);
        // check accepts these archives because only the names are unsafe; unpack must be the step
        // that refuses them.
        EXPECT_EQ(Qvarc("check bad.qva").status, 0) << c.what << ": the tables themselves are sound";
        const Outcome run = Qvarc("unpack bad.qva place/out");
        EXPECT_EQ(run.status, 1) << c.what;
        ExpectOneLineReason(run, "refusing the entry");
        EXPECT_FALSE(fs::exists("escape.txt")) << c.what;
        EXPECT_FALSE(fs::exists("place/escape.txt")) << c.what;
        // place/out must hold nothing after the refusal.
        EXPECT_TRUE(fs::is_empty("place/out")) << c.what;
        fs::remove_all("place/out");
    }
    // A name that is no code page 932 text.
    SaveArchive("bad.qva", Folder("", {File("\x81\x20", "x")}));
    Outcome run = Qvarc("unpack bad.qva out");
    EXPECT_EQ(run.status, 1);
    ExpectOneLineReason(run, "cannot convert");
    // An existing file is never written over, nor a link followed.
    fs::remove_all("out");
    SaveArchive("ok.qva", Folder("", {File("a.txt", "archived")}));
    Write("outside.txt", "mine");
    fs::create_directories("out");
    // out/a.txt already exists as a link to outside.txt. Unpacking must fail, naming a.txt, and
    // leave the link's target unchanged.
    fs::create_symlink("../outside.txt", "out/a.txt");
    run = Qvarc("unpack ok.qva out");
    EXPECT_EQ(run.status, 1);
    ExpectOneLineReason(run, "a.txt");
    EXPECT_EQ(qvtest::ReadFile("outside.txt"), "mine");
}

TEST_F(QvarcTest, DamagedArchivesFailTheirCheck) {
    MakeSource("src");
    ASSERT_EQ(Qvarc("pack src a.qva").status, 0);
    const std::string good = qvtest::ReadFile("a.qva");
    // The last bytes belong to the last member's data.
    std::string damaged = good;
    // XOR with 0x5A changes the last 200 bytes, which belong to member data. check must then
    // report a damaged member, while list still works because the tables are untouched. This
    // relies on the archive being longer than 200 bytes.
    for (size_t i = damaged.size() - 200; i < damaged.size(); ++i) damaged[i] = char(damaged[i] ^ 0x5A);
    Write("damaged.qva", damaged);
    // Half the archive is cut off, and both check and list must call it damaged.
    Write("short.qva", good.substr(0, good.size() / 2));
    Write("tiny.qva", "QV");
    const struct {
        const char* file;
        const char* mention;
    } cases[] = {{"damaged.qva", "damaged member"}, {"short.qva", "damaged"}, {"tiny.qva", "not a QVA archive"}};
    for (const auto& c : cases) {
        for (const char* command : {"check", "list"}) {
            if (std::string(command) == "list" && std::string(c.file) == "damaged.qva") continue;  // tables intact
            const Outcome run = Qvarc(std::string(command) + " " + c.file);
            EXPECT_EQ(run.status, 1) << command << " " << c.file;
            ExpectOneLineReason(run, c.mention);
        }
    }
    // A folder whose name looks like an archive must be refused as not being an archive file.
    fs::create_directories("folder.qva");
    const Outcome run = Qvarc("check folder.qva");
    EXPECT_EQ(run.status, 1);
    ExpectOneLineReason(run, "not an archive file");
}

TEST_F(QvarcTest, CommandLinesAreCheckedAndHelpIsThere) {
    // --help exits with 0 and prints usage on stdout.
    Outcome run = Qvarc("--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: qvarc pack", 0), 0u);
    const char* wrong[] = {"", "frobnicate a", "pack onlyone", "list", "list a b", "pack a b --bogus", "list a.qva --store",
                           "pack a b --key"};
    for (const char* arguments : wrong) {
        run = Qvarc(arguments);
        // Command-line errors exit with 2, unlike the 1 used for refused or damaged input, and the
        // reason points to --help.
        EXPECT_EQ(run.status, 2) << arguments;
        ExpectOneLineReason(run, "--help");
    }
}

TEST_F(QvarcTest, LargeFoldersShowProgress) {
    for (int i = 0; i < 250; ++i) Write("big/f" + std::to_string(i), std::to_string(i));
    const Outcome run = Qvarc("pack big big.qva");
    ASSERT_EQ(run.status, 0) << run.err;
    // The progress line goes to stderr, so stdout stays free for the summary.
    EXPECT_NE(run.err.find("packed 250 of 250 files"), std::string::npos) << run.err;
    // Small folders stay quiet.
    MakeSource("small");
    // Packing the six-file tree writes nothing at all to stderr.
    EXPECT_EQ(Qvarc("pack small small.qva").err, "");
}

}  // namespace
