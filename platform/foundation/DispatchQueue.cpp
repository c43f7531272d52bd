#include "platform/foundation/DispatchQueue.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadPool.h"

namespace {

std::mutex gModeMutex;
bool gGlobalChosen = false;
bool gGlobalIsMainRunLoop = false;

}  // namespace

Executor& DispatchQueue::main()
{
    return RunLoop::main();
}

Executor& DispatchQueue::global()
{
    static Executor& executor = []() -> Executor& {
        std::lock_guard lock(gModeMutex);
        gGlobalChosen = true;
        if (gGlobalIsMainRunLoop) return RunLoop::main();
        return ThreadPool::shared();
    }();
    return executor;
}

void DispatchQueue::useMainRunLoopForGlobalQueue()
{
    std::lock_guard lock(gModeMutex);
    if (gGlobalChosen && !gGlobalIsMainRunLoop) {
        std::fprintf(stderr, "DispatchQueue::useMainRunLoopForGlobalQueue called after DispatchQueue::global() "
                             "handed out the thread pool; call it before any background work is posted\n");
        std::abort();
    }
    gGlobalIsMainRunLoop = true;
}
