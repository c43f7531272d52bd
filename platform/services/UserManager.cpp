/*
 * Looks up the multi-user service on the simulated tablet; no tablet gives nullptr.
 */
#include "platform/services/UserManager.h"

#include "platform/services/simulated/SimulatedTablet.h"

std::shared_ptr<UserManager> UserManager::sharedManager()
{
    std::shared_ptr<SimulatedTablet> tablet = SimulatedTablet::shared();
    return tablet ? tablet->userManager() : nullptr;
}
