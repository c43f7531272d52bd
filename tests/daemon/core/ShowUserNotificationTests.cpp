#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "daemon/core/LRNShowUserNotificationOperation.h"
#include "daemon/core/LRNUserNotificationResultObject.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/services/simulated/SimulatedTablet.h"
#include "support/SimulatedTabletRoot.h"

namespace {

using ShowOperation = LRNShowUserNotificationOperation;
using Stage = SimulatedAlertService::Stage;

Value::Dictionary joinOptions(const std::string& header = "Join Biology?")
{
    return {
        {std::string(AlertService::kHeaderKey), header},
        {std::string(AlertService::kDefaultButtonTitleKey), "Join"},
        {std::string(AlertService::kAlternateButtonTitleKey), "Not Now"},
        {std::string(AlertService::kTopMostKey), true},
        {std::string(AlertService::kDismissOnLockKey), false},
        {std::string(AlertService::kDontDismissOnUnlockKey), true},
    };
}

class ShowUserNotificationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::shared_ptr<SimulatedTablet> tablet = mRoot.tablet();
        ASSERT_TRUE(tablet);
        alerts = tablet->alertService();
    }

    std::shared_ptr<ShowOperation> show(Value::Dictionary options = joinOptions(), double timeout = 0,
                                     std::uint64_t flags = AlertService::kPlainAlertLevel)
    {
        auto operation = std::make_shared<ShowOperation>(std::move(options), timeout, flags);
        queue->addOperation(operation);
        RunLoop::main().runUntilIdle();
        return operation;
    }

    static std::shared_ptr<const LRNUserNotificationResultObject> resultOf(const ShowOperation& operation)
    {
        return operation.resultObject().objectAs<LRNUserNotificationResultObject>();
    }

    static void expectEndedWith(const ShowOperation& operation, std::string_view domain, std::int64_t code)
    {
        ASSERT_TRUE(operation.isFinished());
        ASSERT_TRUE(operation.error());
        EXPECT_TRUE(operation.error()->is(domain, code)) << operation.error()->description();
    }

    SimulatedTabletRoot mRoot;
    TestLogSink::Installation mLog = TestLogSink::install();
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    std::shared_ptr<RLYOperationQueue> queue = RLYOperationQueue::make();
    std::shared_ptr<SimulatedAlertService> alerts;
};

TEST_F(ShowUserNotificationTest, EndsWithTheButtonFromTheLowTwoBitsOfTheAnswer)
{
    const struct {
        std::uint64_t button;
        std::uint64_t extraHighBits;
        std::uint64_t responseFlags;
    } cases[] = {
        {AlertService::kResponseDefault, 0, 0},
        {AlertService::kResponseAlternate, 0, 1},
        {AlertService::kResponseOther, 0, 2},
        {AlertService::kResponseOther, 0x10000, 0x10002},
        {AlertService::kResponseAlternate, 0xFF00, 0xFF01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.responseFlags);
        auto operation = show(joinOptions(), 0, 0x10003);
        auto current = alerts->currentAlert();
        ASSERT_TRUE(current);
        EXPECT_EQ(current->options, joinOptions());
        EXPECT_EQ(current->flags, 0x10003u);
        EXPECT_EQ(current->timeout, 0.0);
        EXPECT_EQ(ShowOperation::sharedMapTable().size(), 1u);

        ASSERT_TRUE(alerts->answer(c.button, {}, c.extraHighBits));
        EXPECT_TRUE(operation->isExecuting()) << "the answer arrives on the main run loop";
        RunLoop::main().runUntilIdle();
        ASSERT_TRUE(operation->isFinished());
        EXPECT_FALSE(operation->error());
        auto result = resultOf(*operation);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->responseFlags(), c.responseFlags);
        EXPECT_EQ(result->selectedResponse(), c.button);
        EXPECT_TRUE(result->responseDictionary().empty());
        EXPECT_TRUE(alerts->alerts().back().released);
        EXPECT_TRUE(ShowOperation::sharedMapTable().empty());
    }
}

TEST_F(ShowUserNotificationTest, AnswersCarryWhatWasTypedIntoTheTextFields)
{
    Value::Dictionary options = joinOptions("Enroll in Biology");
    options.emplace(std::string(AlertService::kTextFieldTitlesKey), Value::Array{"PIN"});
    auto operation = show(options, 0, AlertService::kPlainAlertLevel | AlertService::secureTextFieldFlag(0));
    ASSERT_TRUE(alerts->currentAlert());
    EXPECT_TRUE(alerts->currentAlert()->isTextFieldSecure(0));
    ASSERT_TRUE(alerts->answer(AlertService::kResponseDefault, {"4711"}));
    RunLoop::main().runUntilIdle();
    auto result = resultOf(*operation);
    ASSERT_TRUE(result);
    const Value kTyped = Value::Array{"4711"};
    EXPECT_EQ(result->responseDictionary(), (Value::Dictionary{{std::string(AlertService::kTextFieldValuesKey), kTyped}}));
    EXPECT_EQ(result->description().find("4711"), std::string::npos) << "what was typed stays out of descriptions";
}

TEST_F(ShowUserNotificationTest, CancelledBeforeTheAlertIsShownItEndsWith404AndShowsNothing)
{
    // Cancelled while waiting in its queue, and cancelled after it started but before its turn on
    // the main run loop.
    auto waiting = std::make_shared<ShowOperation>(joinOptions(), 0, AlertService::kPlainAlertLevel);
    waiting->cancel();
    queue->addOperation(waiting);
    auto started = std::make_shared<ShowOperation>(joinOptions(), 0, AlertService::kPlainAlertLevel);
    started->start();
    started->cancel();
    RunLoop::main().runUntilIdle();

    expectEndedWith(*waiting, RLYErrorDomain, 404);
    expectEndedWith(*started, RLYErrorDomain, 404);
    EXPECT_TRUE(alerts->alerts().empty());
    EXPECT_TRUE(ShowOperation::sharedMapTable().empty());
}

TEST_F(ShowUserNotificationTest, CancelledWhileShownTheAlertIsWithdrawnAndItEndsWith404)
{
    for (bool fromAnotherThread : {false, true}) {
        SCOPED_TRACE(fromAnotherThread ? "from another thread" : "on the main thread");
        auto operation = show();
        ASSERT_TRUE(alerts->currentAlert());
        if (fromAnotherThread)
            std::thread([operation] { operation->cancel(); }).join();
        else
            operation->cancel();
        EXPECT_TRUE(alerts->currentAlert()) << "the alert is touched on the main run loop only";
        RunLoop::main().runUntilIdle();

        expectEndedWith(*operation, RLYErrorDomain, 404);
        const auto record = alerts->alerts().back();
        EXPECT_EQ(record.stage, Stage::Withdrawn);
        EXPECT_EQ(record.responseFlags, AlertService::kResponseCancelled);
        EXPECT_TRUE(record.released);
        EXPECT_FALSE(alerts->currentAlert());
        EXPECT_TRUE(ShowOperation::sharedMapTable().empty());
    }
}

TEST_F(ShowUserNotificationTest, AnAlertHeldBehindAnotherIsShownOnceThatOneIsAnswered)
{
    auto first = show(joinOptions("First"));
    auto second = show(joinOptions("Second"));
    auto third = show(joinOptions("Third"));
    EXPECT_EQ(alerts->currentAlert()->header(), "First");
    EXPECT_EQ(alerts->alerts()[1].stage, Stage::Held);
    EXPECT_TRUE(second->isExecuting());

    // A held alert that is withdrawn ends its operation without ever being shown.
    third->cancel();
    RunLoop::main().runUntilIdle();
    expectEndedWith(*third, RLYErrorDomain, 404);
    EXPECT_EQ(alerts->currentAlert()->header(), "First");

    alerts->answer(AlertService::kResponseAlternate);
    RunLoop::main().runUntilIdle();
    ASSERT_TRUE(resultOf(*first));
    EXPECT_EQ(resultOf(*first)->selectedResponse(), AlertService::kResponseAlternate);
    EXPECT_TRUE(second->isExecuting());
    ASSERT_TRUE(alerts->currentAlert());
    EXPECT_EQ(alerts->currentAlert()->header(), "Second");

    alerts->answer(AlertService::kResponseDefault);
    RunLoop::main().runUntilIdle();
    ASSERT_TRUE(resultOf(*second));
    EXPECT_EQ(resultOf(*second)->selectedResponse(), AlertService::kResponseDefault);
    EXPECT_EQ(alerts->alerts()[2].stage, Stage::Withdrawn);
    EXPECT_TRUE(ShowOperation::sharedMapTable().empty());
}

TEST_F(ShowUserNotificationTest, ARefusedAlertEndsWithOVK9AndTheServicesErrorNumber)
{
    alerts->failNextCreation(5);
    auto refused = show();
    expectEndedWith(*refused, OVKErrorDomain, 9);
    EXPECT_EQ(refused->error()->userInfo(), (Value::Dictionary{{std::string(kOVKBellcueErrorCodeKey), 5}}));

    // Options the service cannot show are refused the same way, with its own number.
    auto invalid = show(Value::Dictionary{{std::string(AlertService::kHeaderKey), 42}});
    expectEndedWith(*invalid, OVKErrorDomain, 9);
    EXPECT_EQ(invalid->error()->userInfo(),
              (Value::Dictionary{{std::string(kOVKBellcueErrorCodeKey), AlertService::kErrorInvalidOptions}}));
    EXPECT_TRUE(alerts->alerts().empty());
    EXPECT_TRUE(ShowOperation::sharedMapTable().empty());
}

TEST_F(ShowUserNotificationTest, ACancelAfterTheEndTouchesNothing)
{
    auto operation = show();
    alerts->answer(AlertService::kResponseOther);
    RunLoop::main().runUntilIdle();
    ASSERT_TRUE(resultOf(*operation));

    operation->cancel();
    RunLoop::main().runUntilIdle();
    const auto record = alerts->alerts().back();
    EXPECT_EQ(record.callsAfterRelease, 0u);
    EXPECT_EQ(record.stage, Stage::Answered);
    EXPECT_EQ(record.responseFlags, AlertService::kResponseOther);
    EXPECT_FALSE(operation->error());
    EXPECT_EQ(resultOf(*operation)->selectedResponse(), AlertService::kResponseOther);
}

TEST_F(ShowUserNotificationTest, TheAlertStaysUpWithoutATimeOutAndGoesCancelledAfterOne)
{
    auto untimed = show(joinOptions("Untimed"));
    clock->advance(7 * 24 * 3600);
    EXPECT_TRUE(untimed->isExecuting());
    EXPECT_EQ(alerts->currentAlert()->header(), "Untimed");
    alerts->answer(AlertService::kResponseDefault);
    RunLoop::main().runUntilIdle();

    auto timed = show(joinOptions("Timed"), 30);
    clock->advance(29.5);
    EXPECT_TRUE(timed->isExecuting());
    clock->advance(0.5);
    ASSERT_TRUE(resultOf(*timed)) << "a time-out is an answer, not a failure";
    EXPECT_EQ(resultOf(*timed)->selectedResponse(), AlertService::kResponseCancelled);
    EXPECT_EQ(alerts->alerts().back().stage, Stage::TimedOut);
}

TEST_F(ShowUserNotificationTest, TheTableKeepsTheOperationUntilItsAlertIsAnswered)
{
    std::weak_ptr<ShowOperation> weak = show();
    queue.reset();
    EXPECT_FALSE(weak.expired()) << "shown, so held by the table";

    alerts->answer(AlertService::kResponseDefault);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(weak.expired()) << "answered: nothing holds it any more";
    EXPECT_TRUE(ShowOperation::sharedMapTable().empty());
}

TEST_F(ShowUserNotificationTest, EndedSomeOtherWayWhileShownItsAlertGoesWithoutAnAnswer)
{
    auto operation = show(joinOptions("First"));
    show(joinOptions("Next"));
    operation->endOperationWithError(Error::make("TestDomain", 1));
    RunLoop::main().runUntilIdle();

    const auto record = alerts->alerts()[0];
    EXPECT_TRUE(record.released);
    EXPECT_EQ(record.stage, Stage::Withdrawn);
    EXPECT_EQ(alerts->currentAlert()->header(), "Next");
    EXPECT_EQ(ShowOperation::sharedMapTable().size(), 1u) << "only the next alert's operation";
    EXPECT_TRUE(operation->error()->is("TestDomain", 1));
}

} // namespace
