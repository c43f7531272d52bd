#include "platform/foundation/ThreadPool.h"

#include <algorithm>

std::size_t ThreadPool::defaultThreadCount()
{
    const std::size_t hardware = std::thread::hardware_concurrency();
    return std::max<std::size_t>(2, std::min<std::size_t>(hardware, 8));
}

ThreadPool& ThreadPool::shared()
{
    static ThreadPool pool;
    return pool;
}

ThreadPool::ThreadPool(std::size_t threadCount)
{
    threadCount = std::max<std::size_t>(threadCount, 1);
    mThreads.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) mThreads.emplace_back([this] { runWorker(); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    for (auto& thread : mThreads) thread.join();
}

void ThreadPool::execute(std::function<void()> work)
{
    if (!work) return;
    {
        std::lock_guard lock(mMutex);
        mQueue.push_back(std::move(work));
    }
    mWake.notify_one();
}

void ThreadPool::runWorker()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, [this] { return mStopping || !mQueue.empty(); });
            // Queued work still runs when stopping: dropping it would lose what it was meant to do.
            if (mQueue.empty()) return;
            work = std::move(mQueue.front());
            mQueue.pop_front();
        }
        // An exception escaping work ends the process, as it does on the main run loop.
        [&]() noexcept { work(); }();
    }
}
