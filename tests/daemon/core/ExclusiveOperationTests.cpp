#include "daemon/core/LRNExclusiveOperationManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreTestEnvironment.h"
#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYQueue.h"

namespace {

// An operation that runs until something ends it.
class OpenEndedOperation final : public RLYOperation {
public:
    std::string_view className() const override { return "OpenEndedOperation"; }

protected:
    void main() override {}
};

class TakeOverRequest : public Object {
public:
    std::string_view className() const override { return "OVKTakeOverRequest"; }
};

// Stands in for the operations that take over the device (opening an app, locking it): it asks for
// the device in its body and holds it until it is cancelled, then needs `releaseDelay` seconds to
// let go, as an operation that undoes what it showed. Cancelled while waiting, it keeps the base's
// handling and ends with 404 only once its turn comes.
class TakeOverOperation final : public LRNTaskOperation {
public:
    explicit TakeOverOperation(double releaseDelay = 0)
        : LRNTaskOperation(std::make_shared<TakeOverRequest>(), LRNTaskOperationContext::make(), {}),
          mReleaseDelay(releaseDelay)
    {
    }

    std::string_view className() const override { return "TakeOverOperation"; }

    void cancel() override
    {
        LRNTaskOperation::cancel();
        rly_performBlockOnMainRunLoop([weak = weakAs<TakeOverOperation>()] {
            if (auto self = weak.lock(); self && self->exclusive) self->release();
        });
    }

    int becameExclusive = 0;
    bool exclusive = false;

protected:
    void runWithRequest(const std::shared_ptr<Object>&) override { becomeExclusive(); }
    void operationDidBecomeExclusive() override
    {
        ++becameExclusive;
        exclusive = true;
        if (isCanceled()) release();
    }

private:
    void release()
    {
        RunLoop::main().scheduleTimer(mReleaseDelay, [weak = weakAs<TakeOverOperation>()](Timer&) {
            if (auto self = weak.lock()) self->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        });
    }

    const double mReleaseDelay;
};

bool endedWith404(const Operation& operation)
{
    return operation.isFinished() && operation.error() && operation.error()->is(RLYErrorDomain, kRLYCancelledErrorCode) &&
           operation.error()->userInfo().empty();
}

class ExclusiveOperationTest : public CoreTest {
protected:
    std::shared_ptr<LRNExclusiveOperationManager> manager = LRNExclusiveOperationManager::sharedManager();

    // Starts each operation; their bodies ask for the device in this order on the main loop.
    static void request(const std::vector<std::shared_ptr<TakeOverOperation>>& operations)
    {
        for (const auto& operation : operations) operation->start();
        runMainLoop();
    }
    bool heardExclusive(const TakeOverOperation& operation) const
    {
        return log->contains(operation.description() + ": Did become exclusive");
    }
};

TEST_F(ExclusiveOperationTest, TheManagerLetsEachNewcomerWaitOnlyForTheOperationRecordedWhenItAsked)
{
    auto fresh = LRNExclusiveOperationManager::make();
    std::vector<std::string> turns;
    auto a = std::make_shared<OpenEndedOperation>();
    auto b = std::make_shared<OpenEndedOperation>();
    auto c = std::make_shared<OpenEndedOperation>();
    for (const auto& operation : {a, b, c}) operation->start();

    fresh->makeOperationExclusive(a, [&turns] { turns.push_back("a"); });
    EXPECT_TRUE(turns.empty());  // never inline
    runMainLoop();
    ASSERT_EQ(turns, std::vector<std::string>{"a"});
    EXPECT_FALSE(a->isCancelled());

    fresh->makeOperationExclusive(b, [&turns] { turns.push_back("b"); });
    EXPECT_TRUE(a->isCancelled());
    EXPECT_EQ(fresh->exclusiveOperation(), b);
    const std::shared_ptr<Operation> cToken = fresh->makeOperationExclusive(c, [&turns] { turns.push_back("c"); });
    EXPECT_TRUE(b->isCancelled());
    EXPECT_EQ(fresh->exclusiveOperation(), c);
    runMainLoop();
    EXPECT_EQ(turns, std::vector<std::string>{"a"});

    // The manager ends nobody: b's turn is gone, and c waits for b alone, not for a.
    b->endOperationWithResultObject({});
    runMainLoop();
    EXPECT_EQ(turns, (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(cToken->isFinished());
    EXPECT_FALSE(a->isFinished());

    // Late finishes leave the newcomer recorded; its own finish clears the record.
    a->endOperationWithResultObject({});
    runMainLoop();
    EXPECT_EQ(fresh->exclusiveOperation(), c);
    c->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    runMainLoop();
    EXPECT_FALSE(fresh->exclusiveOperation());
    EXPECT_EQ(turns, (std::vector<std::string>{"a", "c"}));
}

TEST_F(ExclusiveOperationTest, ANewcomerCancelsTheHolderAndTakesOverOnlyOnceTheHolderHasLetGo)
{
    auto holder = std::make_shared<TakeOverOperation>(0.5);
    request({holder});
    ASSERT_EQ(holder->becameExclusive, 1);
    EXPECT_EQ(manager->exclusiveOperation(), holder);

    auto newcomer = std::make_shared<TakeOverOperation>();
    request({newcomer});
    EXPECT_TRUE(holder->isCancelled());
    EXPECT_EQ(manager->exclusiveOperation(), newcomer);  // promised at once

    clock->advance(0.4);
    EXPECT_FALSE(holder->isFinished());
    EXPECT_EQ(newcomer->becameExclusive, 0);

    clock->advance(0.2);
    EXPECT_TRUE(endedWith404(*holder));
    EXPECT_EQ(newcomer->becameExclusive, 1);
    EXPECT_EQ(manager->exclusiveOperation(), newcomer);  // the holder's late finish clears nothing

    newcomer->endOperationWithResultObject({});
    runMainLoop();
    EXPECT_FALSE(manager->exclusiveOperation());
}

TEST_F(ExclusiveOperationTest, OfThreeRequestsInARowTheSecondEndsWithoutItsTurnAndTheThirdWaitsOnlyForTheSecond)
{
    auto first = std::make_shared<TakeOverOperation>(2.0);
    request({first});
    ASSERT_EQ(first->becameExclusive, 1);

    auto second = std::make_shared<TakeOverOperation>();
    auto third = std::make_shared<TakeOverOperation>();
    request({second, third});

    // The second keeps the base's cancel handling, yet it does not hold the third back for ever.
    EXPECT_TRUE(second->isCancelled());
    EXPECT_TRUE(endedWith404(*second));
    EXPECT_EQ(second->becameExclusive, 0);
    EXPECT_FALSE(heardExclusive(*second));
    EXPECT_TRUE(log->contains(second->description() + ": Superseded before becoming exclusive"));

    EXPECT_EQ(third->becameExclusive, 1);
    EXPECT_FALSE(first->isFinished());  // still letting go
    EXPECT_EQ(manager->exclusiveOperation(), third);

    clock->advance(2.0);
    EXPECT_TRUE(endedWith404(*first));
    EXPECT_EQ(manager->exclusiveOperation(), third);
    EXPECT_FALSE(third->isFinished());
    EXPECT_EQ(third->becameExclusive, 1);
}

TEST_F(ExclusiveOperationTest, AClientsCancelAloneLeavesAWaitingOperationWaitingForItsTurn)
{
    auto holder = std::make_shared<TakeOverOperation>(1.0);
    request({holder});
    auto waiting = std::make_shared<TakeOverOperation>();
    request({waiting});

    waiting->cancel();
    clock->advance(0.5);
    EXPECT_TRUE(waiting->isExecuting());

    clock->advance(0.5);
    EXPECT_TRUE(endedWith404(*holder));
    EXPECT_EQ(waiting->becameExclusive, 1);
    EXPECT_TRUE(endedWith404(*waiting));
    EXPECT_FALSE(manager->exclusiveOperation());
}

TEST_F(ExclusiveOperationTest, AWaitingOperationThatEndsWithdrawsItsWait)
{
    auto holder = std::make_shared<TakeOverOperation>(1.0);
    request({holder});
    auto waiting = std::make_shared<TakeOverOperation>();
    request({waiting});

    ASSERT_TRUE(waiting->endOperationWithResultObject({}));
    runMainLoop();
    EXPECT_FALSE(manager->exclusiveOperation());

    clock->advance(1.0);
    ASSERT_TRUE(holder->isFinished());
    EXPECT_EQ(waiting->becameExclusive, 0);
    EXPECT_FALSE(heardExclusive(*waiting));
    EXPECT_TRUE(waiting->error() == nullptr);  // its own end, not a 404 of being superseded

    // With nothing recorded, the next request's turn comes at once.
    auto next = std::make_shared<TakeOverOperation>();
    request({next});
    EXPECT_EQ(next->becameExclusive, 1);
    EXPECT_EQ(manager->exclusiveOperation(), next);
}

}  // namespace
