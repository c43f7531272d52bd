#pragma once

#include <functional>
#include <future>
#include <thread>

#include "platform/foundation/Executor.h"
#include "platform/foundation/ThreadPool.h"

// One thread of its own that runs posted work in order: lets a test see that a service's callback
// arrives off the main thread, and wait until what was posted so far has run. Declare it before
// the objects that post to it, so that it outlives them.
class WorkerThread final : public Executor {
public:
    WorkerThread();

    void execute(std::function<void()> work) override { mPool.execute(std::move(work)); }
    // Returns once everything posted before the call has run.
    void drain();
    // Keeps the thread from running what is posted after this until the promise is set, so that
    // a test can act while work is pending.
    [[nodiscard]] std::promise<void> hold();
    std::thread::id id() const { return mId; }

private:
    ThreadPool mPool{1};
    std::thread::id mId;
};
