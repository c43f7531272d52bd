#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Value.h"
#include "platform/services/LMQInterface.h"

// Extension hosting: a program hosts an extension that another application carries, by beginning
// requests to it. While a request runs, the host side of it has a context of the host's own class
// (named by the extension's description and made from the class registry) and, through that
// context, an auxiliary connection to the extension's vendor object, over which each side speaks
// the interface that the context's class describes.

// A call through an auxiliary connection: the other side's object, reached by the names of its
// interface's calls. Each call answers through its reply, with the values the call's completion
// takes, or, when the connection fails before the answer comes, through the proxy's error
// handler: exactly one of the two, once, on the connection's queue. A call that the other side's
// interface does not declare fails through the error handler.
class ExtensionRemoteObjectProxy : public Object {
public:
    using Reply = std::function<void(Value::Array values)>;
    virtual void call(const std::string& callName, Value::Array arguments, Reply reply) = 0;

    std::string_view className() const override { return "ExtensionRemoteObjectProxy"; }
};

// The connection between the two sides of one request; it ends when the request does, and calls
// still pending then fail through their error handlers.
class ExtensionAuxiliaryConnection : public Object {
public:
    using ErrorHandler = std::function<void(const ErrorPtr& error)>;
    // A proxy of the vendor's object whose calls fail through `errorHandler`.
    virtual std::shared_ptr<ExtensionRemoteObjectProxy> remoteObjectProxyWithErrorHandler(ErrorHandler errorHandler) = 0;

    std::string_view className() const override { return "ExtensionAuxiliaryConnection"; }
};

// The base of the host side's context of a request. A subclass says which interfaces the two sides
// speak; the hosting service makes it (it must be registered in the class registry and be made
// empty) and hands it the request's connection. Safe from any thread.
class ExtensionContext : public Object {
public:
    // What the host exports to the extension, and what the extension's vendor object answers.
    virtual std::shared_ptr<const LMQInterface> auxiliaryHostInterface() const = 0;
    virtual std::shared_ptr<const LMQInterface> auxiliaryVendorInterface() const = 0;

    // The request's connection to the extension; nullptr when it has none.
    std::shared_ptr<ExtensionAuxiliaryConnection> auxiliaryConnection() const;
    // The hosting service's side: set once, when the request begins.
    void setAuxiliaryConnection(std::shared_ptr<ExtensionAuxiliaryConnection> connection);

    std::string_view className() const override { return "ExtensionContext"; }

private:
    mutable std::mutex mMutex;
    std::shared_ptr<ExtensionAuxiliaryConnection> mAuxiliaryConnection;
};

// One extension, as a look-up answered it. Its requests report to the callbacks set on this object;
// the callbacks and the completion of a begin are called on a queue of the service's choosing.
// Every call is safe from any thread.
class HostedExtension : public Object {
public:
    // The extension finished the request.
    using RequestCompletion = std::function<void(const UUID& request)>;
    // The request was cancelled, by the host or by the extension, with why.
    using RequestCancellation = std::function<void(const UUID& request, const ErrorPtr& error)>;
    // The extension went away while the request ran.
    using RequestInterruption = std::function<void(const UUID& request)>;
    // The request's identifier; none when it could not begin.
    using BeginCompletion = std::function<void(std::optional<UUID> request)>;

    virtual const std::string& identifier() const = 0;

    virtual void setRequestCompletionBlock(RequestCompletion completion) = 0;
    virtual void setRequestCancellationBlock(RequestCancellation cancellation) = 0;
    virtual void setRequestInterruptionBlock(RequestInterruption interruption) = 0;

    virtual void beginExtensionRequestWithInputItems(Value::Array inputItems, BeginCompletion completion) = 0;
    // Ends the request; an identifier of no running request is ignored.
    virtual void cancelExtensionRequestWithIdentifier(const UUID& request) = 0;
    // The host side's context of a running request; nullptr for any other identifier.
    virtual std::shared_ptr<ExtensionContext> extensionContextForUUID(const UUID& request) = 0;

    std::string_view className() const override { return "HostedExtension"; }
};

class ExtensionHostingService : public Object {
public:
    // The process's service: the simulated tablet's; nullptr only without a tablet.
    static std::shared_ptr<ExtensionHostingService> sharedService();

    // The installed extension of that identifier, else nullptr, with the error (when there is one
    // and a slot is given). Answered at once, on the calling thread.
    virtual std::shared_ptr<HostedExtension> extensionWithIdentifier(const std::string& identifier, ErrorPtr* error) = 0;

    std::string_view className() const override { return "ExtensionHostingService"; }
};
