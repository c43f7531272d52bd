#include "platform/services/LockScreenPluginService.h"

#include "platform/services/simulated/SimulatedTablet.h"

std::shared_ptr<LockScreenPluginService> LockScreenPluginService::sharedService()
{
    return SimulatedTablet::sharedService(&SimulatedTablet::lockScreenPluginService);
}
