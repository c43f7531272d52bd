/*
 * Checks the life of a single operation without a queue: starting, ending, cancelling,
 * dependencies, and the handlers told about them. Tests start and end a ProbeOperation by hand,
 * and its body, its hooks and the recording handlers write to one shared Trace, so a single list
 * shows their order across threads. An end on the main thread runs the handlers before the call
 * returns. After an end on another thread the handlers wait for the main loop, so those tests pump
 * it before they look.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/RunLoop.h"

namespace {

// What happened, in order, from whichever thread it happened on.
class Trace {
public:
    // Locked because the hooks run on whichever thread ends the operation, which in several tests
    // isn't the main one.
    void add(std::string entry)
    {
        std::lock_guard lock(mMutex);
        mEntries.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const
    {
        std::lock_guard lock(mMutex);
        return mEntries;
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mEntries;
};

// Answers for the calling thread, so it has to be called inside the hook or handler whose thread
// is being recorded.
std::string where()
{
    return RunLoop::isMainThread() ? "main" : "other";
}

// An asynchronous operation that records its body and hooks with the state each one sees; tests end it.
class ProbeOperation : public Operation {
public:
    explicit ProbeOperation(std::shared_ptr<Trace> trace, ErrorPtr cancellationError = nullptr)
        : mTrace(std::move(trace)), mCancellationError(std::move(cancellationError))
    {
    }

    std::atomic<int> mainCount = 0;

protected:
    void main() override
    {
        // The entry shows that the operation already counts as executing when its body begins.
        ++mainCount;
        mTrace->add("main executing=" + std::to_string(isExecuting()));
    }
    void operationWillFinish() override
    {
        // Recorded at the point where the end is under way but not yet visible: isFinished() is
        // still false, and isExecuting() is true only if the body had been started.
        Operation::operationWillFinish();
        mTrace->add("willFinish executing=" + std::to_string(isExecuting()) +
                    " finished=" + std::to_string(isFinished()) + " on " + where());
    }
    void operationDidFinish() override
    {
        Operation::operationDidFinish();
        // By this hook the outcome is readable. A result that holds no string is written as "-",
        // as is a missing error, so a failure reads "result=- error=7".
        Value result = resultObject();
        mTrace->add("didFinish executing=" + std::to_string(isExecuting()) + " finished=" +
                    std::to_string(isFinished()) + " result=" + (result.string() ? *result.string() : "-") +
                    " error=" + (error() ? std::to_string(error()->code()) : "-") + " on " + where());
    }
    // The error a cancelled operation ends with when it is started; null makes that end a success.
    ErrorPtr errorForCancellationBeforeStart() const override { return mCancellationError; }

private:
    std::shared_ptr<Trace> mTrace;
    ErrorPtr mCancellationError;
};

class OperationTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    std::shared_ptr<Trace> trace = std::make_shared<Trace>();
    // Held by the fixture so that handlers added for it stay eligible to run; those of a target
    // that is gone are skipped.
    std::shared_ptr<Object> target = std::make_shared<Object>();

    // The probe keeps the trace that is current now, so tests with several cases replace `trace`
    // before they call this.
    std::shared_ptr<ProbeOperation> makeProbe(ErrorPtr cancellationError = nullptr)
    {
        return std::make_shared<ProbeOperation>(trace, std::move(cancellationError));
    }
    // A handler that records its name, where it ran, and that it was given the right target.
    void addRecorder(Operation& operation, const std::string& name, unsigned mask,
                     const std::shared_ptr<Object>& to = nullptr)
    {
        // The lambda captures a raw pointer that it only compares and never follows, so a recorder
        // doesn't keep its target alive; the test with a gone target depends on that. The name
        // doubles as the user info, so a mix-up between handlers shows up in the entry as a wrong
        // target or wrong user info.
        auto expected = to ? to : target;
        operation.addTarget(
            expected,
            [trace = trace, name, expected = expected.get()](Object& got, Operation&, const Value& userInfo) {
                trace->add(name + " on " + where() + (&got == expected ? "" : " WRONG TARGET") +
                           (userInfo == Value(name) ? "" : " WRONG USERINFO"));
            },
            mask, Value(name));
    }
    // Picks entries by their prefix, so each recorder's name must start with "handler" to be seen
    // here. The entries of the body and the hooks are left out.
    std::vector<std::string> handlerEntries() const
    {
        std::vector<std::string> handlers;
        for (const auto& entry : trace->entries())
            if (entry.starts_with("handler")) handlers.push_back(entry);
        return handlers;
    }
};

const ErrorPtr kFailure = Error::make("TestDomain", 7);

enum class Ending { Result, Error };

// Passes on whether this end was the one that counted. `result` is ignored for an error ending.
bool endAs(Operation& operation, Ending ending, const std::string& result)
{
    return ending == Ending::Result ? operation.endWithResult(Value(result)) : operation.endWithError(kFailure);
}

TEST_F(OperationTest, EndsOnceAndIgnoresEveryLaterEnd)
{
    const struct {
        Ending first, second;
    } cases[] = {{Ending::Result, Ending::Result},
                 {Ending::Result, Ending::Error},
                 {Ending::Error, Ending::Result},
                 {Ending::Error, Ending::Error}};
    for (const auto& c : cases) {
        // A fresh trace for each case, set before the probe and the recorder copy the pointer;
        // otherwise the entry counts below would add up over the cases.
        trace = std::make_shared<Trace>();
        auto operation = makeProbe();
        addRecorder(*operation, "handler finish", Operation::kEventDidFinish);
        operation->start();
        EXPECT_TRUE(endAs(*operation, c.first, "first"));
        // The later end is turned down whatever its kind, and the checks below show that it
        // changes neither the result nor the error and runs no handler again.
        EXPECT_FALSE(endAs(*operation, c.second, "second"));
        RunLoop::main().runUntilIdle();

        if (c.first == Ending::Result) {
            EXPECT_EQ(operation->resultObject(), Value("first"));
            EXPECT_EQ(operation->error(), nullptr);
        } else {
            EXPECT_TRUE(operation->resultObject().isNull());
            EXPECT_EQ(operation->error(), kFailure);
        }
        EXPECT_EQ(handlerEntries().size(), 1u);
        // One entry from the body, two from the hooks and one from the handler make 4.
        EXPECT_EQ(trace->entries().size(), 4u) << "main, both hooks and the handler, once each";
    }
}

TEST_F(OperationTest, RacingEndsFromTwoThreadsEndOnce)
{
    constexpr int kOperations = 64;
    std::vector<std::shared_ptr<ProbeOperation>> operations;
    // Counts in a plain handler instead of a recorder, so the trace holds only the entries of the
    // bodies and the hooks.
    std::atomic<int> handlersRun = 0;
    for (int i = 0; i < kOperations; ++i) {
        operations.push_back(makeProbe());
        operations.back()->addTarget(target, [&](Object&, Operation&, const Value&) { ++handlersRun; },
                                     Operation::kEventDidFinish);
        operations.back()->start();
    }
    for (auto& operation : operations) {
        // Both threads wait at the latch until the other has arrived, which brings the two ends as
        // close together as possible.
        std::latch go(2);
        std::atomic<int> wins = 0;
        std::thread withResult([&] {
            go.arrive_and_wait();
            // Adds 1 if this end was accepted and 0 if not, so the two threads together must add
            // exactly 1.
            wins += operation->endWithResult(Value("result"));
        });
        std::thread withError([&] {
            go.arrive_and_wait();
            wins += operation->endWithError(kFailure);
        });
        withResult.join();
        withError.join();
        EXPECT_EQ(wins, 1);
        // If the result won, it isn't null and there is no error: false against true. If the error
        // won, the two sides swap. They are equal only when both or neither were stored.
        EXPECT_NE(operation->resultObject().isNull(), operation->error() == nullptr) << "one outcome, not a mix";
    }
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return handlersRun == kOperations; }, 30));
    // The wait above stops as soon as the count is reached; this pump gives a surplus handler the
    // chance to run and spoil the count.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(handlersRun, kOperations);
    // Three entries for each of the 64 operations, 192 in all.
    EXPECT_EQ(trace->entries().size(), 3u * kOperations) << "main and each hook once per operation";
}

TEST_F(OperationTest, EndPathRunsHooksThenHandlersInOrderOnTheMainThread)
{
    for (bool endOnMain : {true, false}) {
        SCOPED_TRACE(endOnMain ? "ended on the main thread" : "ended on another thread");
        trace = std::make_shared<Trace>();
        auto operation = makeProbe();
        addRecorder(*operation, "handler first", Operation::kEventDidFinish);
        addRecorder(*operation, "handler second", Operation::kEventDidSucceed);
        addRecorder(*operation, "handler third", Operation::kEventDidFinish);
        operation->start();

        // The hooks are expected on the thread that calls the end, while the handlers run on the
        // main thread in both cases.
        std::string endedOn = endOnMain ? "main" : "other";
        if (endOnMain) {
            operation->endWithResult(Value("done"));
            // Synchronous: no pumping needed.
        } else {
            // Joined at once, so the hooks have run by the next line, but the handlers can't have:
            // the main loop hasn't turned since.
            std::thread([&] { operation->endWithResult(Value("done")); }).join();
            EXPECT_TRUE(handlerEntries().empty()) << "handlers wait for the main loop";
            RunLoop::main().runUntilIdle();
        }
        // The second handler listens for success and its neighbours for finish, yet they run in
        // the order they were added, not grouped by event.
        EXPECT_EQ(trace->entries(), (std::vector<std::string>{
                                        "main executing=1",
                                        "willFinish executing=1 finished=0 on " + endedOn,
                                        "didFinish executing=0 finished=1 result=done error=- on " + endedOn,
                                        "handler first on main",
                                        "handler second on main",
                                        "handler third on main",
                                    }));
    }
}

TEST_F(OperationTest, HandlersRunForTheEventsOfTheirMask)
{
    const struct {
        Ending ending;
        std::vector<std::string> expected;
    } cases[] = {
        {Ending::Result,
         {"handler start on main", "handler progress on main", "handler progress on main",
          "handler success on main", "handler finish on main"}},
        {Ending::Error,
         {"handler start on main", "handler progress on main", "handler progress on main",
          "handler fail on main", "handler finish on main"}},
    };
    for (const auto& c : cases) {
        trace = std::make_shared<Trace>();
        auto operation = makeProbe();
        addRecorder(*operation, "handler start", Operation::kEventDidStart);
        addRecorder(*operation, "handler success", Operation::kEventDidSucceed);
        addRecorder(*operation, "handler fail", Operation::kEventDidFail);
        addRecorder(*operation, "handler finish", Operation::kEventDidFinish);
        // Added last but expected before success and finish: the order added settles only which
        // handlers of the same end go first, not when an event happens.
        addRecorder(*operation, "handler progress", Operation::kEventProgress);

        operation->start();
        EXPECT_EQ(trace->entries().front(), "handler start on main") << "start handlers come before the body";
        // Two progress entries are expected, one for the total going to 10 and one for the
        // completed count going to 4. The two repeated calls below add none.
        operation->setTotalUnitCount(10);
        operation->setCompletedUnitCount(4);
        operation->setCompletedUnitCount(4);  // unchanged: no event
        operation->setTotalUnitCount(10);     // unchanged: no event
        EXPECT_EQ(operation->completedUnitCount(), 4);
        EXPECT_EQ(operation->totalUnitCount(), 10);
        // Ended on the main thread, so the handlers have run when this returns and no pump is
        // needed.
        endAs(*operation, c.ending, "r");
        EXPECT_EQ(handlerEntries(), c.expected);
    }
}

TEST_F(OperationTest, HandlersOfAGoneTargetAreSkipped)
{
    auto operation = makeProbe();
    auto goneTarget = std::make_shared<Object>();
    addRecorder(*operation, "handler kept", Operation::kEventDidFinish);
    addRecorder(*operation, "handler gone", Operation::kEventDidFinish, goneTarget);
    addRecorder(*operation, "handler kept too", Operation::kEventDidFinish);
    // Drops the last reference, as neither the operation nor the recorder owns the target. The
    // handlers added before and after it must still run.
    goneTarget.reset();
    operation->start();
    operation->endWithResult(Value());
    EXPECT_EQ(handlerEntries(), (std::vector<std::string>{"handler kept on main", "handler kept too on main"}));
}

TEST_F(OperationTest, EveryHandlerIsReleasedOnceTheOperationHasEnded)
{
    for (bool endOnMain : {true, false}) {
        SCOPED_TRACE(endOnMain ? "ended on the main thread" : "ended on another thread");
        auto operation = makeProbe();
        std::vector<std::weak_ptr<Object>> captured;
        // One handler for each event, including failure and progress, which don't occur here: the
        // end must release handlers that never ran as well.
        for (unsigned mask : {Operation::kEventDidStart, Operation::kEventDidSucceed, Operation::kEventDidFail,
                              Operation::kEventDidFinish, Operation::kEventProgress}) {
            auto capture = std::make_shared<Object>();
            captured.push_back(capture);
            operation->addTarget(target, [capture](Object&, Operation&, const Value&) {}, mask);
        }
        // A handler holding its own operation: a cycle until the handlers go.
        operation->addTarget(target, [operation](Object&, Operation&, const Value&) {}, Operation::kEventDidFinish);
        std::weak_ptr<Operation> weakOperation = operation;

        operation->start();
        // Nothing may be let go at the start, not even the start handler that has already run.
        // Each capture is owned by its handler alone, since the loop's own pointer is gone.
        for (const auto& capture : captured) EXPECT_FALSE(capture.expired());
        if (endOnMain)
            operation->endWithResult(Value());
        else
            std::thread([&] { operation->endWithResult(Value()); }).join();
        RunLoop::main().runUntilIdle();

        for (const auto& capture : captured) EXPECT_TRUE(capture.expired());
        // Drops the last reference held outside. The operation can be destroyed only if the
        // handler that captured it has been released.
        operation.reset();
        EXPECT_TRUE(weakOperation.expired());
    }
}

TEST_F(OperationTest, CancelWhileExecutingOnlySetsTheFlag)
{
    auto operation = makeProbe();
    addRecorder(*operation, "handler finish", Operation::kEventDidFinish);
    operation->start();
    // Cancelled from another thread and then pumped, so an end posted to the main loop by the
    // cancel would show up below.
    std::thread([&] { operation->cancel(); }).join();
    RunLoop::main().runUntilIdle();

    EXPECT_TRUE(operation->isCancelled());
    EXPECT_TRUE(operation->isExecuting());
    EXPECT_FALSE(operation->isFinished());
    EXPECT_TRUE(handlerEntries().empty());

    // The body still decides the outcome: a cancelled operation that was already executing can end
    // with a result and keep it.
    EXPECT_TRUE(operation->endWithResult(Value("cleaned up")));
    EXPECT_TRUE(operation->isCancelled()) << "the flag is sticky";
    EXPECT_EQ(operation->resultObject(), Value("cleaned up"));
    EXPECT_EQ(handlerEntries().size(), 1u);
}

TEST_F(OperationTest, AnOperationEndedBeforeItStartsNeverRuns)
{
    auto operation = makeProbe();
    addRecorder(*operation, "handler start", Operation::kEventDidStart);
    addRecorder(*operation, "handler finish", Operation::kEventDidFinish);
    // Both hooks and the finish handler run although the operation never executed, so the hooks
    // report executing=0 throughout.
    EXPECT_TRUE(operation->endWithError(kFailure));
    // Starting it afterwards has no effect: no start handler runs, the body isn't entered and the
    // trace gains no entry.
    operation->start();

    EXPECT_EQ(operation->mainCount, 0);
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(trace->entries(), (std::vector<std::string>{
                                    "willFinish executing=0 finished=0 on main",
                                    "didFinish executing=0 finished=1 result=- error=7 on main",
                                    "handler finish on main",
                                }));
}

TEST_F(OperationTest, StartingACancelledOperationEndsItWithItsCancellationError)
{
    const ErrorPtr kNotFound = Error::make("TestDomain", 404);
    for (const auto& cancellationError : {ErrorPtr(), kNotFound}) {
        trace = std::make_shared<Trace>();
        auto operation = makeProbe(cancellationError);
        addRecorder(*operation, "handler start", Operation::kEventDidStart);
        addRecorder(*operation, "handler success", Operation::kEventDidSucceed);
        addRecorder(*operation, "handler fail", Operation::kEventDidFail);
        // The cancel comes before the start, and starting is what ends the operation here. The
        // start handler stays silent, so each case expects a single entry for success or failure.
        operation->cancel();
        operation->start();

        EXPECT_EQ(operation->mainCount, 0);
        EXPECT_TRUE(operation->isFinished());
        EXPECT_EQ(operation->error(), cancellationError);
        EXPECT_EQ(handlerEntries(), (std::vector<std::string>{cancellationError ? "handler fail on main"
                                                                                : "handler success on main"}));
    }
}

TEST_F(OperationTest, ReadyWhenEveryDependencyHasFinishedAnyWay)
{
    auto operation = makeProbe();
    auto succeeds = makeProbe();
    auto fails = makeProbe();
    auto cancelled = makeProbe();
    auto removed = makeProbe();
    for (const auto& dependency : {succeeds, fails, cancelled, removed}) operation->addDependency(dependency);
    // Neither a dependency added twice nor the operation itself counts. Waiting for itself would
    // keep it from ever becoming ready.
    operation->addDependency(succeeds);
    operation->addDependency(operation);
    EXPECT_EQ(operation->dependencies().size(), 4u) << "no duplicates, not itself";

    succeeds->endWithResult(Value());
    fails->endWithError(kFailure);
    // Success and failure both satisfy a dependency; `cancelled` and `removed` are what still hold
    // it back.
    EXPECT_FALSE(operation->isReady());
    cancelled->cancel();
    // The start ends the cancelled dependency, which leaves `removed` as the only unfinished one.
    cancelled->start();
    EXPECT_FALSE(operation->isReady());
    // Taking away the last unfinished dependency makes the operation ready, though that dependency
    // never ended.
    operation->removeDependency(removed);
    EXPECT_TRUE(operation->isReady());

    // A finished operation lets go of its dependencies.
    std::weak_ptr<Operation> weakDependency = succeeds;
    // From here the operation's own list holds the last reference, so the pointer expires only
    // when that list is emptied.
    succeeds.reset();
    operation->start();
    operation->endWithResult(Value());
    EXPECT_TRUE(operation->dependencies().empty());
    EXPECT_TRUE(weakDependency.expired());
}

TEST_F(OperationTest, BlockOperationEndsWhenItsBlockReturnsAndLetsGoOfIt)
{
    for (bool cancelFirst : {false, true}) {
        SCOPED_TRACE(cancelFirst ? "cancelled first" : "run");
        auto capture = std::make_shared<Object>();
        std::weak_ptr<Object> weakCapture = capture;
        int runs = 0;
        bool executingInBlock = false;
        std::shared_ptr<BlockOperation> operation;
        // `operation` is captured by reference because it is still null when the lambda is made
        // and gets its value from this very assignment. A copy would stay null.
        operation = BlockOperation::make([&runs, &executingInBlock, &operation, capture] {
            ++runs;
            executingInBlock = operation->isExecuting();
        });
        // Leaves the block as the sole owner, so the weak pointer tells whether the block itself
        // was released.
        capture.reset();
        if (cancelFirst) operation->cancel();
        operation->start();

        EXPECT_EQ(runs, cancelFirst ? 0 : 1);
        EXPECT_EQ(executingInBlock, !cancelFirst);
        EXPECT_TRUE(operation->isFinished());
        EXPECT_TRUE(operation->resultObject().isNull());
        EXPECT_EQ(operation->error(), nullptr);
        // The operation is still alive here, so it must have dropped its block at the end, also
        // when a cancel kept the block from running.
        EXPECT_TRUE(weakCapture.expired());
    }
}

}  // namespace
