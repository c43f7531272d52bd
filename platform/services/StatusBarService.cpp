/*
 * Fetches the process's status-bar service from the simulated tablet through its sharedService
 * helper.
 */
#include "platform/services/StatusBarService.h"

#include "platform/services/simulated/SimulatedTablet.h"

std::shared_ptr<StatusBarService> StatusBarService::sharedService()
{
    return SimulatedTablet::sharedService(&SimulatedTablet::statusBarService);
}
