/*
 * Hands out the simulated tablet's home-screen service as the shared one.
 */
#include "platform/services/HomarchService.h"

#include "platform/services/simulated/SimulatedTablet.h"

std::shared_ptr<HomarchService> HomarchService::sharedService()
{
    return SimulatedTablet::sharedService(&SimulatedTablet::homarchService);
}
