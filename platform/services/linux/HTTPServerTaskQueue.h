#pragma once

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The connection queue of an HTTP(S) server on cpp-httplib: a fixed set of workers with a bounded
// queue of accepted connections. A full queue holds the listener back (the kernel's backlog then
// fills) instead of growing, so a flood of connections costs a bounded amount of memory.
// Header-only, for the servers that link cpp-httplib.
class HTTPServerTaskQueue final : public httplib::TaskQueue {
public:
    HTTPServerTaskQueue(std::size_t threads, std::size_t capacity) : mCapacity(std::max<std::size_t>(1, capacity))
    {
        for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i) mWorkers.emplace_back([this] { work(); });
    }
    ~HTTPServerTaskQueue() override { shutdown(); }

    void enqueue(std::function<void()> task) override
    {
        std::unique_lock lock(mMutex);
        mRoom.wait(lock, [&] { return mStopping || mTasks.size() < mCapacity; });
        if (mStopping) return;
        mTasks.push_back(std::move(task));
        mReady.notify_one();
    }
    void shutdown() override
    {
        {
            std::lock_guard lock(mMutex);
            if (mStopping && mWorkers.empty()) return;
            mStopping = true;
        }
        mReady.notify_all();
        mRoom.notify_all();
        for (auto& worker : mWorkers)
            if (worker.joinable()) worker.join();
        mWorkers.clear();
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mMutex);
                mReady.wait(lock, [&] { return mStopping || !mTasks.empty(); });
                if (mTasks.empty()) return;
                task = std::move(mTasks.front());
                mTasks.pop_front();
                mRoom.notify_one();
            }
            task();
        }
    }

    const std::size_t mCapacity;
    std::mutex mMutex;
    std::condition_variable mReady;
    std::condition_variable mRoom;
    std::deque<std::function<void()>> mTasks;
    std::vector<std::thread> mWorkers;
    bool mStopping = false;
};
