/*
 * Checks how many operations the task layer's queues run at once, on which thread they run them,
 * and that the task layer's own executor is the main run loop. Probes note the thread their body
 * ran on and end either inside main() or when the test says so. Tests that stay on the main run
 * loop drive it with runUntilIdle(), while the one using pool threads has to wait with runUntil()
 * for work arriving from elsewhere. The probes' flags are atomic because the body and the test may
 * be on different threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/orvellakit/task/RLYQueue.h"
#include "platform/orvellakit/task/RLYSerialOperationQueue.h"

namespace {

// Records where its body ran; ends when the test says so, or right away when asked to.
class ThreadProbe : public RLYOperation {
public:
    // With endInMain the probe ends itself on whichever thread runs it. Without it the probe keeps
    // its place in the queue until a test ends it.
    explicit ThreadProbe(bool endInMain = false) : mEndInMain(endInMain) {}

    std::atomic<bool> ran{false};
    std::atomic<bool> ranOnMainThread{false};

protected:
    void main() override
    {
        // Stored before ran, so a thread that reads ran as true also sees the final value of this
        // flag.
        ranOnMainThread = RunLoop::isMainThread();
        ran = true;
        if (mEndInMain) endOperationWithResultObject(Value());
    }

private:
    bool mEndInMain;
};

class RLYQueueTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = ManualClock::install();

    // Adds probes that stay open, so that the number executing after a drain shows how many the
    // queue lets run side by side.
    static std::vector<std::shared_ptr<ThreadProbe>> addProbes(OperationQueue& queue, int count)
    {
        std::vector<std::shared_ptr<ThreadProbe>> probes;
        for (int i = 0; i < count; ++i) {
            probes.push_back(std::make_shared<ThreadProbe>());
            queue.addOperation(probes.back());
        }
        return probes;
    }
    static int executingCount(const std::vector<std::shared_ptr<ThreadProbe>>& probes)
    {
        int count = 0;
        for (const auto& probe : probes) count += probe->isExecuting() ? 1 : 0;
        return count;
    }
};

// Gives each queue four open probes and counts those executing. As made, the plain queue runs all
// 4 and the serial one runs 1; setting -1 lifts the serial limit to reach 4, and a width of 2
// gives 2. With only four probes, a count of 4 shows a width of at least four, not of exactly
// four.
TEST_F(RLYQueueTest, WidthsOfTheQueueKinds)
{
    const struct {
        const char* name;
        std::shared_ptr<OperationQueue> queue;
        int width;  // 0: leave as made
        int executingAtOnce;
    } cases[] = {
        {"operation queue", RLYOperationQueue::make(), 0, 4},
        {"serial queue", RLYSerialOperationQueue::make(), 0, 1},
        {"serial queue without limit", RLYSerialOperationQueue::make(), -1, 4},
        {"operation queue of width 2", RLYOperationQueue::make(), 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.width != 0) c.queue->setMaxConcurrentOperationCount(c.width);
        auto probes = addProbes(*c.queue, 4);
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(executingCount(probes), c.executingAtOnce);
        // A waiting probe has both flags false and a started one must have both true, so one
        // comparison covers the two kinds.
        for (const auto& probe : probes) EXPECT_EQ(probe->ranOnMainThread, probe->ran.load());

        // Each end lets the next waiting one start, until all have run.
        for (const auto& probe : probes) {
            // The drain lets the queue fill the place freed by the previous end. Since the probes
            // are visited in the order they were added, the serial queue must also start them in
            // that order.
            RunLoop::main().runUntilIdle();
            ASSERT_TRUE(probe->isExecuting());
            probe->endOperationWithResultObject(Value());
        }
        RunLoop::main().runUntilIdle();
        EXPECT_TRUE(c.queue->operations().empty());
    }
}

// The waiting operation is a plain block operation, not a task operation; it must still wait for
// both probes, of which one ends with a result and the other with an error.
TEST_F(RLYQueueTest, ABlockOperationOnTheQueueRunsAfterTheTaskOperationsItDependsOn)
{
    auto queue = RLYOperationQueue::make();
    auto probes = addProbes(*queue, 2);
    bool ran = false;
    auto after = BlockOperation::make([&ran] { ran = true; });
    std::vector<std::shared_ptr<Operation>> dependencies(probes.begin(), probes.end());
    rly_addDependencies(*after, dependencies);
    EXPECT_TRUE(queue->addOperation(after));
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(ran);

    probes[0]->endOperationWithResultObject(Value());
    probes[1]->endOperationWithError(Error::make("TestDomain", 1));
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(after->isFinished());
}

// Also requires ovk_backgroundQueue() to hand out one shared queue, as two calls must compare
// equal.
TEST_F(RLYQueueTest, TheBackgroundQueueRunsOffTheMainThread)
{
    auto queue = RLYOperationQueue::ovk_backgroundQueue();
    EXPECT_EQ(RLYOperationQueue::ovk_backgroundQueue(), queue);
    auto target = std::make_shared<Object>();
    // A plain int is enough: the callbacks that raise it run on the main run loop, on the same
    // thread that reads it below.
    int finished = 0;
    std::vector<std::shared_ptr<ThreadProbe>> probes;
    for (int i = 0; i < 3; ++i) {
        probes.push_back(std::make_shared<ThreadProbe>(true));
        // Ending on a pool thread posts this to the main run loop, which wakes it.
        probes.back()->addTarget(target, [&finished](Object&, Operation&, const Value&) { ++finished; },
                                 Operation::kEventDidFinish);
        queue->addOperation(probes.back());
    }
    // The timeout only guards against a hang.
    ASSERT_TRUE(RunLoop::main().runUntil([&finished] { return finished == 3; }, 30));
    for (const auto& probe : probes) EXPECT_FALSE(probe->ranOnMainThread);
}

// The switch is made before the operation is queued, so the body waits for the main run loop: ran
// is false until the drain, and the body then finds itself on the main thread.
TEST_F(RLYQueueTest, TheBackgroundQueueRunsOnTheMainRunLoopWhenTestsAskForIt)
{
    DispatchQueue::useMainRunLoopForGlobalQueue();
    auto probe = std::make_shared<ThreadProbe>(true);
    RLYOperationQueue::ovk_backgroundQueue()->addOperation(probe);
    EXPECT_FALSE(probe->ran);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(probe->isFinished());
    EXPECT_TRUE(probe->ranOnMainThread);
}

// The block that pushes 1 is handed over before 0 is pushed directly, yet the expected order is 0,
// 1. Even when called on the main thread, the function defers the block instead of running it
// inside the call.
TEST_F(RLYQueueTest, BlocksPerformedOnTheMainRunLoopRunThereOnALaterTurn)
{
    std::vector<int> order;
    rly_performBlockOnMainRunLoop([&order] { order.push_back(1); });
    order.push_back(0);
    std::atomic<bool> onMain{false};
    // join() returns only after the thread has handed its block over, so the drain that follows is
    // sure to find it.
    std::thread([&onMain] { rly_performBlockOnMainRunLoop([&onMain] { onMain = RunLoop::isMainThread(); }); }).join();
    RunLoop::main().runUntilIdle();

    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    EXPECT_TRUE(onMain);
}

TEST_F(RLYQueueTest, TheTaskLayersQueueIsTheMainRunLoop)
{
    // Compares addresses, so it has to be the very same object, seen through its Executor base.
    EXPECT_EQ(&RLYGetRelayonQueue(), static_cast<Executor*>(&RunLoop::main()));
    // Passes simply by returning; a wrong thread or a wrong queue would end the process, as the
    // next test shows.
    RLYAssertIsQueue(RLYGetRelayonQueue());
}

TEST_F(RLYQueueTest, AssertingTheQueueElsewhereEndsTheProcess)
{
    // The threadsafe style runs the test binary anew for each death check instead of only forking,
    // which matters in a process that may already have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The failing assertion on the new thread takes the whole child process down, and the text is
    // matched against what that process wrote to standard error.
    EXPECT_DEATH(std::thread([] { RLYAssertIsQueue(RLYGetRelayonQueue()); }).join(), "must run on the main thread");
    auto other = SerialQueue::make("other");
    // Here the thread is right and the queue is wrong, so the other message must appear.
    EXPECT_DEATH(RLYAssertIsQueue(*other), "only the task layer's queue");
}

}  // namespace
