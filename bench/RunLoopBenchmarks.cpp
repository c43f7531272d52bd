#include <benchmark/benchmark.h>

#include <atomic>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadPool.h"

namespace {

// Posting one block and running it: the cost every hop to the main thread pays.
void BM_PostAndRunOneBlock(benchmark::State& state)
{
    RunLoop& loop = RunLoop::main();
    std::size_t ran = 0;
    for (auto _ : state) {
        loop.execute([&ran] { ++ran; });
        loop.runUntilIdle();
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(static_cast<std::int64_t>(ran));
}
BENCHMARK(BM_PostAndRunOneBlock);

// A burst of posts drained in one go, as when a batch of messages arrives.
void BM_PostAndRunBatchOf1000(benchmark::State& state)
{
    RunLoop& loop = RunLoop::main();
    std::size_t ran = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) loop.execute([&ran] { ++ran; });
        loop.runUntilIdle();
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(static_cast<std::int64_t>(ran));
}
BENCHMARK(BM_PostAndRunBatchOf1000);

// Main thread to another thread and back, as a message decoded on the I/O thread reaches the
// main loop: includes waking the sleeping main thread.
void BM_RoundTripThroughAnotherThread(benchmark::State& state)
{
    RunLoop& loop = RunLoop::main();
    ThreadPool other(1);
    for (auto _ : state) {
        std::atomic<bool> back = false;
        other.execute([&loop, &back] { loop.execute([&back] { back = true; }); });
        if (!loop.runUntil([&back] { return back.load(); }, 60)) state.SkipWithError("no answer from the other thread");
    }
}
BENCHMARK(BM_RoundTripThroughAnotherThread);

}  // namespace

BENCHMARK_MAIN();
