#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/services/LMQListenerEndpoint.h"
#include "platform/services/simulated/SimulatedApplicationRegistry.h"
#include "platform/services/simulated/SimulatedExtensionHostingService.h"
#include "support/TemporaryDirectory.h"
#include "support/WorkerThread.h"

namespace {

// The daemon's context class is not in this program: one that speaks the same vendor interface
// stands in under its name.
class TestHostContext final : public ExtensionContext {
public:
    static constexpr std::string_view kClassName = SimulatedExtensionHostingService::kInstructorHostContextClassName;
    std::shared_ptr<const LMQInterface> auxiliaryHostInterface() const override { return LMQInterface::withProtocol("Host", {}); }
    std::shared_ptr<const LMQInterface> auxiliaryVendorInterface() const override
    {
        return LMQInterface::withProtocol("Vendor", {std::string(SimulatedExtensionHostingService::kListenerEndpointCallName)});
    }
    std::string_view className() const override { return kClassName; }
};
const ClassRegistration<TestHostContext> contextRegistration;

// What reached the host, with the thread each came on.
struct Heard {
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
    std::optional<UUID> request;
    Value::Array reply;
    ErrorPtr error;

    void note(std::string event)
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        threads.push_back(std::this_thread::get_id());
    }
};

class ExtensionHostingServiceTest : public ::testing::Test {
protected:
    ExtensionHostingServiceTest()
    {
        hosting->setCallbackExecutor(worker);
    }
    // The extension goes with the test, as a local of its own would, before the callbacks move
    // back to the main run loop.
    void TearDown() override { extension.reset(); }
    ~ExtensionHostingServiceTest() override
    {
        hosting->setCallbackExecutor(RunLoop::main());
        worker.drain();
    }

    std::shared_ptr<HostedExtension> lookUp() const
    {
        ErrorPtr error;
        auto extension = hosting->extensionWithIdentifier(std::string(SimulatedExtensionHostingService::kInstructorExtensionIdentifier), &error);
        EXPECT_FALSE(error);
        return extension;
    }
    // Begins a request through `extension`, whose callbacks report to `heard`.
    void begin(HostedExtension& extension, const std::shared_ptr<Heard>& heard)
    {
        extension.setRequestCompletionBlock([heard](const UUID&) { heard->note("completed"); });
        extension.setRequestCancellationBlock([heard](const UUID&, const ErrorPtr& error) {
            heard->note("cancelled");
            heard->error = error;
        });
        extension.setRequestInterruptionBlock([heard](const UUID&) { heard->note("interrupted"); });
        extension.beginExtensionRequestWithInputItems({}, [heard](std::optional<UUID> request) {
            heard->note("begun");
            heard->request = request;
        });
        worker.drain();
    }
    // Looks the extension up into `extension` and begins a request through it, whose callbacks
    // report to `heard`.
    void beginRequest()
    {
        extension = lookUp();
        ASSERT_TRUE(extension);
        begin(*extension, heard);
        ASSERT_TRUE(heard->request);
    }
    void call(HostedExtension& extension, const std::string& callName, const std::shared_ptr<Heard>& heard) const
    {
        auto context = extension.extensionContextForUUID(*heard->request);
        ASSERT_TRUE(context);
        ASSERT_TRUE(context->auxiliaryConnection());
        auto proxy = context->auxiliaryConnection()->remoteObjectProxyWithErrorHandler([heard](const ErrorPtr& error) {
            heard->note("failed");
            heard->error = error;
        });
        proxy->call(callName, {}, [heard](Value::Array values) {
            heard->note("answered");
            heard->reply = std::move(values);
        });
    }

    // Asks the vendor of `heard`'s request for its listener's endpoint; nullptr when none came.
    std::shared_ptr<const LMQListenerEndpoint> listenerEndpoint(HostedExtension& extension, const std::shared_ptr<Heard>& heard)
    {
        call(extension, std::string(SimulatedExtensionHostingService::kListenerEndpointCallName), heard);
        worker.drain();
        EXPECT_EQ(heard->reply.size(), 1U);
        return heard->reply.size() == 1 ? heard->reply[0].objectAs<LMQListenerEndpoint>() : nullptr;
    }
    // A client of the endpoint's socket (the connect done, accepted or not); -1 when it cannot be.
    static int connectTo(const LMQListenerEndpoint& endpoint)
    {
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, endpoint.socketPath.c_str(), endpoint.socketPath.size() + 1);
        if (client >= 0 && ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return client;
        ADD_FAILURE() << "cannot connect to " << endpoint.socketPath << ": " << std::strerror(errno);
        if (client >= 0) ::close(client);
        return -1;
    }

    TemporaryDirectory directory;
    WorkerThread worker;
    std::shared_ptr<SimulatedApplicationRegistry> registry = std::make_shared<SimulatedApplicationRegistry>(
        SimulatedApplicationRegistry::State{{std::string(SimulatedExtensionHostingService::kInstructorApplicationIdentifier)}, {}, {}, {}});
    std::shared_ptr<SimulatedExtensionHostingService> hosting =
        std::make_shared<SimulatedExtensionHostingService>(registry, directory / "run" / "extensions");
    std::shared_ptr<HostedExtension> extension;
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
};

TEST_F(ExtensionHostingServiceTest, ARequestsVendorListensUntilTheHostCancelsIt)
{
    ASSERT_NO_FATAL_FAILURE(beginRequest());
    auto endpoint = listenerEndpoint(*extension, heard);
    ASSERT_TRUE(endpoint);

    const int client = connectTo(*endpoint);
    ASSERT_GE(client, 0);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return hosting->acceptedClientCount() == 1; }, 5.0));

    // Another extension object has no context for this request.
    EXPECT_FALSE(lookUp()->extensionContextForUUID(*heard->request));

    extension->cancelExtensionRequestWithIdentifier(*heard->request);
    worker.drain();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(hosting->cancelledRequests(), std::vector<UUID>{*heard->request});
    EXPECT_TRUE(hosting->runningRequests().empty());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(endpoint->socketPath)));
    // The extension closed its side.
    char byte = 0;
    EXPECT_EQ(::recv(client, &byte, 1, 0), 0);
    ::close(client);

    std::lock_guard lock(heard->mutex);
    EXPECT_EQ(heard->events, (std::vector<std::string>{"begun", "answered", "cancelled"}));
    for (const auto& thread : heard->threads) EXPECT_EQ(thread, worker.id());
    ASSERT_TRUE(heard->error);
    EXPECT_TRUE(heard->error->is(SimulatedExtensionHostingService::kErrorDomain, SimulatedExtensionHostingService::kErrorRequestCancelled));
}

TEST_F(ExtensionHostingServiceTest, CallsFailThroughTheErrorHandler)
{
    ASSERT_NO_FATAL_FAILURE(beginRequest());

    // A call the vendor's interface does not declare.
    call(*extension, "somethingElse:", heard);
    worker.drain();
    ASSERT_TRUE(heard->error);
    EXPECT_TRUE(heard->error->is(SimulatedExtensionHostingService::kErrorDomain, SimulatedExtensionHostingService::kErrorUnknownCall));

    // The connection's own error, as it is.
    const ErrorPtr connectionError = Error::make("Connection", 4097);
    hosting->setConnectionError(connectionError);
    call(*extension, std::string(SimulatedExtensionHostingService::kListenerEndpointCallName), heard);
    worker.drain();
    EXPECT_EQ(heard->error, connectionError);
    hosting->setConnectionError(nullptr);

    // A call pending when the extension goes away.
    auto hold = worker.hold();
    call(*extension, std::string(SimulatedExtensionHostingService::kListenerEndpointCallName), heard);
    EXPECT_TRUE(hosting->interruptRequest(*heard->request));
    hold.set_value();
    worker.drain();
    EXPECT_TRUE(heard->error->is(SimulatedExtensionHostingService::kErrorDomain, SimulatedExtensionHostingService::kErrorConnectionInvalid));
    std::lock_guard lock(heard->mutex);
    EXPECT_EQ(heard->events, (std::vector<std::string>{"begun", "failed", "failed", "failed", "interrupted"}));
    EXPECT_EQ(hosting->vendorCallCount(), 3U);
}

TEST_F(ExtensionHostingServiceTest, TheExtensionIsFoundWhileItsApplicationIsInstalled)
{
    EXPECT_TRUE(lookUp());
    registry->uninstallApplications({std::string(SimulatedExtensionHostingService::kInstructorApplicationIdentifier)});
    EXPECT_FALSE(lookUp());
    ErrorPtr error;
    EXPECT_FALSE(hosting->extensionWithIdentifier("com.quillon.other", &error));
    EXPECT_FALSE(error);
    const ErrorPtr lookUpError = Error::make("Hosting", 7);
    hosting->setLookUpError(lookUpError);
    EXPECT_FALSE(hosting->extensionWithIdentifier(std::string(SimulatedExtensionHostingService::kInstructorExtensionIdentifier), &error));
    EXPECT_EQ(error, lookUpError);
    EXPECT_EQ(hosting->lookUpCount(), 4U);
}

}  // namespace

// A vendor listener that cannot accept (the process is out of descriptors, say) leaves the client
// in the backlog and tries again with growing delays on the run loop's clock, instead of spinning
// the main run loop; the client is accepted once accepting works again.
TEST_F(ExtensionHostingServiceTest, AVendorListenerThatCannotAcceptTriesAgainLater)
{
    auto clock = ManualClock::install();
    auto log = TestLogSink::install();
    ASSERT_NO_FATAL_FAILURE(beginRequest());
    auto endpoint = listenerEndpoint(*extension, heard);
    ASSERT_TRUE(endpoint);
    RunLoop::main().runUntilIdle();

    hosting->setAcceptsFail(true);
    const int client = connectTo(*endpoint);
    ASSERT_GE(client, 0);
    RunLoop::main().runUntilIdle();  // returns: nothing spins
    // Tries at 0.1 s and 0.3 s fail too; the next is at 0.7 s.
    clock->advance(SimulatedExtensionHostingService::kFirstAcceptRetryDelay);
    clock->advance(2 * SimulatedExtensionHostingService::kFirstAcceptRetryDelay);
    EXPECT_EQ(hosting->acceptedClientCount(), 0U);
    EXPECT_EQ(log->messages(LogLevel::Error).size(), 1U);
    EXPECT_TRUE(log->contains("The teacher extension's listener cannot accept clients"));

    hosting->setAcceptsFail(false);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(hosting->acceptedClientCount(), 0U);  // waits for the next try
    clock->advance(4 * SimulatedExtensionHostingService::kFirstAcceptRetryDelay - 0.01);
    EXPECT_EQ(hosting->acceptedClientCount(), 0U);
    clock->advance(0.01);
    EXPECT_EQ(hosting->acceptedClientCount(), 1U);
    EXPECT_TRUE(log->contains("The teacher extension's listener accepts clients again after 3 failed attempts"));

    extension->cancelExtensionRequestWithIdentifier(*heard->request);
    worker.drain();
    RunLoop::main().runUntilIdle();
    char byte = 0;
    EXPECT_EQ(::recv(client, &byte, 1, 0), 0);
    ::close(client);
}
