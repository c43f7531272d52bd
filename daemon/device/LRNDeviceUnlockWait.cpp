#include "daemon/device/LRNDeviceUnlockWait.h"

#include "daemon/core/LRNDevice.h"
#include "platform/foundation/Log.h"

bool LRNDeviceUnlockWait::didUnlock(const Object* operation)
{
    if (!mWaiting || LRNDevice::currentDevice()->lockState() != LRNDevice::kLockStateUnlocked) return false;
    stop();
    Log::operation().info("%@: Device did unlock", operation);
    return true;
}

bool LRNDeviceUnlockWait::stop()
{
    if (!mWaiting) return false;
    mWaiting = false;
    mObservation.cancel();
    return true;
}
