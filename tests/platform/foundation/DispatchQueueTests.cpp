/*
 * Checks which queue the process-wide accessors return and how a serial queue layers its ordering
 * on top of the global one. Some tests let work run on real pool threads and pump the main run
 * loop until a completion arrives there. Others first turn the global queue into the main run
 * loop, so that all work runs on the test's own thread and its order can be compared exactly. That
 * choice has to precede the first use of the global queue, which the death test pins down.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/ThreadPool.h"

namespace {

TEST(DispatchQueueTest, MainIsTheMainRunLoop)
{
    EXPECT_EQ(&DispatchQueue::main(), &RunLoop::main());
}

TEST(DispatchQueueTest, GlobalIsTheSharedThreadPoolByDefault)
{
    EXPECT_EQ(&DispatchQueue::global(), &ThreadPool::shared());
    std::atomic<bool> done = false;
    // Starts as true so that work which never ran would fail the check. A plain bool is enough:
    // the pool thread writes it before it posts to the main run loop, and the test reads it after
    // that post has run.
    bool onMain = true;
    DispatchQueue::global().execute([&] {
        onMain = RunLoop::isMainThread();
        RunLoop::main().execute([&] { done = true; });
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 30));
    EXPECT_FALSE(onMain);
}

TEST(DispatchQueueTest, GlobalRunsOnTheMainRunLoopWhenATestChoseSo)
{
    DispatchQueue::useMainRunLoopForGlobalQueue();
    DispatchQueue::useMainRunLoopForGlobalQueue();  // a mode, not a toggle
    ASSERT_EQ(&DispatchQueue::global(), &RunLoop::main());
    std::vector<std::string> ran;
    auto serial = SerialQueue::make("serial");
    DispatchQueue::global().execute([&] { ran.push_back("global"); });
    serial->execute([&] { ran.push_back("serial 1"); });
    serial->execute([&] { ran.push_back("serial 2"); });
    DispatchQueue::main().execute([&] { ran.push_back("main"); });
    EXPECT_TRUE(ran.empty());
    RunLoop::main().runUntilIdle();
    // The serial queue takes one turn per item, so its second item follows what was posted meanwhile.
    EXPECT_EQ(ran, (std::vector<std::string>{"global", "serial 1", "main", "serial 2"}));
}

TEST(DispatchQueueDeathTest, ChoosingTheMainRunLoopAfterGlobalWasUsedAborts)
{
    // This use fixes the global queue in the test process. EXPECT_DEATH runs its statement in a
    // child process, so the abort does not end the test program.
    DispatchQueue::global();
    EXPECT_DEATH(DispatchQueue::useMainRunLoopForGlobalQueue(), "before any background work");
}

TEST(SerialQueueTest, RunsOneItemAtATimeInOrderOffTheMainThread)
{
    constexpr int kItems = 300;
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<int> overlaps = 0;
    std::atomic<int> onMain = 0;
    std::atomic<bool> done = false;
    {
        auto queue = SerialQueue::make();
        // Unrelated work on the pool keeps the other threads busy, so an overlap would show.
        for (int i = 0; i < 100; ++i) DispatchQueue::global().execute([] {});
        for (int i = 0; i < kItems; ++i) {
            queue->execute([&, i] {
                // An item that started while another was still inside would raise the count to 2
                // and be recorded as an overlap.
                if (++running != 1) ++overlaps;
                if (RunLoop::isMainThread()) ++onMain;
                {
                    // Keeps the vector intact even if items did overlap, so such a failure shows
                    // up in the counters and the order.
                    std::lock_guard lock(mutex);
                    order.push_back(i);
                }
                --running;
                // The last item is number 299. Because items run in order, its signal means that
                // all the earlier ones have finished.
                if (i == kItems - 1) RunLoop::main().execute([&] { done = true; });
            });
        }
        // Dropped here with work pending: the pending work keeps the queue alive.
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 30));
    std::vector<int> expected(kItems);
    for (int i = 0; i < kItems; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(onMain, 0);
}

TEST(SerialQueueTest, WorkPostedFromItsOwnWorkRunsAfterwardsNotInline)
{
    DispatchQueue::useMainRunLoopForGlobalQueue();
    auto queue = SerialQueue::make("nested");
    std::vector<std::string> ran;
    queue->execute([&] {
        queue->execute([&] { ran.push_back("inner"); });
        ran.push_back("outer");
    });
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner"}));
    EXPECT_NE(queue->description().find("nested"), std::string::npos);
}

}  // namespace
