#include "daemon/device/LRNLockLongRunningOperation.h"

#include <memory>

#include "platform/services/LockScreenPluginService.h"

void LRNLockLongRunningOperation::unloadLockScreenPlugin()
{
    if (std::shared_ptr<LockScreenPluginService> plugins = LockScreenPluginService::sharedService())
        plugins->disableBundle(kLockScreenPluginBundleName);
}
