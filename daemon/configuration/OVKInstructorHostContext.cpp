#include "daemon/configuration/OVKInstructorHostContext.h"

#include <string>

#include "platform/foundation/ClassRegistry.h"

namespace {

// The hosting service makes the context by the name the extension gives.
const ClassRegistration<OVKInstructorHostContext> registration;

}  // namespace

std::shared_ptr<const LMQInterface> OVKInstructorHostContext::_extensionAuxiliaryHostProtocol()
{
    // A function-local static is built once, and other threads wait for it.
    static const std::shared_ptr<const LMQInterface> interface = LMQInterface::withProtocol(std::string(kHostProtocolName), {});
    return interface;
}

std::shared_ptr<const LMQInterface> OVKInstructorHostContext::_extensionAuxiliaryVendorProtocol()
{
    static const std::shared_ptr<const LMQInterface> interface =
        LMQInterface::withProtocol(std::string(kVendorProtocolName), {std::string(kListenerEndpointCallName)});
    return interface;
}
