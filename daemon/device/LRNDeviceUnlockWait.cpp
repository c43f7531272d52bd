#include "daemon/device/LRNDeviceUnlockWait.h"

#include "daemon/core/LRNDevice.h"
#include "platform/foundation/Log.h"

bool LRNDeviceUnlockWait::didUnlock(const Object* operation)
{
    if (!mWait.isWaiting() || LRNDevice::currentDevice()->lockState() != LRNDevice::kLockStateUnlocked) return false;
    mWait.stop();
    Log::operation().info("%@: Device did unlock", operation);
    return true;
}
