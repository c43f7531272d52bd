/*
 * Gets the process's device information service through SimulatedTablet, naming the member that
 * holds it.
 */
#include "platform/services/DeviceInformationService.h"

#include "platform/services/simulated/SimulatedTablet.h"

std::shared_ptr<DeviceInformationService> DeviceInformationService::sharedService()
{
    return SimulatedTablet::sharedService(&SimulatedTablet::deviceInformationService);
}
