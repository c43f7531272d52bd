/*
 * Gets the process's display layout service from the simulated tablet's `displayLayoutService`
 * member.
 */
#include "platform/services/DisplayLayoutService.h"

#include "platform/services/simulated/SimulatedTablet.h"

std::shared_ptr<DisplayLayoutService> DisplayLayoutService::sharedService()
{
    return SimulatedTablet::sharedService(&SimulatedTablet::displayLayoutService);
}
