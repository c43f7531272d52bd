#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadPool.h"

namespace {

// Posting blocks and running them: one block is the cost every hop to the main thread pays; a
// batch of 1,000 drained in one go is a burst of messages arriving together.
void BM_PostAndRun(benchmark::State& state)
{
    RunLoop& loop = RunLoop::main();
    const std::int64_t batch = state.range(0);
    std::int64_t ran = 0;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < batch; ++i) loop.execute([&ran] { ++ran; });
        loop.runUntilIdle();
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(ran);
}
BENCHMARK(BM_PostAndRun)->Arg(1)->Arg(1000);

// Main thread to another thread and back, as the result of work on the pool reaches the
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
