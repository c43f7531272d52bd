/*
 * Answers the process's profile connection by asking the simulated tablet for it, or nullptr
 * without one.
 */
#include "platform/services/PWProfileConnection.h"

#include "platform/services/simulated/SimulatedTablet.h"

std::shared_ptr<PWProfileConnection> PWProfileConnection::sharedConnection()
{
    std::shared_ptr<SimulatedTablet> tablet = SimulatedTablet::shared();
    return tablet ? tablet->profileConnection() : nullptr;
}
