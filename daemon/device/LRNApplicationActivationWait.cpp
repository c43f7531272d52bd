#include "daemon/device/LRNApplicationActivationWait.h"

#include <optional>

#include "daemon/core/LRNDevice.h"
#include "daemon/device/LRNOpenAppOperation.h"
#include "platform/foundation/Log.h"

bool LRNApplicationActivationWait::isActiveOrLogWaiting(const Object* operation, const std::string& bundleIdentifier)
{
    const Log& log = Log::operation();
    log.info("%@: Waiting for %{public}@ to become active", operation, bundleIdentifier);
    if (LRNOpenAppOperation::isBundleIdentifierOpen(bundleIdentifier)) return true;
    log.info("%@: %{public}@ is currently active", operation, LRNDevice::currentDevice()->primaryOpenApplication());
    return false;
}

LRNApplicationActivationWait::Change LRNApplicationActivationWait::primaryApplicationDidChange(const Object* operation)
{
    if (!mWait.stop()) return Change::NotWaiting;
    if (LRNDevice::currentDevice()->primaryOpenApplication() != mBundleIdentifier) return Change::OtherApplication;
    Log::operation().info("%@: %{public}@ did become active", operation, mBundleIdentifier);
    return Change::BecameActive;
}
