/*
 * Names the main run loop as the task layer's queue and checks or schedules work against it.
 */
#include "platform/orvellakit/task/RLYQueue.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/RunLoop.h"

Executor& RLYGetRelayonQueue()
{
    return RunLoop::main();
}

// Unlike assert(), this stays active in builds with NDEBUG. Queues are compared by address, then
// the thread is checked.
void RLYAssertIsQueue(const Executor& queue)
{
    if (&queue != &RLYGetRelayonQueue()) {
        std::fprintf(stderr, "RLYAssertIsQueue: only the task layer's queue (the main run loop) can be checked\n");
        std::abort();
    }
    if (!RunLoop::isMainThread()) {
        std::fprintf(stderr, "RLYAssertIsQueue: called off the task layer's queue; it must run on the main thread\n");
        std::abort();
    }
}

void rly_performBlockOnMainRunLoop(std::function<void()> block)
{
    RunLoop::main().execute(std::move(block));
}
