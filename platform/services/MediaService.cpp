#include "platform/services/MediaService.h"

#include "platform/services/simulated/SimulatedTablet.h"

std::shared_ptr<MediaService> MediaService::sharedService()
{
    return SimulatedTablet::sharedService(&SimulatedTablet::mediaService);
}
