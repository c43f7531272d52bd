#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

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

    // Hands `call(target)` for each target to the executor, holding the target weakly: one that is
    // gone by its turn is not called.
    template <class Target, class Call>
    void tellEach(const std::vector<std::shared_ptr<Target>>& targets, Call call)
    {
        for (const auto& target : targets) {
            execute([weak = std::weak_ptr<Target>(target), call] {
                if (auto strong = weak.lock()) call(*strong);
            });
        }
    }

private:
    std::atomic<Executor*> mChosen{nullptr};
};
