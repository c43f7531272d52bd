#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadPool.h"

namespace {

TEST(ThreadPoolTest, SizeIsBetweenTwoAndEightThreads)
{
    const std::size_t hardware = std::thread::hardware_concurrency();
    EXPECT_EQ(ThreadPool::defaultThreadCount(), std::clamp<std::size_t>(hardware, 2, 8));
    EXPECT_EQ(ThreadPool::shared().threadCount(), ThreadPool::defaultThreadCount());
}

// One thread, so that the order of starts is the order of the log and a nested post could only
// run before its poster returns if it ran inline.
TEST(ThreadPoolTest, StartsInPostingOrderOffTheMainThreadAndDrainsOnDestruction)
{
    std::vector<std::string> log;
    bool anyOnMain = false;
    {
        ThreadPool pool(1);
        // Posted from the pool's only thread, so that all fifty are queued before the first starts.
        pool.execute([&] {
            for (int i = 0; i < 50; ++i) {
                pool.execute([&log, &anyOnMain, &pool, i] {
                    anyOnMain = anyOnMain || RunLoop::isMainThread();
                    log.push_back(std::to_string(i));
                    pool.execute([&log, i] { log.push_back(std::to_string(i) + " nested"); });
                    log.push_back(std::to_string(i) + " returns");
                });
            }
        });
    }
    // Destruction ran everything still queued, including what the work posted.
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i) {
        expected.push_back(std::to_string(i));
        expected.push_back(std::to_string(i) + " returns");
    }
    for (int i = 0; i < 50; ++i) expected.push_back(std::to_string(i) + " nested");
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(anyOnMain);
}

TEST(ThreadPoolTest, RunsAtMostItsThreadCountAtOnce)
{
    constexpr std::size_t kThreads = 3;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0;
    std::size_t mostRunning = 0;
    std::size_t finished = 0;
    bool release = false;
    ThreadPool pool(kThreads);
    for (std::size_t i = 0; i < 4 * kThreads; ++i) {
        pool.execute([&] {
            std::unique_lock lock(mutex);
            mostRunning = std::max(mostRunning, ++running);
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            --running;
            ++finished;
            changed.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    // Every thread is now held inside an item, so no further item can start until released.
    changed.wait(lock, [&] { return running == kThreads; });
    EXPECT_EQ(mostRunning, kThreads);
    release = true;
    changed.notify_all();
    changed.wait(lock, [&] { return finished == 4 * kThreads; });
    EXPECT_EQ(mostRunning, kThreads);
}

}  // namespace
