/*
 * Checks in which order an operation queue starts its operations, how many it lets execute at
 * once, and how it cancels, refuses and releases them, on the main loop and on the thread pool.
 * Most tests queue Task objects, whose bodies log their start in a shared StartLog and stay
 * executing until the test or a supplied body ends them. A queue on the main loop starts nothing
 * inside addOperation, so a test adds operations, pumps the loop, looks at the state, ends
 * something and pumps again. Tests that involve pool threads wait for a condition set by a
 * main-loop handler instead of pumping until idle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadPool.h"

namespace {

// The names of the bodies that started, in order, each marked " on pool" when it ran off the main thread.
class StartLog {
public:
    // Must be called from the body itself, because the suffix comes from the calling thread: "a"
    // stays "a" on the main thread and becomes "a on pool" elsewhere. Pool bodies may call it
    // concurrently, hence the lock around the push.
    void recordStart(const std::string& name)
    {
        std::string entry = name + (RunLoop::isMainThread() ? "" : " on pool");
        std::lock_guard lock(mMutex);
        mNames.push_back(std::move(entry));
    }
    // Returns a copy made under the lock, so the caller can compare it while bodies on other
    // threads go on appending.
    std::vector<std::string> names() const
    {
        std::lock_guard lock(mMutex);
        return mNames;
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mNames;
};

// An asynchronous operation that records its start; it ends when the test (or `body`) ends it.
class Task : public Operation {
public:
    Task(std::string name, std::shared_ptr<StartLog> log, ErrorPtr cancellationError = nullptr)
        : mName(std::move(name)), mLog(std::move(log)), mCancellationError(std::move(cancellationError))
    {
    }

    // Assign these before the operation is added or started: they are plain members read without a
    // lock, possibly on a pool thread. An empty one is skipped.
    std::function<void(Task&)> body;
    std::function<void(Task&)> willFinish;
    std::function<void(Task&)> didFinish;
    // Atomic, like the count below, because the body and the hooks may run on a pool thread while
    // the test reads from the main one.
    std::atomic<bool> ran = false;
    std::atomic<int> willFinishCount = 0;

protected:
    void main() override
    {
        // The flag and the log entry come before the body, since the body may end the operation at
        // once and the test may then look at both.
        ran = true;
        mLog->recordStart(mName);
        if (body) body(*this);
    }
    void operationWillFinish() override
    {
        // An override has to call the base hook itself; it goes first, so the test's callback runs
        // after the base class has done its part.
        Operation::operationWillFinish();
        ++willFinishCount;
        if (willFinish) willFinish(*this);
    }
    void operationDidFinish() override
    {
        Operation::operationDidFinish();
        if (didFinish) didFinish(*this);
    }
    // Null makes an operation cancelled before its start end as a success; an error makes it end
    // as a failure.
    ErrorPtr errorForCancellationBeforeStart() const override { return mCancellationError; }

private:
    std::string mName;
    std::shared_ptr<StartLog> mLog;
    ErrorPtr mCancellationError;
};

const ErrorPtr kFailure = Error::make("TestDomain", 7);

// Members are built in the order declared, so the manual clock is installed before the log, the
// target and any queue or task of the test exist.
class OperationQueueTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    std::shared_ptr<StartLog> log = std::make_shared<StartLog>();
    // The fixture keeps the target alive for the whole test: handlers of a target that is gone are
    // skipped, and the flags and counters they set would never change.
    std::shared_ptr<Object> target = std::make_shared<Object>();

    // Hands the task whatever log is current, so a test that loops over cases has to replace the
    // log before it makes the tasks of the next case.
    std::shared_ptr<Task> task(std::string name, ErrorPtr cancellationError = nullptr)
    {
        return std::make_shared<Task>(std::move(name), log, std::move(cancellationError));
    }
    static void pump() { RunLoop::main().runUntilIdle(); }
    // For work that passes through pool threads, where an idle main loop doesn't mean the work is
    // done. The callers expect true, so a condition that isn't met fails the test.
    static bool waitFor(const std::function<bool()>& predicate) { return RunLoop::main().runUntil(predicate, 30); }
};

TEST_F(OperationQueueTest, StartsOperationsInTheOrderAddedOnItsExecutor)
{
    // Bodies on the main loop share one thread, so their order can be checked without a limit. On
    // the pool two bodies could log in either order, so only width 1 gives an order to compare.
    const struct {
        bool onPool;
        int width;
    } cases[] = {{false, OperationQueue::kNoLimit}, {true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onPool ? "pool" : "main loop");
        log = std::make_shared<StartLog>();
        auto queue = c.onPool ? OperationQueue::make("pool", ThreadPool::shared()) : OperationQueue::make("main");
        queue->setMaxConcurrentOperationCount(c.width);
        // Finish handlers run on the main loop, so they also wake it when the pool ends an operation.
        int finished = 0;
        for (const char* name : {"a", "b", "c", "d"}) {
            auto one = task(name);
            one->body = [](Task& self) { self.endWithResult(Value()); };
            one->addTarget(target, [&](Object&, Operation&, const Value&) { ++finished; }, Operation::kEventDidFinish);
            EXPECT_TRUE(queue->addOperation(one));
        }
        // Checked for the main loop only: a pool thread may already have started the first body by
        // now.
        if (!c.onPool) {
            EXPECT_TRUE(log->names().empty()) << "never started inside addOperation";
        }

        EXPECT_TRUE(waitFor([&] { return finished == 4; }));
        // No further pump is needed, because an operation has left the queue by the time its
        // finish handlers run.
        EXPECT_TRUE(queue->operations().empty());
        std::string suffix = c.onPool ? " on pool" : "";
        EXPECT_EQ(log->names(), (std::vector<std::string>{"a" + suffix, "b" + suffix, "c" + suffix, "d" + suffix}));
    }
}

// One test case per width, so each runs in a process of its own.
class OperationQueueWidthTest : public OperationQueueTest, public ::testing::WithParamInterface<int> {};

TEST_P(OperationQueueWidthTest, ExecutesAtMostItsWidthInOrder)
{
    const int width = GetParam();
    constexpr int kTasks = 5;
    // A negative width means no limit, so all five tasks are expected at once; width 2 gives 2.
    // The min covers a width above the number of tasks.
    const int expectedAtOnce = width < 0 ? kTasks : std::min(width, kTasks);
    auto queue = OperationQueue::make("main");
    queue->setMaxConcurrentOperationCount(width);
    std::vector<std::shared_ptr<Task>> tasks;
    for (int i = 0; i < kTasks; ++i) {
        tasks.push_back(task(std::to_string(i)));
        queue->addOperation(tasks.back());
    }

    // The expected set is a window that slides by one with each end. With width 2, tasks 0 and 1
    // run first; after 0 ends, the next pump starts 2, leaving 1 and 2. In the last round only
    // task 4 is left, so the count is min(2, 5 - 4) = 1.
    for (int nextToEnd = 0; nextToEnd < kTasks; ++nextToEnd) {
        pump();
        int executing = 0;
        for (int i = 0; i < kTasks; ++i) {
            // Exactly the earliest unfinished tasks run, as many as the width allows.
            bool shouldRun = i >= nextToEnd && i < nextToEnd + expectedAtOnce;
            EXPECT_EQ(tasks[i]->isExecuting(), shouldRun) << "task " << i << " after " << nextToEnd << " ended";
            executing += tasks[i]->isExecuting();
        }
        EXPECT_EQ(executing, std::min(expectedAtOnce, kTasks - nextToEnd));
        tasks[nextToEnd]->endWithResult(Value());
    }
    // There is no pump after the last end, so the queue must let go of an operation during the end
    // itself, not on a later turn of the loop.
    EXPECT_TRUE(queue->operations().empty());
}

// Bodies hand their end to the pool, so slots are freed from several threads at once. The test
// tracks the highest number of operations seen between a body's start and its end, and compares it
// with the width.
TEST_P(OperationQueueWidthTest, OperationsEndingOnPoolThreadsKeepTheWidth)
{
    const int width = GetParam();
    constexpr int kTasks = 40;
    for (bool queueOnPool : {false, true}) {
        SCOPED_TRACE(queueOnPool ? "queue on the pool" : "queue on the main loop");
        std::atomic<int> executing = 0;
        std::atomic<int> mostAtOnce = 0;
        // A plain int is enough: finish handlers run on the main loop, the same thread that reads
        // it in waitFor.
        int ended = 0;
        auto queue = queueOnPool ? OperationQueue::make("pool", ThreadPool::shared()) : OperationQueue::make("main");
        queue->setMaxConcurrentOperationCount(width);
        for (int i = 0; i < kTasks; ++i) {
            auto one = task("t");
            // The body is stored in the task, so capturing the task strongly would form a cycle
            // that keeps it alive for good. The pool job takes a strong reference instead, which
            // lasts only until the job is done.
            one->body = [&, weakSelf = std::weak_ptr<Task>(one)](Task&) {
                int now = ++executing;
                int most = mostAtOnce.load();
                // Raises the maximum to `now` without a lock. A failed exchange reloads `most`, so
                // the loop tries again or stops once another thread has stored a value at least as
                // high. With now 2 and most 1 it stores 2; with now 1 and most 2 it does nothing.
                while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
                }
                ThreadPool::shared().execute([&, self = weakSelf.lock()] {
                    // The count must fall before the end, because the end frees the slot and
                    // another body may start at once. In the other order, width 1 could be seen as
                    // 2 at a time.
                    --executing;
                    self->endWithResult(Value());
                });
            };
            one->addTarget(target, [&](Object&, Operation&, const Value&) { ++ended; }, Operation::kEventDidFinish);
            queue->addOperation(one);
        }
        EXPECT_TRUE(waitFor([&] { return ended == kTasks; }));
        EXPECT_TRUE(queue->operations().empty());
        // Without a limit there is no bound to hold the maximum against; that case checks only
        // that every operation ends and leaves the queue.
        if (width > 0) {
            EXPECT_LE(mostAtOnce.load(), width);
        }
    }
}

// The generator spells out the unlimited case because GoogleTest accepts only letters, digits and
// underscores in these names, which rules out a minus sign.
INSTANTIATE_TEST_SUITE_P(Widths, OperationQueueWidthTest, ::testing::Values(1, 2, OperationQueue::kNoLimit),
                         [](const auto& info) {
                             return info.param < 0 ? std::string("Unlimited") : std::to_string(info.param);
                         });

TEST_F(OperationQueueTest, OperationsWaitingForDependenciesHoldNoSlot)
{
    auto queue = OperationQueue::make("main");
    queue->setMaxConcurrentOperationCount(1);
    auto gate = task("gate");
    auto waiting = task("waiting");
    // The gate is in no queue, so it never competes for the slot and the test alone decides when
    // it ends.
    waiting->addDependency(gate);
    auto next = task("next");
    queue->addOperation(waiting);
    queue->addOperation(next);
    pump();
    EXPECT_EQ(log->names(), std::vector<std::string>{"next"});

    // Ending the gate makes `waiting` ready, but `next` took the slot while it waited. Having been
    // added first gives `waiting` no claim on a slot in use.
    gate->endWithResult(Value());
    pump();
    EXPECT_EQ(log->names(), std::vector<std::string>{"next"}) << "ready now, but the one slot is taken";
    next->endWithResult(Value());
    pump();
    EXPECT_EQ(log->names(), (std::vector<std::string>{"next", "waiting"}));
}

TEST_F(OperationQueueTest, CancelledBeforeStartEndsWithoutRunningWaitingOrTakingASlot)
{
    const ErrorPtr kNotFound = Error::make("TestDomain", 404);
    for (const auto& cancellationError : {ErrorPtr(), kNotFound}) {
        SCOPED_TRACE(cancellationError ? "with a cancellation error" : "without one");
        log = std::make_shared<StartLog>();
        auto queue = OperationQueue::make("main");
        // With `running` in the only slot and a gate that stays open, neither a free slot nor a
        // finished dependency can bring about the end of `cancelled`; only the cancel can.
        queue->setMaxConcurrentOperationCount(1);
        auto running = task("running");
        auto gate = task("gate");  // never ends
        auto cancelled = task("cancelled", cancellationError);
        cancelled->addDependency(gate);
        // Starts out true so that the check below also fails if the hook never runs.
        bool executingAtWillFinish = true;
        cancelled->willFinish = [&](Task& self) { executingAtWillFinish = self.isExecuting(); };
        std::vector<std::string> handlers;
        cancelled->addTarget(target, [&](Object&, Operation& op, const Value&) {
            // Both outcomes share one handler, so the list shows which one was reported and that
            // it was reported once.
            handlers.push_back(op.error() ? "fail" : "success");
        }, Operation::kEventDidSucceed | Operation::kEventDidFail);
        auto behind = task("behind");
        for (const auto& one : {running, cancelled, behind}) queue->addOperation(one);
        pump();
        ASSERT_TRUE(running->isExecuting());

        cancelled->cancel();
        pump();
        EXPECT_TRUE(cancelled->isFinished());
        EXPECT_FALSE(cancelled->ran);
        EXPECT_EQ(cancelled->willFinishCount.load(), 1);
        EXPECT_FALSE(executingAtWillFinish);
        EXPECT_EQ(cancelled->error(), cancellationError);
        // Without a cancellation error the operation reports success, although its body never ran.
        EXPECT_EQ(handlers, std::vector<std::string>{cancellationError ? "fail" : "success"});
        EXPECT_FALSE(queue->containsOperation(cancelled));
        EXPECT_EQ(queue->operations(), (std::vector<std::shared_ptr<Operation>>{running, behind}));

        // The freed slot passes straight to `behind`; the cancelled operation left no gap in the
        // queue and no entry in the log.
        running->endWithResult(Value());
        pump();
        EXPECT_EQ(log->names(), (std::vector<std::string>{"running", "behind"}));
    }
}

TEST_F(OperationQueueTest, CancelAllEndsPendingOperationsAndOnlyFlagsExecutingOnes)
{
    auto queue = OperationQueue::make("main");
    queue->setMaxConcurrentOperationCount(1);
    auto executing = task("executing");
    auto pending = task("pending");
    auto alsoPending = task("also pending");
    for (const auto& one : {executing, pending, alsoPending}) queue->addOperation(one);
    pump();

    // The executing operation only gets its flag set and stays in the queue until it ends itself.
    // The two pending ones end without running, though the slot they were waiting for is still
    // taken.
    queue->cancelAllOperations();
    pump();
    EXPECT_TRUE(executing->isCancelled());
    EXPECT_TRUE(executing->isExecuting());
    EXPECT_TRUE(queue->containsOperation(executing));
    for (const auto& one : {pending, alsoPending}) {
        EXPECT_TRUE(one->isFinished());
        EXPECT_FALSE(one->ran);
    }
    EXPECT_EQ(queue->operations(), std::vector<std::shared_ptr<Operation>>{executing});

    // Added after the cancel, so it isn't cancelled itself. It starts once the slot is free, which
    // shows that cancelling everything leaves the queue usable.
    auto later = task("later");
    queue->addOperation(later);
    pump();
    EXPECT_FALSE(later->isExecuting()) << "the cancelled operation still holds its slot";
    executing->endWithResult(Value());
    pump();
    EXPECT_EQ(log->names(), (std::vector<std::string>{"executing", "later"}));
}

TEST_F(OperationQueueTest, DependentsStartWhateverTheirDependencyEndedWith)
{
    enum class Outcome { Succeeded, Failed, CancelledBeforeStart, CancelledWhileExecuting };
    for (auto outcome :
         {Outcome::Succeeded, Outcome::Failed, Outcome::CancelledBeforeStart, Outcome::CancelledWhileExecuting}) {
        SCOPED_TRACE(static_cast<int>(outcome));
        auto first = OperationQueue::make("first");
        auto second = OperationQueue::make("second");
        auto dependency = task("dependency");
        auto dependent = task("dependent");
        dependent->addDependency(dependency);
        // The dependent is added first and to another queue, so only the dependency can hold it
        // back, not its place in line or a shared slot.
        second->addOperation(dependent);
        first->addOperation(dependency);
        // Cancelled before the first pump, so the dependency ends during that pump without
        // running. The dependent may start in the same pump, which is why the check that it still
        // waits leaves this case out.
        if (outcome == Outcome::CancelledBeforeStart) dependency->cancel();
        pump();
        if (outcome != Outcome::CancelledBeforeStart) {
            EXPECT_FALSE(dependent->isExecuting());
        }

        switch (outcome) {
        case Outcome::Succeeded: dependency->endWithResult(Value()); break;
        case Outcome::Failed: dependency->endWithError(kFailure); break;
        case Outcome::CancelledBeforeStart: break;
        // Here the cancel alone must not release the dependent. Only the later end does, even
        // though it is an end with an error.
        case Outcome::CancelledWhileExecuting:
            dependency->cancel();
            pump();
            EXPECT_FALSE(dependent->isExecuting()) << "a cancelled dependency that still executes holds it back";
            dependency->endWithError(kFailure);
            break;
        }
        pump();
        EXPECT_TRUE(dependency->isFinished());
        EXPECT_TRUE(dependent->isExecuting());
    }
}

TEST_F(OperationQueueTest, DependenciesCrossQueuesOnTheMainLoopAndThePool)
{
    auto poolQueue = OperationQueue::make("pool", ThreadPool::shared());
    auto mainQueue = OperationQueue::make("main");
    // A block operation ends when its block returns, so each name is logged before the operations
    // that depend on it can start.
    auto record = [this](std::string name) {
        return BlockOperation::make([this, name] { log->recordStart(name); });
    };
    auto first = record("first");
    auto middle = record("middle");
    auto last = record("last");
    middle->addDependency(first);
    last->addDependency(middle);
    bool lastFinished = false;
    last->addTarget(
        target, [&](Object&, Operation&, const Value&) { lastFinished = true; }, Operation::kEventDidFinish);
    // Added in reverse: only the dependencies order them.
    poolQueue->addOperation(last);
    mainQueue->addOperation(middle);
    poolQueue->addOperation(first);

    EXPECT_TRUE(waitFor([&] { return lastFinished; }));
    // The suffixes prove that each operation ran on its own queue's executor, although the end
    // that made it ready happened on the other one.
    EXPECT_EQ(log->names(), (std::vector<std::string>{"first on pool", "middle", "last on pool"}));
}

TEST_F(OperationQueueTest, RefusesOperationsThatAreQueuedStartedOrEnded)
{
    auto queue = OperationQueue::make("main");
    auto other = OperationQueue::make("other");
    auto queued = task("queued");
    queue->addOperation(queued);
    auto inOther = task("in other");
    other->addOperation(inOther);
    auto started = task("started");
    // Started by hand, without a queue, so its body runs inside this call. That is why "started"
    // comes first in the log, ahead of operations queued before it.
    started->start();
    auto ended = task("ended");
    ended->endWithResult(Value());

    const struct {
        const char* name;
        std::shared_ptr<Operation> operation;
    } refused[] = {{"in this queue", queued}, {"in another queue", inOther}, {"started", started},
                   {"ended", ended},          {"null", nullptr}};
    for (const auto& c : refused) EXPECT_FALSE(queue->addOperation(c.operation)) << c.name;
    // A refused operation must leave both queues as they were: `queued` is neither listed twice
    // nor moved, and `inOther` stays where it was first added.
    EXPECT_EQ(queue->operations(), std::vector<std::shared_ptr<Operation>>{queued});
    EXPECT_EQ(other->operations(), std::vector<std::shared_ptr<Operation>>{inOther});
    pump();
    EXPECT_EQ(log->names(), (std::vector<std::string>{"started", "queued", "in other"}));
}

TEST_F(OperationQueueTest, HoldsItsOperationsUntilTheyEndAndListsTheUnfinishedInOrder)
{
    auto queue = OperationQueue::make("main");
    // With only weak pointers kept here, the queue is the sole owner once each loop turn ends. An
    // expired pointer then means the queue has let go.
    std::vector<std::weak_ptr<Task>> weak;
    for (const char* name : {"a", "b", "c"}) {
        auto one = task(name);
        weak.push_back(one);
        queue->addOperation(one);
    }
    auto endedEarly = task("ended early");
    std::weak_ptr<Task> weakEndedEarly = endedEarly;
    queue->addOperation(endedEarly);
    // Ended while still queued. After the pump it must be gone from the queue and absent from the
    // log.
    endedEarly->endWithResult(Value());
    endedEarly.reset();
    pump();
    EXPECT_TRUE(weakEndedEarly.expired()) << "an operation ended before it started just leaves";
    EXPECT_EQ(log->names(), (std::vector<std::string>{"a", "b", "c"}));
    // An assertion that stops the test, because the lines below lock these pointers and call
    // through one of them.
    for (const auto& one : weak) ASSERT_FALSE(one.expired());
    EXPECT_EQ(queue->operations(),
              (std::vector<std::shared_ptr<Operation>>{weak[0].lock(), weak[1].lock(), weak[2].lock()}));

    // The temporary from lock() dies with this statement, so it can't keep the operation alive for
    // the check after the pump.
    weak[1].lock()->endWithResult(Value());
    pump();
    EXPECT_TRUE(weak[1].expired());
    EXPECT_EQ(queue->operations(), (std::vector<std::shared_ptr<Operation>>{weak[0].lock(), weak[2].lock()}));
    EXPECT_FALSE(queue->containsOperation(task("never added")));
}

TEST_F(OperationQueueTest, HooksAndHandlersMayCallTheQueue)
{
    for (bool endOnMain : {true, false}) {
        SCOPED_TRACE(endOnMain ? "ended on the main thread" : "ended on a pool thread");
        log = std::make_shared<StartLog>();
        auto queue = OperationQueue::make("main");
        queue->setMaxConcurrentOperationCount(1);
        auto ending = task("ending");
        auto follower = task("follower");
        // Both flags start at the opposite of what is expected, so a hook that never runs fails
        // the test.
        std::atomic<bool> containedWhileFinishing = false;
        std::atomic<bool> containedOnceFinished = true;
        // Both hooks call back into the queue while the operation is ending, so a queue that ran
        // them while holding a non-recursive lock would hang here. They also fix the moment of
        // removal: still contained in willFinish, gone in didFinish.
        ending->willFinish = [&](Task&) { containedWhileFinishing = queue->containsOperation(ending); };
        ending->didFinish = [&](Task&) { containedOnceFinished = queue->containsOperation(ending); };
        bool added = false;
        // Adds an operation from a finish handler. With width 1 the follower can execute only if
        // the ended operation has also given up its slot.
        ending->addTarget(target, [&](Object&, Operation&, const Value&) { added = queue->addOperation(follower); },
                          Operation::kEventDidFinish);
        if (endOnMain)
            ending->body = [](Task& self) { self.endWithResult(Value()); };
        else
            ending->body = [&](Task&) { ThreadPool::shared().execute([ending] { ending->endWithResult(Value()); }); };
        queue->addOperation(ending);

        EXPECT_TRUE(waitFor([&] { return follower->isExecuting(); }));
        EXPECT_TRUE(containedWhileFinishing);
        EXPECT_FALSE(containedOnceFinished);
        EXPECT_TRUE(added);
        EXPECT_EQ(queue->operations(), std::vector<std::shared_ptr<Operation>>{follower});
    }
}

// Each start and end files or starts a few operations by look-up: a queue that walked its waiting
// operations at every start and end would look at them about n²/2 times (8 million for 4,096).
TEST_F(OperationQueueTest, DispatchingFourThousandQueuedOperationsLooksAtEachAFewTimes)
{
    // All operations are created and added before the first pump, so the whole number is waiting
    // when the dispatching begins.
    constexpr int kOperations = 4096;
    // Allows 8 × 4,096 = 32,768 looks in all, far below the 8 million of a queue that walks its
    // operations each time.
    constexpr std::uint64_t kLooksPerOperation = 8;
    const struct {
        const char* name;
        int width;
        // Every odd operation waits for the one added before it.
        bool dependencies;
        // Every eighth operation is cancelled before it starts.
        bool cancellations;
        // The test ends each operation once it executes, rather than its body.
        bool endedByTheTest;
    } cases[] = {
        {"one at a time, ending in their bodies", 1, false, false, false},
        {"four at a time, with dependencies and cancellations", 4, true, true, false},
        {"unlimited, with dependencies and cancellations", OperationQueue::kNoLimit, true, true, false},
        {"two at a time, ended by the test", 2, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log = std::make_shared<StartLog>();
        auto queue = OperationQueue::make("main");
        queue->setMaxConcurrentOperationCount(c.width);
        std::vector<std::shared_ptr<Task>> tasks;
        std::atomic<int> startedBeforeTheirDependency = 0;
        for (int i = 0; i < kOperations; ++i) {
            auto one = task(std::to_string(i));
            // The previous operation is still the last in the vector, as the new one is pushed
            // further down. With cancellations too, operation 8 ends without running and 9, which
            // waits for it, must still start.
            if (c.dependencies && i % 2 == 1) one->addDependency(tasks.back());
            one->body = [&, endedByTheTest = c.endedByTheTest](Task& self) {
                // Adds 1 for each dependency that is unfinished when the body starts, so the total
                // must stay 0.
                for (const auto& dependency : self.dependencies()) startedBeforeTheirDependency += !dependency->isFinished();
                if (!endedByTheTest) self.endWithResult(Value());
            };
            tasks.push_back(one);
        }
        for (const auto& one : tasks) ASSERT_TRUE(queue->addOperation(one));
        if (c.cancellations)
            for (int i = 0; i < kOperations; i += 8) tasks[i]->cancel();

        // When the bodies end their own operations, this one pump carries the queue from the first
        // start to the last end.
        pump();
        if (c.endedByTheTest) {
            // Goes through the tasks in the order added. Cancelled ones have already finished and
            // are skipped; each end frees a slot, and the pump after it fills that slot before the
            // next look.
            for (const auto& one : tasks) {
                if (one->isFinished()) continue;
                ASSERT_TRUE(one->isExecuting()) << "the earliest unfinished operation executes";
                one->endWithResult(Value());
                pump();
            }
        }
        EXPECT_TRUE(std::ranges::all_of(tasks, [](const auto& one) { return one->isFinished(); }));
        EXPECT_TRUE(queue->operations().empty());
        EXPECT_EQ(startedBeforeTheirDependency.load(), 0);
        // Every eighth operation is cancelled, 512 of 4,096, which leaves 3,584 starts.
        const auto expectedStarts = static_cast<std::size_t>(c.cancellations ? kOperations - kOperations / 8 : kOperations);
        const std::vector<std::string> started = log->names();
        EXPECT_EQ(started.size(), expectedStarts);
        // With dependencies, a ready operation may overtake an earlier one that still waits, so
        // only the number of starts is checked there.
        if (!c.dependencies) {
            // Without dependencies the operations start in the order they were added.
            std::vector<std::string> expected;
            for (int i = 0; i < kOperations; ++i)
                if (!c.cancellations || i % 8 != 0) expected.push_back(std::to_string(i));
            EXPECT_EQ(started, expected);
        }
        EXPECT_LE(queue->operationsExamined(), kLooksPerOperation * kOperations) << "a walk of the queue per start or end";
        // The lower bound keeps the upper one honest: a counter that stayed at zero would
        // otherwise pass.
        EXPECT_GE(queue->operationsExamined(), static_cast<std::uint64_t>(kOperations)) << "each one is looked at";
    }
}

}  // namespace
