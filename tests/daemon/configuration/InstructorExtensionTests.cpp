#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "daemon/configuration/LRNFetchInstructorEndpointOperation.h"
#include "daemon/configuration/LRNInstructorExtensionProxy.h"
#include "daemon/configuration/OVKInstructorHostContext.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/core/LRNTaskOperationContext.h"
#include "daemon/core/QueueSession.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKInstructorEndpointRequests.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "platform/services/simulated/SimulatedTablet.h"
#include "support/EntitlementPolicy.h"
#include "support/RequestValidationCases.h"
#include "support/WorkerThread.h"
#include "tests/daemon/core/CoreTestEnvironment.h"

namespace {

const std::string kTeacherApp = "com.quillon.orvella";

// A queue the test runs by hand: what the hosting service hands over waits here until run().
class HeldQueue final : public Executor {
public:
    void execute(std::function<void()> work) override
    {
        std::lock_guard lock(mMutex);
        mWork.push_back(std::move(work));
    }
    // Runs what waits, and what that hands over, until nothing is left; the main run loop in
    // between, where the daemon hops.
    void run()
    {
        for (;;) {
            std::vector<std::function<void()>> work;
            {
                std::lock_guard lock(mMutex);
                work = std::exchange(mWork, {});
            }
            RunLoop::main().runUntilIdle();
            if (work.empty()) {
                std::lock_guard lock(mMutex);
                if (mWork.empty()) return;
                continue;
            }
            for (auto& item : work) item();
            RunLoop::main().runUntilIdle();
        }
    }
    std::size_t waiting() const
    {
        std::lock_guard lock(mMutex);
        return mWork.size();
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::function<void()>> mWork;
};

// What one fetch was answered, and how often.
struct Answer {
    int calls = 0;
    std::shared_ptr<const LMQListenerEndpoint> endpoint;
    ErrorPtr error;
};

class InstructorExtensionTest : public CoreTest {
protected:
    void SetUp() override
    {
        tablet = SimulatedTablet::shared();
        ASSERT_TRUE(tablet);
        hosting = tablet->extensionHostingService();
        proxy = LRNInstructorExtensionProxy::make();
    }
    void TearDown() override
    {
        hosting->setCallbackExecutor(RunLoop::main());
        proxy.reset();
        queue.run();
    }

    void installTeacherApp() const
    {
        tablet->applicationRegistry()->finishInstallingApplications({kTeacherApp});
        runMainLoop();
    }

    // Fetches through `through` (the test's proxy unless given); the answer is kept for reading.
    std::shared_ptr<Answer> fetch(LRNInstructorExtensionProxy* through = nullptr)
    {
        auto answer = std::make_shared<Answer>();
        (through ? *through : *proxy).fetchListenerEndpointWithCompletionBlock([answer](std::shared_ptr<const LMQListenerEndpoint> endpoint, ErrorPtr error) {
            ++answer->calls;
            answer->endpoint = std::move(endpoint);
            answer->error = std::move(error);
        });
        return answer;
    }

    static void expectEndpoint(const Answer& answer)
    {
        EXPECT_EQ(answer.calls, 1);
        EXPECT_FALSE(answer.error) << answer.error->verboseDescription();
        ASSERT_TRUE(answer.endpoint);
        EXPECT_FALSE(answer.endpoint->socketPath.empty());
    }
    static void expectError(const Answer& answer, std::string_view domain, std::int64_t code)
    {
        EXPECT_EQ(answer.calls, 1);
        EXPECT_FALSE(answer.endpoint);
        ASSERT_TRUE(answer.error);
        EXPECT_TRUE(answer.error->is(domain, code)) << answer.error->verboseDescription();
    }

    std::shared_ptr<SimulatedTablet> tablet;
    std::shared_ptr<SimulatedExtensionHostingService> hosting;
    std::shared_ptr<LRNInstructorExtensionProxy> proxy;
    // Where a test that holds the hosting service's answers has them wait.
    HeldQueue queue;
};

TEST_F(InstructorExtensionTest, FetchesWhileARequestRunsAskItsVendorAgain)
{
    installTeacherApp();
    auto first = fetch();
    runMainLoop();
    expectEndpoint(*first);
    auto second = fetch();
    runMainLoop();
    expectEndpoint(*second);

    EXPECT_EQ(hosting->lookUpCount(), 1U);
    EXPECT_EQ(hosting->begunRequestCount(), 1U);
    EXPECT_EQ(hosting->vendorCallCount(), 2U);
    EXPECT_EQ(hosting->runningRequests().size(), 1U);
    EXPECT_EQ(second->endpoint->socketPath, first->endpoint->socketPath);
}

TEST_F(InstructorExtensionTest, FetchesBeforeTheFirstIdentifierWaitForTheOneRequest)
{
    hosting->setCallbackExecutor(queue);
    installTeacherApp();
    auto first = fetch();
    auto second = fetch();
    runMainLoop();
    EXPECT_EQ(hosting->begunRequestCount(), 1U);
    EXPECT_EQ(first->calls + second->calls, 0);

    queue.run();
    expectEndpoint(*first);
    expectEndpoint(*second);
    EXPECT_EQ(hosting->begunRequestCount(), 1U);
    EXPECT_EQ(hosting->vendorCallCount(), 2U);
    EXPECT_EQ(hosting->runningRequests().size(), 1U);
    EXPECT_TRUE(hosting->cancelledRequests().empty());
}

TEST_F(InstructorExtensionTest, AnInstallOfTheTeacherAppBeginningResetsAndOtherAppsChangeNothing)
{
    installTeacherApp();
    auto first = fetch();
    runMainLoop();
    expectEndpoint(*first);
    const std::vector<UUID> running = hosting->runningRequests();
    ASSERT_EQ(running.size(), 1U);

    // Other applications, whatever happens to them, leave the request and the role flag alone.
    auto& registry = *tablet->applicationRegistry();
    const std::size_t profileCalls = tablet->profileConnection()->calls().size();
    registry.beginInstallingApplications({"com.quillon.notes"});
    registry.finishInstallingApplications({"com.quillon.notes"});
    registry.uninstallApplications({"com.quillon.notes"});
    runMainLoop();
    EXPECT_EQ(hosting->runningRequests(), running);
    EXPECT_TRUE(hosting->cancelledRequests().empty());
    EXPECT_EQ(tablet->profileConnection()->calls().size(), profileCalls);

    registry.beginInstallingApplications({"com.quillon.notes", kTeacherApp});
    runMainLoop();
    EXPECT_EQ(hosting->cancelledRequests(), running);
    EXPECT_TRUE(hosting->runningRequests().empty());
    // Its socket went with it.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(first->endpoint->socketPath)));

    auto next = fetch();
    runMainLoop();
    expectEndpoint(*next);
    EXPECT_EQ(hosting->lookUpCount(), 2U);
    EXPECT_EQ(hosting->begunRequestCount(), 2U);
}

TEST_F(InstructorExtensionTest, InstallingAndRemovingTheTeacherAppSetTheRoleFlag)
{
    auto& registry = *tablet->applicationRegistry();
    const auto& profile = *tablet->profileConnection();
    registry.finishInstallingApplications({kTeacherApp});
    runMainLoop();
    EXPECT_EQ(profile.instructorRoleEnabled(), true);
    registry.uninstallApplications({kTeacherApp});
    runMainLoop();
    EXPECT_EQ(profile.instructorRoleEnabled(), false);
    // An install that only begins leaves the flag as it is.
    registry.beginInstallingApplications({kTeacherApp});
    runMainLoop();
    EXPECT_EQ(profile.instructorRoleEnabled(), false);
}

TEST_F(InstructorExtensionTest, WhatKeepsTheEndpointFromComingEndsTheFetchOnce)
{
    const ErrorPtr lookUpError = Error::make("Hosting", 7);
    const ErrorPtr connectionError = Error::make("Connection", 4099);
    struct Case {
        const char* name;
        bool installed;
        std::function<void(SimulatedExtensionHostingService&)> prepare;
        ErrorPtr expected;  // none: OVK 101
    };
    const std::vector<Case> cases = {
        {"no teacher app", false, [](SimulatedExtensionHostingService&) {}, nullptr},
        {"the look-up's own error", true, [&](SimulatedExtensionHostingService& h) { h.setLookUpError(lookUpError); }, lookUpError},
        {"the connection's error", true, [&](SimulatedExtensionHostingService& h) { h.setConnectionError(connectionError); }, connectionError},
        {"no identifier", true, [](SimulatedExtensionHostingService& h) { h.setBeginsGiveNoIdentifier(true); }, nullptr},
        {"no context", true, [](SimulatedExtensionHostingService& h) { h.setContextsMissing(true); }, nullptr},
        {"no connection", true, [](SimulatedExtensionHostingService& h) { h.setConnectionsMissing(true); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& registry = *tablet->applicationRegistry();
        if (c.installed)
            registry.finishInstallingApplications({kTeacherApp});
        else
            registry.uninstallApplications({kTeacherApp});
        runMainLoop();
        auto local = LRNInstructorExtensionProxy::make();
        c.prepare(*hosting);
        auto answer = fetch(local.get());
        runMainLoop();
        if (c.expected) {
            EXPECT_EQ(answer->calls, 1);
            EXPECT_EQ(answer->error, c.expected);  // the very error, unchanged
            EXPECT_FALSE(answer->endpoint);
        } else {
            expectError(*answer, OVKErrorDomain, 101);
        }
        // Nothing answers twice later, and the next fetch tries again from the start.
        clock->advance(60.0);
        runMainLoop();
        EXPECT_EQ(answer->calls, 1);
        const std::size_t begun = hosting->begunRequestCount();
        auto again = fetch(local.get());
        runMainLoop();
        EXPECT_EQ(again->calls, 1);
        if (c.installed && c.expected != lookUpError) {
            EXPECT_EQ(hosting->begunRequestCount(), begun + (c.expected ? 0 : 1));
        }

        hosting->setLookUpError(nullptr);
        hosting->setConnectionError(nullptr);
        hosting->setBeginsGiveNoIdentifier(false);
        hosting->setContextsMissing(false);
        hosting->setConnectionsMissing(false);
        local->resetExtension();
        runMainLoop();
    }
}

TEST_F(InstructorExtensionTest, ARequestEndingWhileAFetchWaitsOnItEndsTheFetchAndTheNextStartsOver)
{
    hosting->setCallbackExecutor(queue);
    installTeacherApp();
    const std::vector<std::pair<const char*, std::function<bool(const UUID&)>>> endings = {
        {"completed", [&](const UUID& request) { return hosting->completeRequest(request); }},
        {"cancelled by the extension", [&](const UUID& request) { return hosting->cancelRequestFromExtension(request, Error::make("Ext", 1)); }},
        {"interrupted", [&](const UUID& request) { return hosting->interruptRequest(request); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        auto first = fetch();
        queue.run();
        expectEndpoint(*first);
        const std::vector<UUID> running = hosting->runningRequests();
        ASSERT_EQ(running.size(), 1U);

        // The vendor's answer waits in the queue when the request ends.
        auto waiting = fetch();
        runMainLoop();
        ASSERT_EQ(waiting->calls, 0);
        ASSERT_TRUE(end(running[0]));
        queue.run();
        expectError(*waiting, SimulatedExtensionHostingService::kErrorDomain, SimulatedExtensionHostingService::kErrorConnectionInvalid);

        const std::size_t begun = hosting->begunRequestCount();
        auto next = fetch();
        queue.run();
        expectEndpoint(*next);
        EXPECT_EQ(hosting->begunRequestCount(), begun + 1);
        EXPECT_EQ(waiting->calls, 1);
        proxy->resetExtension();
        queue.run();
    }
}

TEST_F(InstructorExtensionTest, AResetWhileTheIdentifierIsAwaitedEndsTheFetchAndCancelsTheLateRequest)
{
    hosting->setCallbackExecutor(queue);
    installTeacherApp();
    auto answer = fetch();
    runMainLoop();
    tablet->applicationRegistry()->beginInstallingApplications({kTeacherApp});
    runMainLoop();
    expectError(*answer, OVKErrorDomain, 101);

    // The identifier comes after the reset: that request is nobody's, and is cancelled.
    queue.run();
    EXPECT_EQ(answer->calls, 1);
    EXPECT_TRUE(hosting->runningRequests().empty());
    EXPECT_EQ(hosting->cancelledRequests().size(), 1U);
}

TEST_F(InstructorExtensionTest, ALateReportOfACancelledRequestLeavesItsSuccessorRunning)
{
    hosting->setCallbackExecutor(queue);
    installTeacherApp();
    auto first = fetch();
    queue.run();
    expectEndpoint(*first);

    // The reset cancels the request; the extension's report of it waits in the queue while the
    // next fetch begins another.
    tablet->applicationRegistry()->beginInstallingApplications({kTeacherApp});
    runMainLoop();
    ASSERT_EQ(hosting->cancelledRequests().size(), 1U);
    auto second = fetch();
    queue.run();
    expectEndpoint(*second);
    const std::vector<UUID> running = hosting->runningRequests();
    ASSERT_EQ(running.size(), 1U);

    auto third = fetch();
    queue.run();
    expectEndpoint(*third);
    EXPECT_EQ(hosting->runningRequests(), running);
    EXPECT_EQ(hosting->begunRequestCount(), 2U);
}

TEST_F(InstructorExtensionTest, AnswersFromAnotherThreadAreTakenOnTheMainThread)
{
    WorkerThread worker;
    tablet->setCallbackExecutor(worker);
    installTeacherApp();
    worker.drain();
    runMainLoop();
    EXPECT_EQ(tablet->profileConnection()->instructorRoleEnabled(), true);

    const std::thread::id mainThread = std::this_thread::get_id();
    std::thread::id answeredOn;
    auto answer = std::make_shared<Answer>();
    proxy->fetchListenerEndpointWithCompletionBlock([&, answer](std::shared_ptr<const LMQListenerEndpoint> endpoint, ErrorPtr error) {
        answeredOn = std::this_thread::get_id();
        ++answer->calls;
        answer->endpoint = std::move(endpoint);
        answer->error = std::move(error);
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return answer->calls > 0; }, 5.0));
    expectEndpoint(*answer);
    EXPECT_EQ(answeredOn, mainThread);

    tablet->applicationRegistry()->beginInstallingApplications({kTeacherApp});
    worker.drain();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return hosting->runningRequests().empty(); }, 5.0));
    tablet->setCallbackExecutor(RunLoop::main());
    worker.drain();
    runMainLoop();
}

TEST_F(InstructorExtensionTest, TheVendorListensInAPrivateDirectoryAndRefusesALinkInItsPlace)
{
    installTeacherApp();
    auto answer = fetch();
    runMainLoop();
    expectEndpoint(*answer);
    const std::filesystem::path directory = hosting->socketDirectory();
    EXPECT_EQ(std::filesystem::path(answer->endpoint->socketPath).parent_path(), directory);
    struct stat status {};
    ASSERT_EQ(::lstat(directory.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700U);
    EXPECT_EQ(status.st_uid, ::geteuid());

    // Someone put a link where the directory was: the vendor will not listen through it.
    proxy->resetExtension();
    runMainLoop();
    std::filesystem::remove_all(directory);
    const std::filesystem::path elsewhere = root / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, directory);
    auto refused = fetch();
    runMainLoop();
    expectError(*refused, OVKErrorDomain, 101);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(InstructorExtensionTest, TheHostContextDescribesBothSidesOncePerProcess)
{
    std::vector<std::shared_ptr<const LMQInterface>> hosts(4), vendors(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < hosts.size(); ++i)
        threads.emplace_back([&, i] {
            hosts[i] = OVKInstructorHostContext::_extensionAuxiliaryHostProtocol();
            vendors[i] = OVKInstructorHostContext::_extensionAuxiliaryVendorProtocol();
        });
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 1; i < hosts.size(); ++i) {
        EXPECT_EQ(hosts[i], hosts[0]);
        EXPECT_EQ(vendors[i], vendors[0]);
    }
    EXPECT_EQ(hosts[0]->protocolName(), "OVKInstructorExtensionHost");
    EXPECT_TRUE(hosts[0]->callNames().empty());
    EXPECT_EQ(vendors[0]->protocolName(), "OVKInstructorExtensionVendor");
    EXPECT_EQ(vendors[0]->callNames(), std::vector<std::string>{"listenerEndpointWithCompletion:"});
}

// The request as a local client sends it, through the daemon's own socket.
class InstructorEndpointRequestTest : public InstructorExtensionTest {
protected:
    void SetUp() override
    {
        InstructorExtensionTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(grantEntitlementsToThisUser({{"com.quillon.learnerd-access", Value(true)}}));
        daemon = LRNDaemon::make([](int) {});
        ErrorPtr error;
        ASSERT_TRUE(daemon->startListening(&error)) << error->description();
        client = RLYTaskClientSession::make(DaemonSettings::shared()->socketPath(), std::string(RLYWireMessage::kTaskInterface), {},
                                            {std::string(OVKFetchInstructorEndpointResultObject::kClassName),
                                             std::string(LMQListenerEndpoint::kClassName)});
        ASSERT_TRUE(client->connect());
    }
    void TearDown() override
    {
        client->invalidate();
        runMainLoop();
        InstructorExtensionTest::TearDown();
    }

    std::shared_ptr<RLYTaskClientOperation> send()
    {
        auto operation = std::make_shared<RLYTaskClientOperation>(std::make_shared<OVKFetchInstructorEndpointRequest>());
        client->enqueueOperation(operation);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return operation->isFinished(); }, 5.0));
        runMainLoop();
        return operation;
    }

    std::shared_ptr<LRNDaemon> daemon;
    std::shared_ptr<RLYTaskClientSession> client;
};

TEST_F(InstructorEndpointRequestTest, AClientConnectsToTheEndpointItWasGiven)
{
    installTeacherApp();
    auto operation = send();
    ASSERT_FALSE(operation->error()) << operation->error()->verboseDescription();
    auto result = operation->resultObject().objectAs<OVKFetchInstructorEndpointResultObject>();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->endpoint);

    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(descriptor, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(result->endpoint->socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, result->endpoint->socketPath.c_str(), result->endpoint->socketPath.size() + 1);
    EXPECT_EQ(::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return hosting->acceptedClientCount() == 1; }, 5.0));
    ::close(descriptor);
}

TEST_F(InstructorEndpointRequestTest, WithoutTheTeacherAppTheRequestEndsWith101)
{
    auto operation = send();
    ASSERT_TRUE(operation->error());
    EXPECT_TRUE(operation->error()->is(OVKErrorDomain, 101)) << operation->error()->verboseDescription();
}

TEST(InstructorEndpointOperationTest, ARequestOfAnotherClassFailsValidation)
{
    const RequestValidationCase cases[] = {
        {"another class", &LRNFetchInstructorEndpointOperation::validateRequest, std::make_shared<OVKFetchInstructorEndpointResultObject>(),
         "request", OVKErrorDomain},
        {"the request", &LRNFetchInstructorEndpointOperation::validateRequest, std::make_shared<OVKFetchInstructorEndpointRequest>(),
         std::nullopt, OVKErrorDomain},
    };
    expectRequestValidation(cases);
}

TEST_F(InstructorExtensionTest, ACancelEndsTheOperationWhileTheExtensionIsAwaited)
{
    hosting->setCallbackExecutor(queue);
    installTeacherApp();
    auto session = std::make_shared<QueueSession>();
    auto operation = LRNFetchInstructorEndpointOperation::make(std::make_shared<OVKFetchInstructorEndpointRequest>(),
                                                               LRNTaskOperationContext::make(),
                                                               std::weak_ptr<LRNTaskOperationDelegate>(session));
    session->start(operation);
    runMainLoop();
    ASSERT_FALSE(operation->isFinished());
    operation->cancel();
    runMainLoop();
    ASSERT_TRUE(operation->isFinished());
    ASSERT_TRUE(operation->error());
    EXPECT_TRUE(operation->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
    // The extension's answer, when it comes, changes nothing.
    queue.run();
    EXPECT_TRUE(operation->error()->is(RLYErrorDomain, kRLYCancelledErrorCode));
}

}  // namespace
