#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNPermanentTokenAuthenticator.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Codable.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/task/LMQError.h"
#include "platform/orvellakit/task/LMQTransaction.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYTaskClientSessionDelegate.h"
#include "platform/orvellakit/task/RLYTaskSession.h"
#include "platform/orvellakit/task/RLYWireError.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "platform/services/PWConstants.h"
#include "support/EntitlementPolicy.h"
#include "tests/daemon/core/CoreTestEnvironment.h"

namespace {

// What a request's operation knows of its session, sent back to the client.
class OVKReadContextRequest : public Codable<OVKReadContextRequest> {
public:
    static constexpr std::string_view kClassName = "OVKReadContextRequest";
};

class ContextResult : public Codable<ContextResult> {
public:
    static constexpr std::string_view kClassName = "LRNTestContextResult";
    std::optional<std::string> sessionIdentifier;
    std::optional<std::string> recordGroupIdentifier;
    bool recordIsManaged = false;
    std::optional<std::string> sessionToken;
    bool tokenAuthenticated = false;
    bool localSession = false;
    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("sessionIdentifier", &ContextResult::sessionIdentifier),
                                              field("recordGroupIdentifier", &ContextResult::recordGroupIdentifier),
                                              field("recordIsManaged", &ContextResult::recordIsManaged),
                                              field("sessionToken", &ContextResult::sessionToken),
                                              field("tokenAuthenticated", &ContextResult::tokenAuthenticated),
                                              field("localSession", &ContextResult::localSession)};
        return fields;
    }
};

class LRNReadContextOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNReadContextOperation";
    static std::shared_ptr<LRNReadContextOperation> make(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                                                         std::weak_ptr<LRNTaskOperationDelegate> delegate)
    {
        return std::shared_ptr<LRNReadContextOperation>(new LRNReadContextOperation(std::move(request), std::move(context), std::move(delegate)));
    }
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
    {
        return validateRequestClass<OVKReadContextRequest>(request, RequestFamily::Product, error);
    }
    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>&) override
    {
        auto result = std::make_shared<ContextResult>();
        if (context()->sessionIdentifier()) result->sessionIdentifier = context()->sessionIdentifier()->stringValue();
        if (const auto& record = context()->enrollmentRecord()) {
            result->recordGroupIdentifier = record->groupIdentifier()->stringValue();
            result->recordIsManaged = record->isManaged();
        }
        result->sessionToken = context()->sessionToken();
        result->tokenAuthenticated = context()->sessionToken() && context()->tokenAuthenticator() &&
                                     context()->tokenAuthenticator()->isTokenAuthenticated(*context()->sessionToken());
        result->localSession = context()->isLocalSession();
        endOperationWithResultObject(Value(std::shared_ptr<const Object>(result)));
    }

private:
    using LRNTaskOperation::LRNTaskOperation;
};

const ClassRegistration<OVKReadContextRequest> readContextRequestRegistration;
const ClassRegistration<ContextResult> contextResultRegistration;
const LRNRequestDispatchRegistration<LRNReadContextOperation, OVKReadContextRequest> readContextRegistration;

// A request that takes `seconds` of the run loop's clock, as a lock or a prompt takes the time
// it needs, and ends with 404 when it is cancelled first.
class OVKHoldForTestRequest : public Codable<OVKHoldForTestRequest> {
public:
    static constexpr std::string_view kClassName = "OVKHoldForTestRequest";
    double seconds = 0;
    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("seconds", &OVKHoldForTestRequest::seconds)};
        return fields;
    }
};

class LRNHoldForTestOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNHoldForTestOperation";
    static inline int cancelledWhileRunning = 0;
    static std::shared_ptr<LRNHoldForTestOperation> make(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                                                         std::weak_ptr<LRNTaskOperationDelegate> delegate)
    {
        return std::shared_ptr<LRNHoldForTestOperation>(new LRNHoldForTestOperation(std::move(request), std::move(context), std::move(delegate)));
    }
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
    {
        return validateRequestClass<OVKHoldForTestRequest>(request, RequestFamily::Product, error);
    }
    std::string_view className() const override { return kClassName; }
    void cancel() override
    {
        LRNTaskOperation::cancel();
        RunLoop::main().execute([weak = weakAs<LRNHoldForTestOperation>()] {
            auto self = weak.lock();
            if (!self || !self->isExecuting()) return;
            ++cancelledWhileRunning;
            RunLoop::main().cancelPerforms(self.get(), "hold");
            self->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        });
    }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override
    {
        const double seconds = std::static_pointer_cast<OVKHoldForTestRequest>(request)->seconds;
        RunLoop::main().performAfterDelay(sharedAs<Object>(), "hold", Value(), seconds, [](const std::shared_ptr<Object>& target, const Value&) {
            auto self = std::static_pointer_cast<LRNHoldForTestOperation>(target);
            if (self->isExecuting()) self->endOperationWithResultObject(Value("held"));
        });
    }

private:
    using LRNTaskOperation::LRNTaskOperation;
};

const ClassRegistration<OVKHoldForTestRequest> holdRequestRegistration;
const LRNRequestDispatchRegistration<LRNHoldForTestOperation, OVKHoldForTestRequest> holdRegistration;

// Requests the daemon does not serve, which a client can send all the same.
class OVKUnservedThingRequest : public Codable<OVKUnservedThingRequest> {
public:
    static constexpr std::string_view kClassName = "OVKUnservedThingRequest";
};
class XYZFetchThingRequest : public Codable<XYZFetchThingRequest> {
public:
    static constexpr std::string_view kClassName = "XYZFetchThingRequest";
};

constexpr std::string_view kAccess = "com.quillon.learnerd-access";
constexpr std::string_view kConfiguration = "com.quillon.learnerd.configuration";

class ClientRecorder final : public RLYTaskClientSessionDelegate {
public:
    void clientSessionDidConnect(RLYTaskClientSession&) override { ++connects; }
    void didReceiveNotification(RLYTaskClientSession& session, const std::string& name, const Value::Dictionary&) override
    {
        notifications.emplace_back(&session, name);
    }
    void didInterruptWithError(RLYTaskClientSession&, const ErrorPtr&) override {}
    void didInvalidateWithError(RLYTaskClientSession&, const ErrorPtr& error) override
    {
        invalidated = true;
        invalidation = error;
    }
    int connects = 0;
    std::vector<std::pair<const RLYTaskClientSession*, std::string>> notifications;
    bool invalidated = false;
    ErrorPtr invalidation;
};

// The process's daemon on a root of the test's own, listening on its real socket, and local
// clients of it on the main thread; time is the manual clock's.
class LocalClientSessionTest : public CoreTest {
protected:
    void SetUp() override
    {
        grant({{std::string(kAccess), Value(true)}});
        daemon = LRNDaemon::sharedDaemon();
        ErrorPtr error;
        ASSERT_TRUE(daemon->startListening(&error)) << error->description();
    }
    void TearDown() override
    {
        for (const auto& client : clients) client->invalidate();
        runMainLoop();
    }

    static bool pump(const std::function<bool()>& predicate) { return RunLoop::main().runUntil(predicate, 10.0); }

    // Rewrites the entitlement policy: one rule for this process's user.
    static void grant(const Value::Dictionary& entitlements) { grantEntitlementsToThisUser(entitlements); }

    std::shared_ptr<RLYTaskClientSession> client(Value::Dictionary userInfo = {}, std::optional<UUID> uuid = std::nullopt,
                                                 std::string_view interface = RLYWireMessage::kTaskInterface)
    {
        auto session = RLYTaskClientSession::make(DaemonSettings::shared()->socketPath(), std::string(interface), std::move(userInfo),
                                                  {"OVKFetchStudentDaemonStateResultObject", "LRNTestContextResult"}, uuid);
        session->setDelegate(recorder);
        clients.push_back(session);
        ErrorPtr error;
        EXPECT_TRUE(session->connect(&error)) << error->description();
        return session;
    }
    std::shared_ptr<RLYTaskClientSession> connected(Value::Dictionary userInfo = {}, std::optional<UUID> uuid = std::nullopt)
    {
        auto session = client(std::move(userInfo), uuid);
        EXPECT_TRUE(pump([&] { return session->isConnected(); }));
        return session;
    }

    // Sends `request` and waits for the daemon's answer.
    static std::shared_ptr<RLYTaskClientOperation> send(RLYTaskClientSession& session, std::shared_ptr<Object> request)
    {
        auto operation = std::make_shared<RLYTaskClientOperation>(std::move(request));
        session.enqueueOperation(operation);
        EXPECT_TRUE(pump([&] { return operation->isFinished(); }));
        return operation;
    }
    static std::shared_ptr<const ContextResult> readContext(RLYTaskClientSession& session)
    {
        auto operation = send(session, std::make_shared<OVKReadContextRequest>());
        EXPECT_EQ(operation->error(), nullptr) << operation->error()->description();
        return operation->resultObject().objectAs<ContextResult>();
    }

    // The daemon's session of a client.
    std::shared_ptr<RLYTaskSession> sessionOf(const RLYTaskClientSession& session) const
    {
        return daemon->server()->clientSessionWithUUID(session.sessionUUID());
    }

    std::shared_ptr<LRNDaemon> daemon;
    std::shared_ptr<ClientRecorder> recorder = std::make_shared<ClientRecorder>();
    std::vector<std::shared_ptr<RLYTaskClientSession>> clients;
};

TEST_F(LocalClientSessionTest, TheEmptyRequestSucceedsWithNoResult)
{
    auto session = connected();
    auto operation = send(*session, std::make_shared<OVKEmptyRequest>());
    EXPECT_EQ(operation->error(), nullptr);
    EXPECT_EQ(operation->resultObject(), Value());
    EXPECT_TRUE(log->contains("TASK SESSION CONNECTING"));
    EXPECT_TRUE(log->contains("TASK SESSION CONNECTED"));
    EXPECT_TRUE(log->contains("TASK SESSION OPERATION FINISHED"));
    EXPECT_EQ(LMQTransaction::openCount(), 1u);
}

TEST_F(LocalClientSessionTest, TheDaemonStateComesAsSortedLines)
{
    auto session = connected();
    auto operation = send(*session, std::make_shared<OVKFetchStudentDaemonStateRequest>());
    ASSERT_EQ(operation->error(), nullptr) << operation->error()->description();
    auto state = operation->resultObject().objectAs<OVKFetchStudentDaemonStateResultObject>();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->stateDescription, "Browser: OFF\nConfiguration: NONE\nReason: NOT CONFIGURED");
}

TEST_F(LocalClientSessionTest, ARequestTheDaemonDoesNotServeEndsWith403AndItsClassName)
{
    auto session = connected();
    const std::vector<std::pair<std::shared_ptr<Object>, std::string>> requests{
        {std::make_shared<OVKUnservedThingRequest>(), "OVKUnservedThingRequest"},
        {std::make_shared<XYZFetchThingRequest>(), "XYZFetchThingRequest"}};
    for (const auto& [request, name] : requests) {
        SCOPED_TRACE(name);
        auto operation = send(*session, request);
        ASSERT_TRUE(operation->error());
        EXPECT_TRUE(operation->error()->is(RLYErrorDomain, 403)) << operation->error()->description();
        ASSERT_TRUE(operation->error()->userInfoValue(kRLYErrorRequestNameKey));
        EXPECT_EQ(*operation->error()->userInfoValue(kRLYErrorRequestNameKey), Value(name));
    }
    // The session goes on.
    EXPECT_EQ(send(*session, std::make_shared<OVKEmptyRequest>())->error(), nullptr);
}

TEST_F(LocalClientSessionTest, AdmissionGoesByTheEntitlementsTheClientHolds)
{
    const std::string denied = "Denying connection from (" + std::to_string(::getpid()) +
                               ") as it lacks a valid entitlement (com.quillon.learnerd-access or com.quillon.learnerd.configuration).";
    const struct {
        const char* name;
        Value::Dictionary entitlements;
        bool taskSession;
        bool configuration;
    } cases[] = {
        {"access", {{std::string(kAccess), Value(true)}}, true, false},
        {"both", {{std::string(kAccess), Value(true)}, {std::string(kConfiguration), Value(true)}}, true, false},
        {"configuration only", {{std::string(kConfiguration), Value(true)}}, false, true},
        {"none", {}, false, false},
        {"access false", {{std::string(kAccess), Value(false)}}, false, false},
        {"access as a word", {{std::string(kAccess), Value("YES")}}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        grant(c.entitlements);
        recorder->invalidated = false;
        recorder->invalidation = nullptr;
        const auto deniedBefore = log->messages(LogLevel::Error).size();

        auto task = client();
        ASSERT_TRUE(pump([&] { return task->isConnected() || recorder->invalidated; }));
        EXPECT_EQ(task->isConnected(), c.taskSession);
        if (!c.taskSession) {
            ASSERT_TRUE(recorder->invalidation);
            const bool refusedByListener = recorder->invalidation->is(kLMQErrorDomain, kLMQErrorNotEntitled);
            const bool otherInterface = recorder->invalidation->is(kRLYWireErrorDomain, kRLYWireErrorInterfaceUnavailable);
            EXPECT_TRUE(c.configuration ? otherInterface : refusedByListener) << recorder->invalidation->description();
        }
        const auto errors = log->messages(LogLevel::Error);
        const bool logged = std::find(errors.begin() + static_cast<std::ptrdiff_t>(deniedBefore), errors.end(), denied) != errors.end();
        EXPECT_EQ(logged, !c.taskSession && !c.configuration);

        if (c.configuration) {
            // The configuration interface is the daemon's; a call it does not serve is answered so.
            auto configuration = client({}, std::nullopt, RLYWireMessage::kConfigurationInterface);
            std::optional<Value::Array> answer;
            configuration->call("fetchSomethingUnknown", {}, [&](Value::Array values, ErrorPtr) { answer = std::move(values); });
            ASSERT_TRUE(pump([&] { return answer.has_value(); }));
            ASSERT_EQ(answer->size(), 1u);
            auto error = (*answer)[0].objectAs<Error>();
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->is(RLYErrorDomain, 403));
        }
        task->invalidate();
        // A user's refusals are logged once a minute: each case is a minute after the last.
        clock->advance(60.0);
    }
}

// A refused client in a loop: its first refusal is logged, the others of the same minute are
// counted, and the count comes with the first refusal of a later minute.
TEST_F(LocalClientSessionTest, ARefusedUserIsLoggedOncePerMinuteWithACountOfTheRest)
{
    const std::string denied = "Denying connection from (" + std::to_string(::getpid()) +
                               ") as it lacks a valid entitlement (com.quillon.learnerd-access or com.quillon.learnerd.configuration).";
    const std::string counted = "Denied 4 more connections of user " + std::to_string(::getuid()) +
                                " that lack a valid entitlement in the last minute";
    grant({});
    auto refusals = [&] {
        const auto errors = log->messages(LogLevel::Error);
        return std::count(errors.begin(), errors.end(), denied);
    };
    auto refusedOnce = [&] {
        recorder->invalidated = false;
        auto task = client();
        ASSERT_TRUE(pump([&] { return recorder->invalidated; }));
        task->invalidate();
    };
    for (int i = 0; i < 5; ++i) refusedOnce();
    EXPECT_EQ(refusals(), 1);
    clock->advance(60.0);
    refusedOnce();
    EXPECT_EQ(refusals(), 2);
    const auto errors = log->messages(LogLevel::Error);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), counted), 1) << "the four of the first minute are counted";
}

TEST_F(LocalClientSessionTest, ALocalClientNamingNoClassSeesTheBuiltInManagedRecord)
{
    const std::string managed = GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier()->stringValue();
    const std::optional<std::string> named[] = {std::nullopt, "not an identifier"};
    for (const auto& identifier : named) {
        SCOPED_TRACE(identifier.value_or("none"));
        Value::Dictionary userInfo;
        if (identifier) userInfo[std::string(OVKTaskClientSessionIdentifierUserInfoKey)] = Value(*identifier);
        auto session = connected(userInfo);
        auto context = readContext(*session);
        ASSERT_TRUE(context);
        EXPECT_EQ(context->sessionIdentifier, managed + "@0.0.0.0");
        EXPECT_EQ(context->recordGroupIdentifier, managed);
        EXPECT_TRUE(context->recordIsManaged);
        EXPECT_TRUE(context->localSession);
        EXPECT_TRUE(log->contains("LMQ session provided an invalid session identifier. Defaulting to managed."));
    }
}

TEST_F(LocalClientSessionTest, TheSessionTokenIsTheClientsTokenInItsClassOrTheSessionUUID)
{
    auto manager = LRNConfigurationManager::sharedManager();
    const auto adHocClass = GVFControlGroupIdentifier::fromString("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF:12");
    auto record = LRNControlGroupEnrollmentRecord::make(adHocClass, "Biology", std::nullopt, {}, LRNControlGroupEnrollmentRecord::PersistentIDs{}, nullptr, false,
                                                        false, false);
    ErrorPtr error;
    ASSERT_TRUE(manager->upsertEnrollmentRecord(*record, &error)) << error->description();
    const std::string managed = GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier()->stringValue();

    const struct {
        const char* name;
        std::optional<std::string> classNamed;  // none: the built-in managed class
        std::optional<std::string> clientToken;
        bool autoAssist;
        std::optional<std::string> expectedPrefix;  // none: the session's UUID
        bool preAuthenticated;
    } cases[] = {
        {"ad-hoc class, a token", adHocClass->stringValue(), "abc", false, adHocClass->stringValue() + "-abc", false},
        {"ad-hoc class, an empty token", adHocClass->stringValue(), "", false, std::nullopt, false},
        {"ad-hoc class, no token", adHocClass->stringValue(), std::nullopt, false, std::nullopt, false},
        {"ad-hoc class, a token, auto-assist", adHocClass->stringValue(), "abc", true, adHocClass->stringValue() + "-abc", true},
        {"managed class, no token", std::nullopt, std::nullopt, false, std::nullopt, true},
        {"managed class, a token", std::nullopt, "xyz", false, managed + "-xyz", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(manager->setAdHocConfiguration({{std::string(kOVKAdHocConfigurationEnabledKey), Value(true)},
                                                    {std::string(kOVKAdHocConfigurationAutoAssistEnabledKey), Value(c.autoAssist)}}));
        ASSERT_EQ(manager->allowTeacherAssistanceAutomatically(), c.autoAssist);
        Value::Dictionary userInfo;
        if (c.classNamed) userInfo[std::string(OVKTaskClientSessionIdentifierUserInfoKey)] = Value(*c.classNamed);
        if (c.clientToken) userInfo[std::string(OVKTaskClientSessionTokenUserInfoKey)] = Value(*c.clientToken);
        auto session = connected(userInfo);
        auto context = readContext(*session);
        ASSERT_TRUE(context);
        EXPECT_EQ(context->sessionToken, c.expectedPrefix.value_or(session->sessionUUID().string()));
        EXPECT_EQ(context->tokenAuthenticated, c.preAuthenticated);
        EXPECT_EQ(context->recordGroupIdentifier, c.classNamed.value_or(managed));
    }
}

TEST_F(LocalClientSessionTest, AClientThatComesBackInTimeKeepsItsSessionAndOneThatStaysAwayIsInvalidated)
{
    auto tokens = LRNPermanentTokenAuthenticator::sharedInstance();
    // A session of the built-in managed class, whose UUID token is accepted up front.
    auto first = connected();
    const UUID uuid = first->sessionUUID();
    ASSERT_TRUE(readContext(*first));
    auto session = sessionOf(*first);
    ASSERT_TRUE(session);
    EXPECT_TRUE(tokens->isTokenAuthenticated(uuid.string()));

    // Away for 9.5 of the 10 seconds, then back over a new connection.
    first->invalidate();
    ASSERT_TRUE(pump([&] { return !session->isConnected(); }));
    EXPECT_TRUE(log->contains("TASK SESSION DISCONNECTED"));
    clock->advance(9.5);
    EXPECT_FALSE(session->isInvalidated());
    auto back = connected({}, uuid);
    EXPECT_EQ(sessionOf(*back), session);
    EXPECT_TRUE(log->contains("TASK SESSION RECONNECTING"));
    clock->advance(30.0);
    EXPECT_TRUE(session->isConnected());
    EXPECT_EQ(send(*back, std::make_shared<OVKEmptyRequest>())->error(), nullptr);
    EXPECT_EQ(LMQTransaction::openCount(), 1u);

    // Away for good: invalidated with 4 once the grace time is over, its token withdrawn.
    back->invalidate();
    ASSERT_TRUE(pump([&] { return !session->isConnected(); }));
    clock->advance(9.9);
    EXPECT_FALSE(session->isInvalidated());
    clock->advance(0.2);
    ASSERT_TRUE(session->isInvalidated());
    ASSERT_TRUE(session->invalidationError());
    EXPECT_TRUE(session->invalidationError()->is(RLYErrorDomain, 4));
    EXPECT_TRUE(log->contains("TASK SESSION TIMED OUT WHILE DISCONNECTED, INVALIDATING..."));
    EXPECT_FALSE(tokens->isTokenAuthenticated(uuid.string()));
    EXPECT_EQ(daemon->server()->clientSessionWithUUID(uuid), nullptr);
    EXPECT_EQ(LMQTransaction::openCount(), 0u);

    // With no grace time at all, the next turn of the run loop ends a disconnected session.
    ASSERT_TRUE(UserDefaults::standardDefaults()->set(std::string(LRNDaemon::kDisconnectedSessionTimeoutKey), Value(0.0)));
    auto brief = connected();
    auto briefSession = sessionOf(*brief);
    ASSERT_TRUE(briefSession);
    brief->invalidate();
    ASSERT_TRUE(pump([&] { return briefSession->isInvalidated(); }));
}

TEST_F(LocalClientSessionTest, ARequestOutlivesADroppedConnectionUntilTheSessionIsInvalidated)
{
    const auto hold = [](double seconds) {
        auto request = std::make_shared<OVKHoldForTestRequest>();
        request->seconds = seconds;
        auto operation = std::make_shared<RLYTaskClientOperation>(request);
        return operation;
    };
    auto session = connected();
    session->setKeepsRequestsWhileDisconnected(true);
    auto served = sessionOf(*session);
    ASSERT_TRUE(served);

    // Dropped while its request runs, back within the grace time: the request ended meanwhile,
    // and its end arrives with the session.
    auto first = hold(5.0);
    session->enqueueOperation(first);
    ASSERT_TRUE(pump([&] { return served->openRequestCount() == 1; }));
    const std::size_t errorsBefore = log->messages(LogLevel::Error).size();
    session->disconnect();
    ASSERT_TRUE(pump([&] { return !served->isConnected(); }));
    EXPECT_TRUE(log->contains("TASK SESSION DISCONNECTED"));
    EXPECT_EQ(log->messages(LogLevel::Error).size(), errorsBefore) << "an orderly close is no failure";
    clock->advance(5.0);
    EXPECT_FALSE(first->isFinished());
    clock->advance(3.0);
    ASSERT_TRUE(session->connect());
    ASSERT_TRUE(pump([&] { return first->isFinished(); }));
    EXPECT_TRUE(session->didResumeSession());
    EXPECT_EQ(first->error(), nullptr) << first->error()->description();
    EXPECT_EQ(first->resultObject(), Value("held"));
    EXPECT_EQ(sessionOf(*session), served);
    EXPECT_EQ(LRNHoldForTestOperation::cancelledWhileRunning, 0);

    // Dropped again, and away for good: the request is cancelled with the session, and a client
    // that comes back later finds a new session that never heard of it.
    auto second = hold(60.0);
    session->enqueueOperation(second);
    ASSERT_TRUE(pump([&] { return served->openRequestCount() == 1; }));
    session->disconnect();
    ASSERT_TRUE(pump([&] { return !served->isConnected(); }));
    clock->advance(9.9);
    EXPECT_EQ(LRNHoldForTestOperation::cancelledWhileRunning, 0);
    clock->advance(0.2);
    EXPECT_TRUE(served->isInvalidated());
    runMainLoop();
    EXPECT_EQ(LRNHoldForTestOperation::cancelledWhileRunning, 1);
    EXPECT_FALSE(second->isFinished()) << "kept for the session's return";
    ASSERT_TRUE(session->connect());
    ASSERT_TRUE(pump([&] { return second->isFinished(); }));
    EXPECT_FALSE(session->didResumeSession());
    ASSERT_TRUE(second->error());
    EXPECT_TRUE(second->error()->is(RLYErrorDomain, RLYTaskClientSession::kConnectionLostErrorCode)) << second->error()->description();
}

TEST_F(LocalClientSessionTest, AClientThatGaveItsRequestsUpWithTheConnectionCancelsThemWhenItComesBack)
{
    auto session = connected();
    auto served = sessionOf(*session);
    ASSERT_TRUE(served);
    auto request = std::make_shared<OVKHoldForTestRequest>();
    request->seconds = 60.0;
    auto operation = std::make_shared<RLYTaskClientOperation>(request);
    session->enqueueOperation(operation);
    ASSERT_TRUE(pump([&] { return served->openRequestCount() == 1; }));

    session->disconnect();
    ASSERT_TRUE(operation->isFinished());
    EXPECT_TRUE(operation->error()->is(RLYErrorDomain, RLYTaskClientSession::kConnectionLostErrorCode));
    ASSERT_TRUE(pump([&] { return !served->isConnected(); }));
    EXPECT_EQ(served->openRequestCount(), 1u) << "the daemon does not know yet";

    ASSERT_TRUE(session->connect());
    ASSERT_TRUE(pump([&] { return LRNHoldForTestOperation::cancelledWhileRunning == 1; }));
    EXPECT_TRUE(session->didResumeSession());
    ASSERT_TRUE(pump([&] { return served->openRequestCount() == 0; }));
    EXPECT_TRUE(served->isConnected());
    EXPECT_EQ(send(*session, std::make_shared<OVKEmptyRequest>())->error(), nullptr);
}

TEST_F(LocalClientSessionTest, TheActiveClassesAreTheVisiblyEnrolledClassesOfConnectedSessionsWithTheirTeachers)
{
    // A school's classes: the student in both, the teacher listed in Art only.
    const UUID organization = *UUID::fromString("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF");
    const auto user = [](const char* identifier, const char* name) {
        return Value::Dictionary{{std::string(kPWEDUUserIdentifierKey), Value(identifier)}, {std::string(kPWEDUUserNameKey), Value(name)}};
    };
    const auto group = [](std::int64_t beacon, const char* name, Value::Array leaders) {
        return Value::Dictionary{{std::string(kPWEDUGroupBeaconIDKey), Value(beacon)},
                                 {std::string(kPWEDUGroupNameKey), Value(name)},
                                 {std::string(kPWEDUGroupMemberIdentifiersKey), Value::Array{Value("s1")}},
                                 {std::string(kPWEDUGroupLeaderIdentifiersKey), Value(std::move(leaders))}};
    };
    auto manager = LRNConfigurationManager::sharedManager();
    ASSERT_TRUE(manager->setProfileConfiguration(Value::Dictionary{
        {std::string(kPWEDUOrganizationUUIDKey), Value(organization.string())},
        {std::string(kPWEDUSingleUserIdentifierKey), Value("s1")},
        {std::string(kPWEDUUsersKey), Value::Array{user("s1", "Sam"), user("t1", "Ms. Rivera")}},
        {std::string(kPWEDUGroupsKey), Value::Array{group(3, "Biology", {}), group(4, "Art", {Value("t1")})}}}));
    const std::string biology = GVFControlGroupIdentifier::make(organization, 3)->stringValue();
    const std::string art = GVFControlGroupIdentifier::make(organization, 4)->stringValue();
    ASSERT_TRUE(manager->enrollmentRecordWithIdentifier(GVFControlGroupIdentifier::fromString(biology)));

    const auto inClass = [](const std::string& identifier, std::optional<std::string> teacher = std::nullopt) {
        Value::Dictionary userInfo{{std::string(OVKTaskClientSessionIdentifierUserInfoKey), Value(identifier)}};
        if (teacher) userInfo[std::string(OVKTaskClientInstructorIdentifierUserInfoKey)] = Value(*teacher);
        return userInfo;
    };
    auto builtIn = connected();                       // the hidden built-in class
    auto unknown = connected(inClass("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF:99"));  // not enrolled
    auto biologySession = connected(inClass(biology));
    auto artSession = connected(inClass(art, "t1"));
    auto gone = connected(inClass(art, "t1"));
    gone->invalidate();
    ASSERT_TRUE(pump([&] { return daemon->server()->connectedClientSessions().size() == 4; }));

    std::vector<std::string> active;
    for (const auto& course : daemon->activeCourseIdentifiers()) active.push_back(course->stringValue());
    EXPECT_EQ(active, (std::vector<std::string>{biology, art}));
    std::vector<std::pair<std::shared_ptr<RLYTaskSession>, std::string>> teachers;
    for (const auto& [session, teacher] : daemon->activeInstructorUsersBySession()) teachers.emplace_back(session, *teacher->displayName);
    EXPECT_EQ(teachers, (std::vector<std::pair<std::shared_ptr<RLYTaskSession>, std::string>>{
                            {sessionOf(*biologySession), "Teacher"}, {sessionOf(*artSession), "Ms. Rivera"}}));

    // A post reaches the one session of that identifier, and nobody for an identifier no session has.
    EXPECT_TRUE(daemon->postNotificationToSessionWithIdentifier(*GVFControlSessionIdentifier::fromString(art), "for Art", {}));
    EXPECT_FALSE(daemon->postNotificationToSessionWithIdentifier(*GVFControlSessionIdentifier::fromString(art + "@10.0.0.7"), "astray", {}));
    ASSERT_TRUE(pump([&] { return !recorder->notifications.empty(); }));
    EXPECT_EQ(send(*artSession, std::make_shared<OVKEmptyRequest>())->error(), nullptr);  // everything sent before has arrived
    EXPECT_EQ(recorder->notifications,
              (std::vector<std::pair<const RLYTaskClientSession*, std::string>>{{artSession.get(), "for Art"}}));
}

}  // namespace
