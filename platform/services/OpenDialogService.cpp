#include "platform/services/OpenDialogService.h"

#include "platform/services/simulated/SimulatedOpenDialogService.h"

std::shared_ptr<OpenDialogService> OpenDialogService::sharedService()
{
    return SimulatedOpenDialogService::shared();
}
