#include "daemon/core/LRNTaskOperation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreTestEnvironment.h"
#include "daemon/core/LRNDevice.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"

namespace {

class TestRequest : public Object {
public:
    std::string_view className() const override { return "OVKTestRequest"; }
};
class OtherRequest : public Object {
public:
    std::string_view className() const override { return "OVKOtherRequest"; }
};

// An operation that records what the base lets it do.
class RecordingOperation : public LRNTaskOperation {
public:
    RecordingOperation(std::shared_ptr<LRNTaskOperationDelegate> delegate = nullptr, bool requiresUser = false)
        : LRNTaskOperation(std::make_shared<TestRequest>(), LRNTaskOperationContext::make(), delegate),
          mRequiresUser(requiresUser)
    {
    }

    bool requireLoggedInUser() const override
    {
        ++loginChecks;
        return mRequiresUser;
    }

    using LRNTaskOperation::beginAsking;
    using LRNTaskOperation::invalidRequestField;
    using LRNTaskOperation::validateRequestClass;

    mutable int loginChecks = 0;
    int bodyRuns = 0;
    int becameExclusive = 0;
    std::vector<std::string> heardFromChildren;
    std::shared_ptr<LRNTaskOperation> finishedPrompt;
    bool askingWhenPromptFinished = true;

    void didPostNotificationWithName(RLYTaskOperation& sender, const std::string& name,
                                     const Value::Dictionary& userInfo) override
    {
        heardFromChildren.push_back(name);
        LRNTaskOperation::didPostNotificationWithName(sender, name, userInfo);
    }

protected:
    void runWithRequest(const std::shared_ptr<Object>&) override { ++bodyRuns; }
    void operationDidBecomeExclusive() override { ++becameExclusive; }
    void askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>& prompt) override
    {
        finishedPrompt = prompt;
        askingWhenPromptFinished = isAsking();
    }

private:
    const bool mRequiresUser;
};

// Stands where the dispatcher stands: the top of the chain, the one that runs children, and the
// notification delegate of the concrete operation.
class ChainTop : public LRNTaskOperationDelegate, public RLYTaskOperationNotificationDelegate {
public:
    struct Enqueued {
        LRNTaskOperation* sender;
        std::shared_ptr<RLYOperation> operation;
    };
    std::vector<Enqueued> enqueued;
    std::vector<std::string> notifications;

    void needsToEnqueueOperation(LRNTaskOperation& sender, const std::shared_ptr<RLYOperation>& operation) override
    {
        enqueued.push_back({&sender, operation});
    }
    void didPostNotificationWithName(RLYTaskOperation&, const std::string& name, const Value::Dictionary&) override
    {
        notifications.push_back(name);
    }
};

using LRNTaskOperationTest = CoreTest;

TEST_F(LRNTaskOperationTest, AnOperationThatNoLongerExecutesWhenRunComesDoesNothing)
{
    auto operation = std::make_shared<RecordingOperation>(nullptr, true);
    operation->start();  // the body is now due on the main thread
    ASSERT_TRUE(operation->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode)));

    runMainLoop();

    EXPECT_EQ(operation->loginChecks, 0);
    EXPECT_EQ(operation->bodyRuns, 0);
    EXPECT_TRUE(operation->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
}

TEST_F(LRNTaskOperationTest, ACancelledOperationThatStillExecutesRunsItsBody)
{
    auto operation = std::make_shared<RecordingOperation>();
    operation->start();
    operation->cancel();

    runMainLoop();

    EXPECT_EQ(operation->bodyRuns, 1);
    EXPECT_FALSE(operation->isFinished());
}

// The login state is fixed when the device model is made, so each state is a test case (and a
// process) of its own.
class LoginStateTest : public CoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LoginStateTest, OnlyOperationsThatRequireAUserAreRefusedAtTheLoginScreen)
{
    const bool loginScreen = GetParam();
    if (loginScreen) showLoginScreen();
    ASSERT_EQ(LRNDevice::currentDevice()->loginState(), loginScreen ? 3 : 0);

    for (const bool requiresUser : {true, false}) {
        SCOPED_TRACE(requiresUser ? "requires a user" : "requires no user");
        auto queue = RLYOperationQueue::make("test");
        auto operation = std::make_shared<RecordingOperation>(nullptr, requiresUser);
        queue->addOperation(operation);

        runMainLoop();

        if (loginScreen && requiresUser) {
            EXPECT_EQ(operation->bodyRuns, 0);
            ASSERT_TRUE(operation->isFinished());
            ASSERT_TRUE(operation->error());
            EXPECT_TRUE(operation->error()->is(OVKErrorDomain, 106));
            EXPECT_TRUE(operation->error()->userInfo().empty());
        } else {
            EXPECT_EQ(operation->bodyRuns, 1);
            EXPECT_FALSE(operation->isFinished());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Device, LoginStateTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LoginScreen" : "UserLoggedIn"; });

TEST_F(LRNTaskOperationTest, AGrandchildClimbsToTheTopOnceAndItsNotificationReachesTheTopOnce)
{
    auto top = std::make_shared<ChainTop>();
    auto concrete = std::make_shared<RecordingOperation>(top);
    concrete->setNotificationDelegate(top);
    auto child = std::make_shared<RecordingOperation>(concrete);
    auto grandchild = std::make_shared<RecordingOperation>(child);

    concrete->enqueueOperation(child);
    child->enqueueOperation(grandchild);

    ASSERT_EQ(top->enqueued.size(), 2u);
    EXPECT_EQ(top->enqueued[0].operation, child);
    EXPECT_EQ(top->enqueued[1].operation, grandchild);
    EXPECT_EQ(top->enqueued[1].sender, concrete.get());
    EXPECT_EQ(grandchild->notificationDelegate().get(), static_cast<RLYTaskOperationNotificationDelegate*>(concrete.get()));

    grandchild->postNotificationWithName("Progressed", {{"step", Value(1)}});

    EXPECT_EQ(top->notifications, std::vector<std::string>{"Progressed"});
    EXPECT_EQ(concrete->heardFromChildren, std::vector<std::string>{"Progressed"});
    EXPECT_TRUE(child->heardFromChildren.empty());
}

TEST_F(LRNTaskOperationTest, AChildWithNoOneToRunItEndsCancelled)
{
    auto parent = std::make_shared<RecordingOperation>();
    auto child = std::make_shared<RecordingOperation>();

    parent->enqueueOperation(child);

    EXPECT_TRUE(child->isCancelled());
    ASSERT_TRUE(child->isFinished());
    EXPECT_TRUE(child->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
    EXPECT_EQ(child->bodyRuns, 0);
}

TEST_F(LRNTaskOperationTest, BecomingExclusiveReachesTheOperationOnTheMainThreadUnlessItEndedFirst)
{
    for (const bool endsFirst : {false, true}) {
        SCOPED_TRACE(endsFirst ? "ends while waiting" : "waits");
        auto log = TestLogSink::install();  // a new operation may take the address of the last one
        auto operation = std::make_shared<RecordingOperation>();
        operation->start();
        runMainLoop();

        operation->becomeExclusive();
        EXPECT_EQ(operation->becameExclusive, 0);  // never inline
        if (endsFirst) operation->endOperationWithResultObject({});
        runMainLoop();

        EXPECT_EQ(operation->becameExclusive, endsFirst ? 0 : 1);
        EXPECT_TRUE(log->contains(operation->description() + ": Request to become exclusive"));
        EXPECT_EQ(log->contains(operation->description() + ": Did become exclusive"), !endsFirst);
        operation->endOperationWithResultObject({});
    }
}

TEST_F(LRNTaskOperationTest, APromptIsForgottenBeforeItsFinishIsHandedOnAndCancelledWithItsOperation)
{
    auto top = std::make_shared<ChainTop>();
    auto operation = std::make_shared<RecordingOperation>(top);
    auto prompt = std::make_shared<RecordingOperation>(operation);
    operation->start();
    runMainLoop();

    operation->beginAsking(prompt);
    ASSERT_TRUE(operation->isAsking());
    ASSERT_EQ(top->enqueued.size(), 1u);
    EXPECT_EQ(top->enqueued[0].operation, prompt);

    operation->cancel();
    EXPECT_FALSE(prompt->isCancelled());  // the prompt is touched on the main run loop only
    runMainLoop();
    EXPECT_TRUE(prompt->isCancelled());

    prompt->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    runMainLoop();
    EXPECT_EQ(operation->finishedPrompt, prompt);
    EXPECT_FALSE(operation->askingWhenPromptFinished);
    EXPECT_FALSE(operation->isAsking());
}

TEST_F(LRNTaskOperationTest, ValidationReportsEachStepInTheDomainOfItsRequestFamily)
{
    using Family = LRNTaskOperation::RequestFamily;
    const struct {
        Family family;
        std::string_view classDomain, classKey, fieldDomain, fieldKey;
    } cases[] = {
        {Family::Product, OVKErrorDomain, kOVKInvalidParameterErrorKey, OVKErrorDomain, kOVKInvalidParameterErrorKey},
        {Family::DeviceManagement, RLYErrorDomain, kRLYInvalidParameterErrorKey, RLYErrorDomain, kRLYInvalidParameterErrorKey},
        {Family::ProductWithTaskLayerFields, OVKErrorDomain, kOVKInvalidParameterErrorKey, RLYErrorDomain,
         kRLYInvalidParameterErrorKey},
        {Family::JoinControlGroup, RLYErrorDomain, kRLYInvalidParameterErrorKey, RLYErrorDomain, kRLYInvalidParameterErrorKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.classDomain);
        ErrorPtr error;
        EXPECT_TRUE(RecordingOperation::validateRequestClass<TestRequest>(std::make_shared<TestRequest>(), c.family, &error));
        EXPECT_FALSE(error);

        EXPECT_FALSE(RecordingOperation::validateRequestClass<TestRequest>(std::make_shared<OtherRequest>(), c.family, &error));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(c.classDomain, 2));
        EXPECT_EQ(error->userInfo(), (Value::Dictionary{{std::string(c.classKey), Value("request")}}));

        error = nullptr;
        EXPECT_FALSE(RecordingOperation::invalidRequestField(c.family, "invitation.courseName", &error));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(c.fieldDomain, 2));
        EXPECT_EQ(error->userInfo(), (Value::Dictionary{{std::string(c.fieldKey), Value("request.invitation.courseName")}}));

        // The base validation comes first, in the task layer's terms, and nothing needs a slot.
        error = nullptr;
        EXPECT_FALSE(RecordingOperation::validateRequestClass<TestRequest>(nullptr, c.family, &error));
        EXPECT_TRUE(error->is(RLYErrorDomain, 2));
        EXPECT_FALSE(RecordingOperation::validateRequestClass<TestRequest>(std::make_shared<OtherRequest>(), c.family, nullptr));
        EXPECT_FALSE(RecordingOperation::invalidRequestField(c.family, "courseIdentifier", nullptr));
    }
}

}  // namespace
