// Archives side by side with their peers. Reading every file of a mixed set
// (text and picture-like data that pack, noise that is stored): members of an
// archive read through its read thread, the same archive held in memory, and
// the same files from a folder, through the archive-aware operations (which
// first look for archives on the path) and the plain ones. Decompression of
// the packed files side by side with zlib's inflate of the same files, and
// compression side by side with deflate at level 6. The counters give the
// packed size of the whole set as a share of its size, for QVA and for
// gzip -6 (deflate level 6 with gzip framing, file by file, as gzip does).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "QvLib.h"
#include "archive_writer.h"
#include "file/archive_format.h"
#include "file/file_access.h"

namespace {

namespace qva = qv::qva;
using Bytes = std::vector<uint8_t>;

// A 16-bit picture with flat areas and gradients, as the game's are.
Bytes Picture(size_t width, size_t height, unsigned seed) {
    Bytes b(width * height * 2);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            // Each pixel's band runs from 0 to 4 and changes every 40 columns and every 30 rows.
            // Band 0 gets a gradient and the other bands get a flat value that steps every 8 rows.
            // For example, seed 0 gives band 0 and v = 0 at (0, 0), and band 1 and v = 0x1234 at
            // (40, 0).
            const unsigned band = unsigned((x / 40 + y / 30 + seed) % 5);
            const uint16_t v = uint16_t(band == 0 ? (x * 3 + y) & 0xFFFF : band * 0x1234 + (y / 8));
            // The two bytes of each pixel are stored low byte first.
            b[2 * (y * width + x)] = uint8_t(v);
            b[2 * (y * width + x) + 1] = uint8_t(v >> 8);
        }
    }
    return b;
}

Bytes Text(size_t size, unsigned seed) {
    const char* words[] = {"the ", "hero ", "walks ", "into ", "a ", "dark ", "cave ", "and ", "finds ", "gold. "};
    Bytes b;
    unsigned x = seed;
    while (b.size() < size) {
        // A linear congruential step; bits 16 and up choose one of the ten words.
        x = x * 1103515245 + 12345;
        for (const char* w = words[(x >> 16) % 10]; *w; ++w) b.push_back(uint8_t(*w));
    }
    // The last word usually overshoots, so the text is cut to exactly size bytes.
    b.resize(size);
    return b;
}

Bytes Noise(size_t size, unsigned seed) {
    Bytes b(size);
    // Xorshift stays at zero forever if it starts there; with the +1, seed 0 starts at 1.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the top byte of each state is kept.
        c = uint8_t(x >> 24);
    }
    return b;
}

// The set, written once as a folder and as an archive of the same files.
class BenchSet {
public:
    BenchSet() {
        std::string pattern = "/tmp/qvbench-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        std::filesystem::create_directories(root_ + "/disk/data");
        std::filesystem::create_directories(root_ + "/arc");
        std::filesystem::create_directories(root_ + "/stored");
        qvarc::Node tree;
        tree.folder = true;
        // There are 32 files. Every i with i % 4 == 3 is noise (.bin), the other odd ones are text
        // and the even ones are pictures. For example, file0 is a 76800-byte picture, file1 is
        // 36864 bytes of text and file3 is 90112 bytes of noise.
        for (unsigned i = 0; i < 32; ++i) {
            qvarc::Node file;
            file.name = "file" + std::to_string(i) + (i % 4 == 3 ? ".bin" : i % 2 ? ".txt" : ".pic");
            file.data = i % 4 == 3 ? Noise(65536 + 8192 * i, i) : i % 2 ? Text(32768 + 4096 * i, i)
                                                                       : Picture(320, 120 + 8 * i, i);
            // The text and picture files are joined in index order into the single input of the
            // codec benchmarks; the noise files are left out.
            if (i % 4 != 3) packable_.insert(packable_.end(), file.data.begin(), file.data.end());
            total_ += file.data.size();
            // Only the disk folder gets a data subfolder; under arc and stored there is just
            // data.qva.
            Save(root_ + "/disk/data/" + file.name, file.data);
            names_.push_back(file.name);
            files_.push_back(file.data);
            tree.children.push_back(std::move(file));
        }
        Bytes image;
        std::string error;
        // The default options give the packed archive, and only its size is kept for qva_percent.
        if (!qvarc::WriteArchive(tree, {}, image, error)) std::abort();
        Save(root_ + "/arc/data.qva", image);
        archiveSize_ = image.size();
        qvarc::WriteOptions stored;
        // The same tree is written unpacked, for BM_ReadStoredArchiveMembers.
        stored.store = true;
        if (!qvarc::WriteArchive(tree, stored, image, error)) std::abort();
        Save(root_ + "/stored/data.qva", image);
    }
    // The whole temporary tree goes when the static set is destroyed at program exit.
    ~BenchSet() { std::filesystem::remove_all(root_); }

    std::string Path(const char* folder, size_t i) const { return root_ + "/" + folder + "/data/" + names_[i]; }
    std::string ArchivePath() const { return root_ + "/arc/data.qva"; }
    std::string Folder(const char* folder) const { return root_ + "/" + folder; }
    const std::string& Name(size_t i) const { return names_[i]; }
    size_t count() const { return names_.size(); }
    size_t total() const { return total_; }
    size_t archiveSize() const { return archiveSize_; }
    const Bytes& file(size_t i) const { return files_[i]; }
    const Bytes& packable() const { return packable_; }

private:
    // Any open or short write aborts, so no benchmark runs on a partial set.
    static void Save(const std::string& path, const Bytes& bytes) {
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) std::abort();
        std::fclose(out);
    }
    std::string root_;
    std::vector<std::string> names_;
    std::vector<Bytes> files_;
    Bytes packable_;
    size_t total_ = 0, archiveSize_ = 0;
};

const BenchSet& Set() {
    // The files and both archives are written once, on the first call from any benchmark.
    static const BenchSet set;
    return set;
}

// Packed share of the set: QVA (as qvarc writes it) and gzip -6 file by file.
void RatioCounters(benchmark::State& state) {
    const BenchSet& set = Set();
    size_t gzip = 0;
    for (size_t i = 0; i < set.count(); ++i) {
        const Bytes& f = set.file(i);
        z_stream z{};
        // A windowBits of 15 + 16 selects gzip framing, so each file's header and trailer count in
        // total_out.
        deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        // deflateBound for this stream's settings leaves room for the whole output, so one
        // Z_FINISH call ends the stream.
        Bytes out(deflateBound(&z, f.size()));
        z.next_in = const_cast<Bytef*>(f.data());
        z.avail_in = uInt(f.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FINISH);
        gzip += z.total_out;
        deflateEnd(&z);
    }
    // Both shares divide by the size of all 32 files, the noise included. The QVA share is the
    // whole archive image, and the gzip share is the sum of the per-file streams.
    state.counters["qva_percent"] = 100.0 * double(set.archiveSize()) / double(set.total());
    state.counters["gzip6_percent"] = 100.0 * double(gzip) / double(set.total());
}

void ReadAll(benchmark::State& state, const char* folder) {
    const BenchSet& set = Set();
    std::vector<std::string> paths;
    for (size_t i = 0; i < set.count(); ++i) paths.push_back(set.Path(folder, i));
    // This buffer is larger than any file of the set; the largest, file31.bin, is 319488 bytes.
    Bytes buffer(1 << 20);
    for (auto _ : state) {
        size_t bytes = 0;
        for (const std::string& path : paths) {
            // A return of 0 means the open failed. Returning here ends the whole benchmark, not
            // just this pass.
            const uint32_t file = OpenDataFile(path.c_str(), 0);
            if (file == 0) {
                state.SkipWithError("a file did not open");
                return;
            }
            size_t n;
            while ((n = qv::FileOps().read(buffer.data(), 1, buffer.size(), file)) > 0) bytes += n;
            CloseDataFile(file);
        }
        benchmark::DoNotOptimize(bytes);
        // The bytes read by each pass must add up to the size of the whole set.
        if (bytes != set.total()) state.SkipWithError("short read");
    }
    // Throughput counts the unpacked bytes of every file, whatever the source holds.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.total()));
}

void BM_ReadArchiveMembers(benchmark::State& state) {
    SetArchiveUse(1);
    ReadAll(state, "arc");
    // The counters are computed once, after timing, and only this benchmark reports them.
    RatioCounters(state);
}

void BM_ReadArchiveMembersFromMemory(benchmark::State& state) {
    SetArchiveUse(1);
    // A return of 0 is taken as success. ReadAll then opens the same member paths as
    // BM_ReadArchiveMembers.
    if (LoadArchiveToMemory(Set().ArchivePath().c_str(), 0) != 0) {
        state.SkipWithError("the archive did not load");
        return;
    }
    ReadAll(state, "arc");
    // The archive is closed by the same path it was loaded from.
    CloseArchiveFile(Set().ArchivePath().c_str());
}

void BM_ReadStoredArchiveMembers(benchmark::State& state) {
    SetArchiveUse(1);
    ReadAll(state, "stored");
}

void BM_ReadFolderFiles(benchmark::State& state) {
    SetArchiveUse(1);
    ReadAll(state, "disk");
}

void BM_ReadFolderFilesPlainOperations(benchmark::State& state) {
    // With 0, the archive lookup is skipped and the plain operations open the folder's files.
    SetArchiveUse(0);
    ReadAll(state, "disk");
    // Archive use is set back to 1, the setting the other benchmarks also choose for themselves.
    SetArchiveUse(1);
}

// Opening and closing each file without reading: what looking for archives
// on the way costs a program that reads plain folders. Programs mostly name
// their files relative to the current folder, which the lookup then reads.
void OpenAll(benchmark::State& state, const std::vector<std::string>& paths) {
    for (auto _ : state) {
        for (const std::string& path : paths) {
            const uint32_t file = OpenDataFile(path.c_str(), 0);
            if (file == 0) {
                state.SkipWithError("a file did not open");
                return;
            }
            CloseDataFile(file);
        }
    }
    // Items are counted as opens, one per path per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
}

std::vector<std::string> AbsolutePaths() {
    std::vector<std::string> paths;
    for (size_t i = 0; i < Set().count(); ++i) paths.push_back(Set().Path("disk", i));
    return paths;
}

std::vector<std::string> RelativePaths() {
    std::vector<std::string> paths;
    // These names use a backslash separator, so they open only if OpenDataFile accepts that form.
    for (size_t i = 0; i < Set().count(); ++i) paths.push_back("data\\" + Set().Name(i));
    return paths;
}

void OpenAllRelative(benchmark::State& state) {
    char previous[4096];
    // The current folder is saved and then set to the disk folder, so that "data\fileN" names
    // files in disk/data.
    if (!getcwd(previous, sizeof previous) || chdir(Set().Folder("disk").c_str()) != 0) {
        state.SkipWithError("no folder to work in");
        return;
    }
    OpenAll(state, RelativePaths());
    // Failing to return to the saved folder aborts the program rather than leaving later
    // benchmarks in the wrong folder.
    if (chdir(previous) != 0) std::abort();
}

void BM_OpenFolderFiles(benchmark::State& state) {
    SetArchiveUse(1);
    OpenAll(state, AbsolutePaths());
}

void BM_OpenFolderFilesPlainOperations(benchmark::State& state) {
    SetArchiveUse(0);
    OpenAll(state, AbsolutePaths());
    SetArchiveUse(1);
}

void BM_OpenFolderFilesRelative(benchmark::State& state) {
    SetArchiveUse(1);
    OpenAllRelative(state);
}

void BM_OpenFolderFilesRelativePlainOperations(benchmark::State& state) {
    SetArchiveUse(0);
    OpenAllRelative(state);
    SetArchiveUse(1);
}

// UseRealTime measures wall-clock time, so work done outside the benchmark thread, such as the
// archive's read thread, is counted.
BENCHMARK(BM_ReadArchiveMembers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadStoredArchiveMembers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenFolderFiles)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpenFolderFilesPlainOperations)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpenFolderFilesRelative)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpenFolderFilesRelativePlainOperations)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadArchiveMembersFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFolderFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFolderFilesPlainOperations)->Unit(benchmark::kMillisecond)->UseRealTime();

// The packable files as one input for the codecs.
struct Packed {
    // The packable input as the QVA codec encodes it, in one block.
    Bytes qva;
    // The same input as compress2 writes it at level 6, with the zlib wrapper.
    Bytes zlib;
};

const Packed& PackedSet() {
    // The lambda runs once, on first use, so the codec benchmarks share one encoding.
    static const Packed packed = [] {
        const Bytes& in = Set().packable();
        Packed p;
        p.qva.resize(qva::EncodeBound(in.size()));
        Bytes work(qva::EncodeWorkspaceSize(in.size()));
        // The buffer is sized to the bound first, then shrunk to the length that Encode returns.
        p.qva.resize(qva::Encode(in.data(), in.size(), p.qva.data(), work.data()));
        // Here n is the capacity on the way in and the compressed length on the way out.
        uLongf n = compressBound(uLong(in.size()));
        p.zlib.resize(n);
        compress2(p.zlib.data(), &n, in.data(), uLong(in.size()), 6);
        p.zlib.resize(n);
        return p;
    }();
    return packed;
}

void BM_DecodeQva(benchmark::State& state) {
    const Bytes& in = Set().packable();
    const Packed& p = PackedSet();
    // The output is exactly the original size, which Decode gets as its capacity.
    Bytes out(in.size());
    for (auto _ : state) {
        if (!qva::Decode(p.qva.data(), p.qva.size(), out.data(), out.size())) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    // This share is for the packable files as one block, so it is not comparable with
    // RatioCounters' per-file shares.
    state.counters["packed_percent"] = 100.0 * double(p.qva.size()) / double(in.size());
}

void BM_InflateZlib(benchmark::State& state) {
    const Bytes& in = Set().packable();
    const Packed& p = PackedSet();
    Bytes out(in.size());
    for (auto _ : state) {
        // Each iteration resets n, because uncompress overwrites it with the length it produced.
        uLongf n = uLongf(out.size());
        if (uncompress(out.data(), &n, p.zlib.data(), uLong(p.zlib.size())) != Z_OK) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["packed_percent"] = 100.0 * double(p.zlib.size()) / double(in.size());
}

void BM_EncodeQva(benchmark::State& state) {
    const Bytes& in = Set().packable();
    // The output and workspace are allocated once, outside the timed loop.
    Bytes out(qva::EncodeBound(in.size())), work(qva::EncodeWorkspaceSize(in.size()));
    for (auto _ : state) benchmark::DoNotOptimize(qva::Encode(in.data(), in.size(), out.data(), work.data()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_DeflateZlibLevel6(benchmark::State& state) {
    const Bytes& in = Set().packable();
    Bytes out(compressBound(uLong(in.size())));
    for (auto _ : state) {
        // Each iteration restores n to the buffer's capacity before compress2 changes it.
        uLongf n = uLongf(out.size());
        compress2(out.data(), &n, in.data(), uLong(in.size()), 6);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// These codec benchmarks have no UseRealTime, so they report the CPU time of the benchmark thread.
BENCHMARK(BM_DecodeQva)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeQva)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateZlibLevel6)->Unit(benchmark::kMillisecond);

}  // namespace
