#include "platform/services/NotifyService.h"

#include "platform/services/simulated/SimulatedTablet.h"

std::shared_ptr<NotifyService> NotifyService::sharedService()
{
    return SimulatedTablet::sharedService(&SimulatedTablet::notifyService);
}
