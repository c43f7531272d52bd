/*
 * Checks how an RLYOperation starts, ends, fails and is cancelled, using a probe whose body each
 * test supplies. A test starts the probe directly or through a queue, drains the main run loop so
 * that posted event callbacks have arrived, and then compares the operation's state with the tally
 * from countEvents(). Probes are asynchronous by default and stay executing until the test ends
 * them by hand, which lets a test look at them in between. The dependency test adds a plain block
 * operation that has to wait for such probes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/orvellakit/task/RLYSerialOperationQueue.h"

namespace {

// An operation whose body is given by the test; asynchronous unless told otherwise.
class ProbeOperation : public RLYOperation {
public:
    using Body = std::function<void(ProbeOperation&)>;

    // With both defaults the body does nothing but raise mainCount, so the operation keeps
    // executing until a test ends it.
    explicit ProbeOperation(Body body = {}, bool asynchronous = true)
        : mBody(std::move(body)), mAsynchronous(asynchronous)
    {
    }

    bool isAsynchronous() const override { return mAsynchronous; }

    // Stays 0 when the operation ends without its body having run, which is how the cancellation
    // test tells that it was never started.
    int mainCount = 0;
    // Whether the operation was still executing when main() returned.
    bool executingAfterMain = false;

    using RLYOperation::setError;
    using RLYOperation::setResultObject;

protected:
    void main() override
    {
        ++mainCount;
        // Calling an empty std::function throws std::bad_function_call, so a probe made without a
        // body skips the call.
        if (mBody) mBody(*this);
    }
    void mainDidReturn() override
    {
        // Read before the base implementation runs, so the flag tells what main() left behind and
        // not what the base does next.
        executingAfterMain = isExecuting();
        RLYOperation::mainDidReturn();
    }

private:
    Body mBody;
    bool mAsynchronous;
};

// Counts the events of one operation by mask.
struct EventCounts {
    int start = 0, fail = 0, finish = 0;
};

class RLYOperationTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so each one gets its own clock; only the test that
    // cancels a running operation moves it.
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    std::shared_ptr<Object> target = std::make_shared<Object>();

    // Registers one callback per event and returns the tally they share. Each lambda copies the
    // shared pointer, so the counts stay valid for as long as a callback exists. It has to be
    // called before the operation is started or queued, or the start event could be missed.
    std::shared_ptr<EventCounts> countEvents(Operation& operation)
    {
        auto counts = std::make_shared<EventCounts>();
        operation.addTarget(target, [counts](Object&, Operation&, const Value&) { ++counts->start; },
                            Operation::kEventDidStart);
        operation.addTarget(target, [counts](Object&, Operation&, const Value&) { ++counts->fail; },
                            Operation::kEventDidFail);
        operation.addTarget(target, [counts](Object&, Operation&, const Value&) { ++counts->finish; },
                            Operation::kEventDidFinish);
        return counts;
    }
};

const ErrorPtr kFailure = Error::make("TestDomain", 9);

// Runs the same sequence for a null result, a string result and an error. Null is a proper result
// here: ending with it must return true and fire finish once, with fail left at 0.
TEST_F(RLYOperationTest, EndsOnceWithAResultNullIncludedOrAnError)
{
    const struct {
        const char* name;
        Value result;
        ErrorPtr error;
    } cases[] = {
        {"null result", Value(), nullptr},
        {"string result", Value("done"), nullptr},
        {"error", Value(), kFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto operation = std::make_shared<ProbeOperation>();
        auto counts = countEvents(*operation);
        operation->start();
        EXPECT_TRUE(operation->isExecuting());

        // A set c.error picks the error path; the other two cases take the result path, even where
        // the result itself is null. This first end is the one that counts, so it must return
        // true.
        EXPECT_TRUE(c.error ? operation->endOperationWithError(c.error) : operation->endOperationWithResultObject(c.result));
        // Racing ends of either kind change nothing.
        EXPECT_FALSE(operation->endOperationWithResultObject(Value("late")));
        EXPECT_FALSE(operation->endOperationWithError(Error::make("TestDomain", 10)));
        // The counts are read only after the run loop has drained, so that callbacks posted to it
        // are included.
        RunLoop::main().runUntilIdle();

        EXPECT_TRUE(operation->isFinished());
        EXPECT_EQ(operation->resultObject(), c.result);
        EXPECT_EQ(operation->error(), c.error);
        EXPECT_EQ(counts->start, 1);
        EXPECT_EQ(counts->finish, 1);
        // A failure fires both events, fail 1 and finish 1, while a result fires finish alone.
        EXPECT_EQ(counts->fail, c.error ? 1 : 0);
    }
}

// The body must not run at all, so mainCount and the start count stay 0, while the 404 error makes
// fail and finish fire once each.
TEST_F(RLYOperationTest, CancelledBeforeItsQueueStartsItEndsWith404AndFiresFinishAndFail)
{
    // One waits in a serial queue behind a busy operation, the other in a queue of default width.
    auto serial = RLYSerialOperationQueue::make();
    auto wide = RLYOperationQueue::make();
    auto busy = std::make_shared<ProbeOperation>();
    serial->addOperation(busy);
    RunLoop::main().runUntilIdle();
    // The serial case rests on this: unless busy already holds the queue's single place, the
    // operation added below would not be waiting behind anything.
    ASSERT_TRUE(busy->isExecuting());

    // The casts give both elements the same type, without which the braced list could not be
    // deduced as one range.
    for (const auto& queue : {std::static_pointer_cast<OperationQueue>(serial), std::static_pointer_cast<OperationQueue>(wide)}) {
        SCOPED_TRACE(queue->className());
        auto operation = std::make_shared<ProbeOperation>();
        auto counts = countEvents(*operation);
        queue->addOperation(operation);
        // No turn of the run loop lies between adding and cancelling, so the operation is still
        // waiting at this point.
        operation->cancel();
        RunLoop::main().runUntilIdle();

        EXPECT_TRUE(operation->isCanceled());
        EXPECT_TRUE(operation->isFinished());
        EXPECT_EQ(operation->mainCount, 0);
        ASSERT_NE(operation->error(), nullptr);
        EXPECT_TRUE(operation->error()->is(RLYErrorDomain, 404));
        EXPECT_TRUE(operation->error()->userInfo().empty());
        EXPECT_EQ(counts->start, 0);
        EXPECT_EQ(counts->fail, 1);
        EXPECT_EQ(counts->finish, 1);
    }
    // Cancelling the waiting operation must not disturb the one ahead of it. An asynchronous probe
    // does not end by itself, so busy is ended by hand.
    EXPECT_TRUE(busy->isExecuting());
    busy->endOperationWithResultObject(Value());
}

TEST_F(RLYOperationTest, CancelWhileExecutingOnlySetsTheFlag)
{
    auto queue = RLYOperationQueue::make();
    auto operation = std::make_shared<ProbeOperation>();
    auto counts = countEvents(*operation);
    queue->addOperation(operation);
    RunLoop::main().runUntilIdle();

    operation->cancel();
    // Moving the clock on would bring out an end that cancel() had merely put off on a timer; none
    // may come.
    clock->advance(60);
    EXPECT_TRUE(operation->isCanceled());
    EXPECT_TRUE(operation->isExecuting());
    EXPECT_EQ(counts->finish, 0);
    EXPECT_TRUE(queue->containsOperation(operation));

    // The operation decides how it ends, here with a result.
    operation->endOperationWithResultObject(Value("cleaned up"));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(operation->resultObject(), Value("cleaned up"));
    EXPECT_EQ(counts->finish, 1);
    // Ending with a result after a cancel is not a failure, so the fail event stays silent.
    EXPECT_EQ(counts->fail, 0);
}

// These probes are made with asynchronous set to false, so the return of main() ends them with
// whatever was staged. A staged error beats a staged result, and an explicit end inside main()
// beats both the staged value and the end that would follow.
TEST_F(RLYOperationTest, ANonAsynchronousOperationEndsWhenMainReturnsWithWhatMainStaged)
{
    const struct {
        const char* name;
        ProbeOperation::Body body;
        Value result;
        ErrorPtr error;
    } cases[] = {
        {"nothing staged", [](ProbeOperation&) {}, Value(), nullptr},
        {"result staged", [](ProbeOperation& o) { o.setResultObject(Value("file")); }, Value("file"), nullptr},
        {"error staged", [](ProbeOperation& o) { o.setError(kFailure); }, Value(), kFailure},
        {"error wins over result",
         [](ProbeOperation& o) {
             o.setResultObject(Value("file"));
             o.setError(kFailure);
         },
         Value(), kFailure},
        {"ended inside main",
         [](ProbeOperation& o) {
             o.setResultObject(Value("staged"));
             // This end comes while main() is still running, so "own" is the outcome and "staged"
             // must not replace it afterwards.
             o.endOperationWithResultObject(Value("own"));
         },
         Value("own"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto operation = std::make_shared<ProbeOperation>(c.body, false);
        auto counts = countEvents(*operation);
        operation->start();

        // Checked before the run loop turns: the end happens inside start(), while the finish
        // event is counted only after the drain.
        EXPECT_TRUE(operation->isFinished());
        EXPECT_EQ(operation->resultObject(), c.result);
        EXPECT_EQ(operation->error(), c.error);
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(counts->finish, 1);
    }
}

// The counterpart of the test above: returning from main() ends nothing here, and the staged error
// is gone once the explicit end supplies a result.
TEST_F(RLYOperationTest, AnAsynchronousOperationIgnoresWhatMainStaged)
{
    auto operation = std::make_shared<ProbeOperation>([](ProbeOperation& o) { o.setError(kFailure); });
    operation->start();
    RunLoop::main().runUntilIdle();

    EXPECT_TRUE(operation->executingAfterMain);
    EXPECT_TRUE(operation->isExecuting());
    operation->endOperationWithResultObject(Value("later"));
    EXPECT_EQ(operation->error(), nullptr);
    EXPECT_EQ(operation->resultObject(), Value("later"));
}

// A dependency is settled once it has ended, whatever the outcome: here by a result, by an error
// and by a cancel before its start. The block may run only after the last of the three.
TEST_F(RLYOperationTest, AddedDependenciesHoldTheOperationUntilEachHasEndedAnyWay)
{
    auto queue = RLYOperationQueue::make();
    auto succeeding = std::make_shared<ProbeOperation>();
    auto failing = std::make_shared<ProbeOperation>();
    auto cancelled = std::make_shared<ProbeOperation>();
    bool ran = false;
    auto dependent = BlockOperation::make([&ran] { ran = true; });
    rly_addDependencies(*dependent, {succeeding, failing, cancelled});
    EXPECT_EQ(dependent->dependencies().size(), 3u);

    // The dependent goes in first, so only its dependencies can keep it waiting, not its place in
    // the queue.
    queue->addOperation(dependent);
    for (const auto& operation : {succeeding, failing, cancelled}) queue->addOperation(operation);
    cancelled->cancel();
    // After this drain the cancelled operation has ended and the other two are still open, so one
    // of three dependencies is settled and ran must be false.
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(ran);

    succeeding->endOperationWithResultObject(Value());
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(ran);

    failing->endOperationWithError(kFailure);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(ran);
}

}  // namespace
