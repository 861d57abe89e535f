// Reading a 64 MiB file through the file layer, directly, through a read
// thread, and asynchronously, side by side with plain fread on the same file,
// in 4 KiB and 1 MiB pieces. The file is written to a temporary folder when
// the program starts, so every run reads it warm from the page cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "QvLib.h"
#include "file/file_access.h"

namespace {

constexpr size_t kFileSize = 64u << 20;

// The test file, made once for the whole run and removed at its end.
class BenchFile {
public:
    BenchFile() {
        std::string pattern = "/tmp/qvbench-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        path_ = folder_ + "/data.bin";
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + i / 4093);
        FILE* out = std::fopen(path_.c_str(), "wb");
        if (!out) std::abort();
        for (size_t written = 0; written < kFileSize; written += block.size()) {
            if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) std::abort();
        }
        std::fclose(out);
    }
    ~BenchFile() {
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }
    const char* path() const { return path_.c_str(); }

private:
    std::string folder_;
    std::string path_;
};

const BenchFile g_file;

void PieceSizes(benchmark::internal::Benchmark* bench) {
    bench->Arg(4 << 10)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
}

void BM_Fread(benchmark::State& state) {
    const size_t piece = static_cast<size_t>(state.range(0));
    std::vector<char> buffer(piece);
    for (auto _ : state) {
        FILE* in = std::fopen(g_file.path(), "rb");
        size_t total = 0;
        while (std::fread(buffer.data(), 1, piece, in) == piece) total += piece;
        std::fclose(in);
        if (total != kFileSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_Fread)->Apply(PieceSizes);

void BM_DataFileDirect(benchmark::State& state) {
    const size_t piece = static_cast<size_t>(state.range(0));
    std::vector<char> buffer(piece);
    for (auto _ : state) {
        const uint32_t file = OpenDataFile(g_file.path(), 0);
        size_t total = 0;
        while (ReadDataFile(buffer.data(), piece, file) == 1) total += piece;
        CloseDataFile(file);
        if (total != kFileSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_DataFileDirect)->Apply(PieceSizes);

// Every read goes to the file's read thread while the caller sleeps until it
// is done. Read-ahead is the layer's one synchronous threaded mode; in a
// tight loop the thread never idles long enough to read ahead.
void BM_DataFileThreaded(benchmark::State& state) {
    const size_t piece = static_cast<size_t>(state.range(0));
    std::vector<char> buffer(piece);
    for (auto _ : state) {
        const uint32_t file = qv::FileOps().open(g_file.path(), 1, 0, 0);
        size_t total = 0;
        while (ReadDataFile(buffer.data(), piece, file) == 1) total += piece;
        CloseDataFile(file);
        if (total != kFileSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_DataFileThreaded)->Apply(PieceSizes);

// Asynchronous reads, each polled until ready, as the engine's own readers
// wait for them.
void BM_DataFileAsync(benchmark::State& state) {
    const size_t piece = static_cast<size_t>(state.range(0));
    std::vector<char> buffer(piece);
    for (auto _ : state) {
        const uint32_t file = OpenDataFile(g_file.path(), 1);
        size_t total = 0;
        while (ReadDataFile(buffer.data(), piece, file) == 1) {
            while (IsDataFileReady(file) == 0) std::this_thread::yield();
            total += piece;
        }
        CloseDataFile(file);
        if (total != kFileSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_DataFileAsync)->Apply(PieceSizes);

}  // namespace
