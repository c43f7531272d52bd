#include "daemon/core/LRNConnectWithoutBeaconAssertionOperation.h"

#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/product/OVKAssertionRequests.h"

namespace {

const LRNRequestDispatchRegistration<LRNConnectWithoutBeaconAssertionOperation, OVKConnectWithoutBeaconAssertionRequest> registration;

}  // namespace

std::shared_ptr<LRNConnectWithoutBeaconAssertionOperation> LRNConnectWithoutBeaconAssertionOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNConnectWithoutBeaconAssertionOperation>(
        new LRNConnectWithoutBeaconAssertionOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNConnectWithoutBeaconAssertionOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKConnectWithoutBeaconAssertionRequest>(request, RequestFamily::Product, error);
}

void LRNConnectWithoutBeaconAssertionOperation::acquireAssertion()
{
    const auto& identifier = context()->sessionIdentifier();
    Log::operation().info("%@: Acquiring connect without beacon assertion for %{public}@", this,
                          identifier ? identifier->stringValue() : std::string());
    LRNDaemon::sharedDaemon()->acquireConnectWithoutBeaconAssertionForSessionIdentifier(identifier);
}

void LRNConnectWithoutBeaconAssertionOperation::releaseAssertion()
{
    const auto& identifier = context()->sessionIdentifier();
    Log::operation().info("%@: Releasing connect without beacon assertion for %{public}@", this,
                          identifier ? identifier->stringValue() : std::string());
    LRNDaemon::sharedDaemon()->releaseConnectWithoutBeaconAssertionForSessionIdentifier(identifier);
}
