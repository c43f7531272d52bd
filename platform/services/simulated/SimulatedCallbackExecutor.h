#pragma once

#include <atomic>
#include <functional>

#include "platform/foundation/Executor.h"
#include "platform/foundation/RunLoop.h"

// Where a simulated service hands its callbacks to the daemon: the main run loop, as most of the
// real services' callbacks arrive there or on a queue of their own, unless a test chose another
// executor (a worker thread, to prove that the daemon hops before it touches its state). The
// chosen executor must outlive the callbacks handed to it. Safe from any thread.
class SimulatedCallbackExecutor final : public Executor {
public:
    void choose(Executor& executor) { mChosen.store(&executor); }

    void execute(std::function<void()> work) override
    {
        Executor* chosen = mChosen.load();
        (chosen ? *chosen : RunLoop::main()).execute(std::move(work));
    }

private:
    std::atomic<Executor*> mChosen{nullptr};
};
