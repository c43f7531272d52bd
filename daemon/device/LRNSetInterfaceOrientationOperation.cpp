#include "daemon/device/LRNSetInterfaceOrientationOperation.h"

#include <optional>

#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/management/GVFInterfaceOrientation.h"
#include "platform/orvellakit/management/GVFScreenRequests.h"
#include "platform/services/DisplayLayoutService.h"
#include "platform/services/HomarchService.h"

namespace {

const LRNRequestDispatchRegistration<LRNSetInterfaceOrientationOperation, GVFSetInterfaceOrientationRequest> registration;

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

void writeLittleEndian32(Value::Data& bytes, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::shared_ptr<LRNSetInterfaceOrientationOperation> LRNSetInterfaceOrientationOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNSetInterfaceOrientationOperation>(
        new LRNSetInterfaceOrientationOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNSetInterfaceOrientationOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    if (!validateRequestClass<GVFSetInterfaceOrientationRequest>(request, RequestFamily::DeviceManagement, error)) return false;
    const std::int64_t orientation = std::static_pointer_cast<const GVFSetInterfaceOrientationRequest>(request)->interfaceOrientation;
    if (orientation != 0 && !GVFInterfaceOrientationIsValid(orientation))
        return invalidRequestField(RequestFamily::DeviceManagement, "interfaceOrientation", error);
    return true;
}

Value::Data LRNSetInterfaceOrientationOperation::orientationEvent(std::int32_t orientation)
{
    // Every byte not written here stays zero, the 64-bit field at offset 56 among them.
    Value::Data event(DisplayLayoutService::kWorkspaceEventHeaderSize + sizeof(std::int32_t), 0);
    writeLittleEndian32(event, 0, DisplayLayoutService::kOrientationWorkspaceEventType);
    writeLittleEndian32(event, DisplayLayoutService::kWorkspaceEventPayloadLengthOffset, sizeof(std::int32_t));
    writeLittleEndian32(event, DisplayLayoutService::kWorkspaceEventHeaderSize, static_cast<std::uint32_t>(orientation));
    return event;
}

void LRNSetInterfaceOrientationOperation::setOrientation(std::int32_t orientation)
{
    if (auto display = DisplayLayoutService::sharedService()) display->sendWorkspaceEvent(orientationEvent(orientation));
}

void LRNSetInterfaceOrientationOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    const auto& orientationRequest = static_cast<const GVFSetInterfaceOrientationRequest&>(*request);
    operationLog().info("%@: Orientation:%{public}@ lock:%{public}@", this, orientationRequest.interfaceOrientation,
                        static_cast<int>(orientationRequest.lockOrientation));
    const std::shared_ptr<HomarchService> homarch = HomarchService::sharedService();
    if (orientationRequest.interfaceOrientation != 0) {
        // Validation let only valid orientations through.
        const std::optional<std::int32_t> orientation =
            GVFToolkitInterfaceOrientationFromInterfaceOrientation(orientationRequest.interfaceOrientation);
        if (homarch) {
            homarch->setOrientationLocked(false);
            homarch->wakeScreen();
        }
        if (orientation) setOrientation(*orientation);
    }
    if (homarch) homarch->setOrientationLocked(orientationRequest.lockOrientation);
    endOperationWithResultObject(Value());
}
