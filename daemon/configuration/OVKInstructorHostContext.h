#pragma once

#include <memory>
#include <string_view>

#include "platform/services/ExtensionHostingService.h"
#include "platform/services/LMQInterface.h"

// The host side's context of a request to the teacher app's extension: the extension names this
// class, and the hosting service makes one for each request. It says which interfaces the two
// sides of the request's auxiliary connection speak.
class OVKInstructorHostContext final : public ExtensionContext {
public:
    static constexpr std::string_view kClassName = "OVKInstructorHostContext";
    // What the daemon exports to the extension: no calls.
    static constexpr std::string_view kHostProtocolName = "OVKInstructorExtensionHost";
    // What the extension's vendor object answers.
    static constexpr std::string_view kVendorProtocolName = "OVKInstructorExtensionVendor";
    // Its one call; the completion takes the listener endpoint (an LMQListenerEndpoint).
    static constexpr std::string_view kListenerEndpointCallName = "listenerEndpointWithCompletion:";

    // Each built on its first call and the same on every later one, from any thread.
    static std::shared_ptr<const LMQInterface> _extensionAuxiliaryHostProtocol();
    static std::shared_ptr<const LMQInterface> _extensionAuxiliaryVendorProtocol();

    std::shared_ptr<const LMQInterface> auxiliaryHostInterface() const override { return _extensionAuxiliaryHostProtocol(); }
    std::shared_ptr<const LMQInterface> auxiliaryVendorInterface() const override { return _extensionAuxiliaryVendorProtocol(); }

    std::string_view className() const override { return kClassName; }
};
