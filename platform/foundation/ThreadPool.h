#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Executor.h"

// A fixed number of threads for work that blocks (files, the credential store, HTTPS), so that
// the main thread never does. Work starts in the order it was posted; how many items run at once
// is bounded by the thread count. Destruction runs what is still queued, then joins the threads.
class ThreadPool final : public Executor {
public:
    // max(2, min(hardware threads, 8)).
    static std::size_t defaultThreadCount();
    // The process-wide pool, made on first use. Code should reach it through DispatchQueue::global(),
    // which tests can point at the main run loop.
    static ThreadPool& shared();

    explicit ThreadPool(std::size_t threadCount = defaultThreadCount());
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Safe from any thread, including the pool's own; never runs the work inline.
    void execute(std::function<void()> work) override;
    std::size_t threadCount() const { return mThreads.size(); }

private:
    void runWorker();

    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::function<void()>> mQueue;
    bool mStopping = false;
    std::vector<std::thread> mThreads;
};
