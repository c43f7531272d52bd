/*
 * Passes a tablet getter to SimulatedTablet::sharedService, which supplies the process's sandbox
 * extension service.
 */
#include "platform/services/SandboxExtensionService.h"

#include "platform/services/simulated/SimulatedTablet.h"

std::shared_ptr<SandboxExtensionService> SandboxExtensionService::sharedService()
{
    return SimulatedTablet::sharedService(&SimulatedTablet::sandboxExtensionService);
}
