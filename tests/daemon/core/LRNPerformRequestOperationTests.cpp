#include "daemon/core/LRNPerformRequestOperation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreTestEnvironment.h"
#include "daemon/core/LRNEmptyOperation.h"
#include "daemon/core/LRNFetchStudentDaemonStateOperation.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Codable.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/orvellakit/task/RLYTaskServer.h"
#include "platform/orvellakit/task/RLYUnknownRequest.h"
#include "support/RequestValidationCases.h"

namespace {

// A served request with one required field.
class OVKTestThingRequest : public Codable<OVKTestThingRequest> {
public:
    static constexpr std::string_view kClassName = "OVKTestThingRequest";
    std::string courseIdentifier = "course";
};

// A name with "Request" in it twice.
class OVKRequestThingRequest : public Codable<OVKRequestThingRequest> {
public:
    static constexpr std::string_view kClassName = "OVKRequestThingRequest";
};

// Well named, but nothing registers an operation for it.
class OVKUnservedThingRequest : public Codable<OVKUnservedThingRequest> {
public:
    static constexpr std::string_view kClassName = "OVKUnservedThingRequest";
};

// Stays open until the test ends it.
template <class Request, const char* Name>
class OpenTestOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = Name;

    static std::shared_ptr<OpenTestOperation> make(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                                                   std::weak_ptr<LRNTaskOperationDelegate> delegate)
    {
        return std::shared_ptr<OpenTestOperation>(new OpenTestOperation(std::move(request), std::move(context), std::move(delegate)));
    }
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
    {
        if (!validateRequestClass<Request>(request, RequestFamily::Product, error)) return false;
        if constexpr (requires { Request::courseIdentifier; }) {
            if (std::static_pointer_cast<const Request>(request)->courseIdentifier.empty())
                return invalidRequestField(RequestFamily::Product, "courseIdentifier", error);
        }
        return true;
    }
    std::string_view className() const override { return kClassName; }
    void processNotificationWithName(const std::string& name, const Value::Dictionary&) override { heard.push_back(name); }

    std::vector<std::string> heard;

private:
    using LRNTaskOperation::LRNTaskOperation;
};

constexpr char kTestThingOperation[] = "LRNTestThingOperation";
constexpr char kRequestThingOperation[] = "LRNRequestThingOperation";
using TestThingOperation = OpenTestOperation<OVKTestThingRequest, kTestThingOperation>;
using RequestThingOperation = OpenTestOperation<OVKRequestThingRequest, kRequestThingOperation>;

const LRNRequestDispatchRegistration<TestThingOperation, OVKTestThingRequest> testThingRegistration;
const LRNRequestDispatchRegistration<RequestThingOperation, OVKRequestThingRequest> requestThingRegistration;

// Runs what sessions enqueue, writing down each class.
class QueueingDelegate final : public RLYTaskServerDelegate {
public:
    bool shouldConnectWithTransport(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&, const std::shared_ptr<RLYTransport>&) override
    {
        return true;
    }
    void clientSessionDidConnect(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&) override {}
    std::shared_ptr<RLYTaskOperation> operationForRequest(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&,
                                                          const std::shared_ptr<Object>&, ErrorPtr*) override
    {
        return nullptr;
    }
    void enqueueOperation(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&, const std::shared_ptr<RLYOperation>& operation) override
    {
        enqueued.emplace_back(operation->className());
        queue->addOperation(operation);
    }
    void didInterruptWithError(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&, const ErrorPtr&) override {}
    void clientSessionDidDisconnect(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&) override {}
    void clientSessionDidInvalidate(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&) override {}

    std::vector<std::string> enqueued;
    std::shared_ptr<RLYOperationQueue> queue = RLYOperationQueue::make();
};

class NotificationRecorder final : public RLYTaskOperationClient {
public:
    void operationDidPostNotification(RLYTaskOperation&, const std::string& name, const Value::Dictionary&) override
    {
        names.push_back(name);
    }
    std::vector<std::string> names;
};

class LRNPerformRequestOperationTest : public CoreTest {
protected:
    void SetUp() override { server->setDelegate(delegate); }

    std::shared_ptr<LRNPerformRequestOperation> dispatch(std::shared_ptr<Object> request)
    {
        return LRNPerformRequestOperation::make(std::move(request), session, LRNTaskOperationContext::make());
    }
    // Dispatches through the session, as the task server does, and runs until the served
    // operation is open.
    std::shared_ptr<LRNPerformRequestOperation> start(std::shared_ptr<Object> request)
    {
        auto operation = dispatch(std::move(request));
        session->enqueueOperation(operation);
        runMainLoop();
        return operation;
    }
    static std::shared_ptr<OVKTestThingRequest> thing(std::string courseIdentifier = "course")
    {
        auto request = std::make_shared<OVKTestThingRequest>();
        request->courseIdentifier = std::move(courseIdentifier);
        return request;
    }

    std::shared_ptr<QueueingDelegate> delegate = std::make_shared<QueueingDelegate>();
    std::shared_ptr<RLYTaskServer> server = RLYTaskServer::make();
    std::shared_ptr<RLYTaskSession> session = RLYTaskSession::make(server, nullptr, {});
};

TEST_F(LRNPerformRequestOperationTest, TheNameRuleDerivesTheOperationFromTheRequestsClassName)
{
    const struct {
        const char* request;
        std::optional<std::string> operation;
    } cases[] = {
        {"OVKFetchBooksRequest", "LRNFetchBooksOperation"},
        {"GVFOpenAppRequest", "LRNOpenAppOperation"},
        {"OVKEmptyRequest", "LRNEmptyOperation"},
        {"OVKRequestThingRequest", "LRNRequestThingOperation"},  // only the last "Request" changes
        {"XYZFooRequest", std::nullopt},
        {"OVKFoo", std::nullopt},
        {"OVKRequestFoo", std::nullopt},
        {"ovkFooRequest", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(LRNRequestDispatchTable::operationClassNameForRequestClassName(c.request), c.operation);
    }

    // The table takes an operation only under the name the rule gives it, and once.
    LRNRequestDispatchTable table;
    const auto entry = [](std::string operation) {
        return LRNRequestDispatchTable::Entry{std::move(operation), [](auto, auto, auto) { return nullptr; },
                                              [](const auto&, ErrorPtr*) { return true; }, {}};
    };
    EXPECT_FALSE(table.add("OVKFetchBooksRequest", entry("LRNFetchChaptersOperation")));
    EXPECT_FALSE(table.add("XYZFooRequest", entry("LRNFooOperation")));
    EXPECT_TRUE(table.add("OVKFetchBooksRequest", entry("LRNFetchBooksOperation")));
    EXPECT_FALSE(table.add("OVKFetchBooksRequest", entry("LRNFetchBooksOperation")));
    EXPECT_EQ(table.requestClassNames(), RLYWireCoder::ClassSet{"OVKFetchBooksRequest"});
}

TEST_F(LRNPerformRequestOperationTest, ValidationServesOnlyTheTablesRequestsAndPassesTheirOwnErrorsOn)
{
    const struct {
        const char* name;
        std::shared_ptr<Object> request;
        const char* domain;  // nullptr: valid
        std::int64_t code;
        std::string_view key;
        const char* value;
    } cases[] = {
        {"served", thing(), nullptr, 0, {}, nullptr},
        {"served, twice Request", std::make_shared<OVKRequestThingRequest>(), nullptr, 0, {}, nullptr},
        {"served, its own check fails", thing(""), "OVKErrorDomain", 2, kOVKInvalidParameterErrorKey, "request.courseIdentifier"},
        {"another prefix", std::make_shared<RLYUnknownRequest>("XYZFooRequest"), "RLYErrorDomain", 403, kRLYErrorRequestNameKey, "XYZFooRequest"},
        {"not a request's name", std::make_shared<RLYUnknownRequest>("OVKFoo"), "RLYErrorDomain", 403, kRLYErrorRequestNameKey, "OVKFoo"},
        {"no operation registered", std::make_shared<OVKUnservedThingRequest>(), "RLYErrorDomain", 403, kRLYErrorRequestNameKey,
         "OVKUnservedThingRequest"},
        {"no request", nullptr, "RLYErrorDomain", 2, kRLYInvalidParameterErrorKey, "request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorPtr error;
        EXPECT_EQ(LRNPerformRequestOperation::validateRequest(c.request, &error), c.domain == nullptr);
        EXPECT_EQ(LRNPerformRequestOperation::validateRequest(c.request, nullptr), c.domain == nullptr);
        if (!c.domain) {
            EXPECT_EQ(error, nullptr);
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(c.domain, c.code)) << error->description();
        ASSERT_TRUE(error->userInfoValue(c.key));
        EXPECT_EQ(*error->userInfoValue(c.key), Value(c.value));
    }
}

TEST_F(LRNPerformRequestOperationTest, TheServedOperationRunsInTheSameSessionAndItsEndIsRelayedUnchanged)
{
    const ErrorPtr failure = Error::make("TestDomain", 9, {{"why", Value("asked")}});
    const struct {
        const char* name;
        std::function<void(RLYTaskOperation&)> end;
        Value result;
        ErrorPtr error;
        const char* logged;
    } cases[] = {
        {"a result", [](RLYTaskOperation& o) { o.endOperationWithResultObject(Value("done")); }, Value("done"), nullptr,
         "TASK SESSION OPERATION FINISHED"},
        {"no result", [](RLYTaskOperation& o) { o.endOperationWithResultObject(Value()); }, Value(), nullptr,
         "TASK SESSION OPERATION FINISHED"},
        {"an error", [&](RLYTaskOperation& o) { o.endOperationWithError(failure); }, Value(), failure, "TASK SESSION OPERATION FAILED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->enqueued.clear();
        auto operation = start(thing());
        auto served = std::dynamic_pointer_cast<TestThingOperation>(operation->operation());
        ASSERT_TRUE(served);
        EXPECT_EQ(served->request(), operation->request());
        EXPECT_EQ(served->delegate(), operation);
        EXPECT_EQ(delegate->enqueued, (std::vector<std::string>{"LRNPerformRequestOperation", "LRNTestThingOperation"}));
        EXPECT_TRUE(log->contains("ENQUEUED OPERATION"));
        EXPECT_TRUE(operation->isExecuting());

        c.end(*served);
        runMainLoop();
        ASSERT_TRUE(operation->isFinished());
        EXPECT_EQ(operation->error(), c.error);  // the same object
        EXPECT_EQ(operation->resultObject(), c.result);
        EXPECT_TRUE(log->contains(c.logged));
    }
}

TEST_F(LRNPerformRequestOperationTest, ACancelBeforeTheStartEndsWith404AndBuildsNothing)
{
    const struct {
        const char* name;
        bool queued;
    } cases[] = {{"cancelled in its queue", true}, {"cancelled once its body is posted", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->enqueued.clear();
        auto operation = dispatch(thing());
        if (c.queued) {
            session->enqueueOperation(operation);
        } else {
            operation->start();
        }
        operation->cancel();
        runMainLoop();
        ASSERT_TRUE(operation->isFinished());
        ASSERT_TRUE(operation->error());
        EXPECT_TRUE(operation->error()->is(RLYErrorDomain, 404));
        EXPECT_TRUE(operation->error()->userInfo().empty());
        EXPECT_EQ(operation->operation(), nullptr);
        EXPECT_EQ(delegate->enqueued.size(), c.queued ? 1u : 0u);  // the dispatch operation itself, no served one
    }
}

TEST_F(LRNPerformRequestOperationTest, ProgressIsMirroredOnlyWhereACountChanged)
{
    auto operation = start(thing());
    auto served = operation->operation();
    ASSERT_TRUE(served);
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    operation->addTarget(
        served, [&](Object&, Operation& o, const Value&) { reports.emplace_back(o.completedUnitCount(), o.totalUnitCount()); },
        Operation::kEventProgress);

    served->setTotalUnitCount(10);
    served->setCompletedUnitCount(3);
    served->setCompletedUnitCount(3);
    served->setCompletedUnitCount(10);
    runMainLoop();
    EXPECT_EQ(reports, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 10}, {3, 10}, {10, 10}}));
}

TEST_F(LRNPerformRequestOperationTest, NotificationsGoBothWaysAndChildrenRunInTheSession)
{
    auto operation = start(thing());
    auto client = std::make_shared<NotificationRecorder>();
    operation->setClient(client);
    auto served = std::dynamic_pointer_cast<TestThingOperation>(operation->operation());
    ASSERT_TRUE(served);

    operation->processNotificationWithName("from the client", {});
    EXPECT_EQ(served->heard, std::vector<std::string>{"from the client"});

    // A child of the served operation: its notification reaches the client once, through both.
    auto child = TestThingOperation::make(thing(), LRNTaskOperationContext::make(), served);
    served->enqueueOperation(child);
    runMainLoop();
    EXPECT_EQ(delegate->enqueued.back(), "LRNTestThingOperation");
    EXPECT_TRUE(child->isExecuting());
    child->postNotificationWithName("from a child", {});
    served->postNotificationWithName("from the operation", {});
    EXPECT_EQ(client->names, (std::vector<std::string>{"from a child", "from the operation"}));
}

TEST_F(LRNPerformRequestOperationTest, TheEmptyRequestSucceedsWithNoResultAndChecksItsClass)
{
    auto operation = start(std::make_shared<OVKEmptyRequest>());
    ASSERT_TRUE(operation->isFinished());
    EXPECT_EQ(operation->error(), nullptr);
    EXPECT_EQ(operation->resultObject(), Value());
    EXPECT_TRUE(log->contains(": Empty Operation"));

    const RequestValidationCase cases[] = {
        {"empty given another request", &LRNEmptyOperation::validateRequest, std::make_shared<OVKTestThingRequest>(), "request", OVKErrorDomain},
        {"daemon state given another request", &LRNFetchStudentDaemonStateOperation::validateRequest, std::make_shared<OVKTestThingRequest>(),
         "request", OVKErrorDomain},
    };
    expectRequestValidation(cases);
}

TEST_F(LRNPerformRequestOperationTest, TheStateTextHasOneSortedLinePerEntry)
{
    const struct {
        const char* name;
        Value::Dictionary state;
        const char* text;
    } cases[] = {
        {"an unconfigured device",
         {{"Reason", Value("NOT CONFIGURED")}, {"Configuration", Value("NONE")}, {"Browser", Value("OFF")}},
         "Browser: OFF\nConfiguration: NONE\nReason: NOT CONFIGURED"},
        {"numbers by their value, letters without case",
         {{"Session 10", Value("a")}, {"Session 9", Value("b")}, {"session 1", Value("c")}, {"apple", Value("d")}},
         "apple: d\nsession 1: c\nSession 9: b\nSession 10: a"},
        {"values that are not text", {{"Count", Value(3)}}, "Count: 3"},
        {"nothing", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LRNFetchStudentDaemonStateOperation::stateDescription(c.state), c.text);
    }
}

}  // namespace
