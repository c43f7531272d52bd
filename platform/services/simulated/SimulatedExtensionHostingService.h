#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Executor.h"
#include "platform/foundation/UUID.h"
#include "platform/services/ApplicationRegistry.h"
#include "platform/services/ExtensionHostingService.h"
#include "platform/services/simulated/SimulatedCallbackExecutor.h"

// The simulated tablet's extension hosting, with the one extension the tablet knows: the teacher
// app's, installed while the teacher app is (as the application registry says). A look-up gives a
// new extension object each time; each request begun through one reports to that object's
// callbacks. While a request runs its host-side context is an instance of the class the extension
// names (made from the class registry), holding the request's connection to the extension's
// vendor object, which answers "listenerEndpointWithCompletion:" with the endpoint of a listener
// of its own: a Unix-domain socket in `socketDirectory`, bound at the first ask of a request and
// removed when the request ends. The directory is made as the runtime directory is (0700, this
// user's, never through a link); a vendor that cannot listen answers no endpoint.
//
// Begins, callbacks and the vendor's answers go through the callback executor (the main run loop
// unless a test chose another), in order. Tests make look-ups fail, begins give no identifier,
// contexts or connections go missing and the connection fail, and end requests from the
// extension's side; they read back what was asked. Safe from any thread.
class SimulatedExtensionHostingService final : public ExtensionHostingService {
public:
    static constexpr std::string_view kInstructorExtensionIdentifier = "com.quillon.orvella.mentord";
    static constexpr std::string_view kInstructorApplicationIdentifier = "com.quillon.orvella";
    static constexpr std::string_view kInstructorHostContextClassName = "OVKInstructorHostContext";
    // The teacher extension's vendor call: its completion takes the listener endpoint.
    static constexpr std::string_view kListenerEndpointCallName = "listenerEndpointWithCompletion:";

    // Failures of the connections.
    static constexpr std::string_view kErrorDomain = "SimulatedExtensionHosting";
    enum ErrorCode : std::int64_t {
        kErrorConnectionInvalid = 1,  // the request ended before the call was answered
        kErrorUnknownCall = 2,        // a call the vendor's interface does not declare
    };
    // The error the host's own cancel reports to the request-cancellation callback.
    static constexpr std::int64_t kErrorRequestCancelled = 3;

    // Each accepted client of a vendor's listener is kept open until its request ends, up to this
    // many per request; further clients are closed at once.
    static constexpr std::size_t kMaximumKeptClients = 16;
    // When accepting fails (out of descriptors or memory) the listener tries again after this
    // many seconds, doubling up to the longest, on the main run loop's clock.
    static constexpr double kFirstAcceptRetryDelay = 0.1;
    static constexpr double kLongestAcceptRetryDelay = 5.0;

    SimulatedExtensionHostingService(std::shared_ptr<const ApplicationRegistry> registry, std::filesystem::path socketDirectory);
    ~SimulatedExtensionHostingService() override;

    // The service.
    std::shared_ptr<HostedExtension> extensionWithIdentifier(const std::string& identifier, ErrorPtr* error) override;

    // Driving. Each setting holds until changed.
    void setCallbackExecutor(Executor& executor) { mCallbacks.choose(executor); }
    // Look-ups fail with this error; nullptr: they answer as the registry says.
    void setLookUpError(ErrorPtr error);
    // Begins answer no identifier and start nothing.
    void setBeginsGiveNoIdentifier(bool none);
    // Requests begun from now on have no host-side context, or a context without a connection.
    void setContextsMissing(bool missing);
    void setConnectionsMissing(bool missing);
    // The connections fail every call with this error (through the error handler); nullptr: the
    // vendor answers.
    void setConnectionError(ErrorPtr error);
    // The vendors' listeners fail to accept, as when the process is out of descriptors: clients
    // wait in the backlog while they retry.
    void setAcceptsFail(bool fail);
    // The extension's side ends a running request: it finishes it, cancels it, or goes away.
    // False for an identifier of no running request.
    bool completeRequest(const UUID& request);
    bool cancelRequestFromExtension(const UUID& request, ErrorPtr error);
    bool interruptRequest(const UUID& request);

    // Reading back.
    std::size_t lookUpCount() const;
    // Begins asked for, with or without an identifier.
    std::size_t begunRequestCount() const;
    std::vector<UUID> runningRequests() const;
    // The requests the host cancelled, in order.
    std::vector<UUID> cancelledRequests() const;
    // Vendor calls received, answered or not.
    std::size_t vendorCallCount() const;
    // Clients the vendors' listeners accepted, in all.
    std::size_t acceptedClientCount() const;
    const std::filesystem::path& socketDirectory() const { return mSocketDirectory; }

    std::string_view className() const override { return "SimulatedExtensionHostingService"; }

private:
    class Extension;
    class Connection;
    class Proxy;
    class Listener;

    struct Request {
        std::weak_ptr<Extension> extension;
        std::shared_ptr<ExtensionContext> context;
        std::shared_ptr<Connection> connection;
        std::shared_ptr<Listener> listener;
    };
    enum class Ending { Completed, Cancelled, Interrupted };

    void begin(const std::shared_ptr<Extension>& extension, HostedExtension::BeginCompletion completion);
    // Ends the request and tells its extension's callback; false when it was not running.
    bool end(const UUID& request, Ending ending, ErrorPtr error);
    std::shared_ptr<ExtensionContext> context(const UUID& request) const;
    // The vendor's answer to one call of a request's connection, through the executor.
    void answerVendorCall(const UUID& request, const std::shared_ptr<Connection>& connection, const std::string& callName,
                          ExtensionRemoteObjectProxy::Reply reply, ExtensionAuxiliaryConnection::ErrorHandler errorHandler);
    // The endpoint of the request's listener, bound now when it is not yet; empty when it cannot be.
    std::string listen(const UUID& request);
    void countAcceptedClient();
    bool acceptsFail() const;

    const std::shared_ptr<const ApplicationRegistry> mRegistry;
    const std::filesystem::path mSocketDirectory;
    SimulatedCallbackExecutor mCallbacks;
    mutable std::mutex mMutex;
    ErrorPtr mLookUpError;
    bool mBeginsGiveNoIdentifier = false;
    bool mContextsMissing = false;
    bool mConnectionsMissing = false;
    ErrorPtr mConnectionError;
    bool mAcceptsFail = false;
    std::map<UUID, Request> mRequests;
    std::size_t mLookUpCount = 0;
    std::size_t mBegunRequestCount = 0;
    std::vector<UUID> mCancelledRequests;
    std::size_t mVendorCallCount = 0;
    std::size_t mAcceptedClientCount = 0;
};
