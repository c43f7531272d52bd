/*
 * Keeps a request context's connection behind a mutex, and gets the hosting service from the
 * simulated tablet.
 */
#include "platform/services/ExtensionHostingService.h"

#include <utility>

#include "platform/services/simulated/SimulatedTablet.h"

std::shared_ptr<ExtensionAuxiliaryConnection> ExtensionContext::auxiliaryConnection() const
{
    // The pointer is copied under the lock, so the caller's reference stays valid if the
    // connection is replaced afterwards.
    std::lock_guard lock(mMutex);
    return mAuxiliaryConnection;
}

void ExtensionContext::setAuxiliaryConnection(std::shared_ptr<ExtensionAuxiliaryConnection> connection)
{
    std::lock_guard lock(mMutex);
    mAuxiliaryConnection = std::move(connection);
}

std::shared_ptr<ExtensionHostingService> ExtensionHostingService::sharedService()
{
    return SimulatedTablet::sharedService(&SimulatedTablet::extensionHostingService);
}
