/*
 * Answers the process's accessibility service by asking the simulated tablet for its own.
 */
#include "platform/services/AccessibilityService.h"

#include "platform/services/simulated/SimulatedTablet.h"

std::shared_ptr<AccessibilityService> AccessibilityService::sharedService()
{
    return SimulatedTablet::sharedService(&SimulatedTablet::accessibilityService);
}
