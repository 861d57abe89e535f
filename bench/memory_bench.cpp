// The tracked allocator against plain malloc/free: the price of the header,
// the list links and the lock on every allocation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "QvLib.h"

namespace {

// Each batch iteration keeps this many blocks alive at once before freeing any, so the tracked
// list holds 1000 entries at its peak in every round.
constexpr int kBatchBlocks = 1000;

// Both single-block benchmarks use this, so each runs three times, at 16, 256 and 4096 bytes, and
// the two sets line up size by size.
void BlockSizes(benchmark::internal::Benchmark* bench) {
    bench->Arg(16)->Arg(256)->Arg(4096);
}

void BM_MallocFree(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* block = std::malloc(size);
        // Keeps the compiler from removing the allocate-and-free pair as dead code. The tracked
        // benchmark does the same, so both sides do equal work.
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(BM_MallocFree)->Apply(BlockSizes);

void BM_TrackedAllocFree(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        // "Bench" and __LINE__ are passed as the allocation's origin; every block from this loop
        // gets the same origin.
        void* block = AllocateMemory(size, "Bench", __LINE__);
        benchmark::DoNotOptimize(block);
        FreeMemory(block);
    }
}
BENCHMARK(BM_TrackedAllocFree)->Apply(BlockSizes);

// Many live blocks at once: the list grows and shrinks through its links.
void BM_MallocFreeBatch(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(kBatchBlocks);
    for (auto _ : state) {
        for (void*& block : blocks) block = std::malloc(size);
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks) std::free(block);
    }
    // Reports blocks rather than rounds, so 500 iterations count as 500000 items.
    state.SetItemsProcessed(state.iterations() * kBatchBlocks);
}
BENCHMARK(BM_MallocFreeBatch)->Arg(64);

void BM_TrackedAllocFreeBatch(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(kBatchBlocks);
    for (auto _ : state) {
        for (void*& block : blocks) block = AllocateMemory(size, "Bench", __LINE__);
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks) FreeMemory(block);
    }
    state.SetItemsProcessed(state.iterations() * kBatchBlocks);
}
BENCHMARK(BM_TrackedAllocFreeBatch)->Arg(64);

}  // namespace
