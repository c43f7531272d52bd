/*
 * Gives the registry observer empty default callbacks, so that a subclass overrides just the calls
 * it needs, and fetches the process's registry from the simulated tablet.
 */
#include "platform/services/ApplicationRegistry.h"

#include "platform/services/simulated/SimulatedTablet.h"

void ApplicationRegistryObserver::applicationInstallsDidStart(const std::vector<ApplicationRecord>&) {}

void ApplicationRegistryObserver::applicationsDidInstall(const std::vector<ApplicationRecord>&) {}

void ApplicationRegistryObserver::applicationsDidUninstall(const std::vector<ApplicationRecord>&) {}

std::shared_ptr<ApplicationRegistry> ApplicationRegistry::sharedRegistry()
{
    return SimulatedTablet::sharedService(&SimulatedTablet::applicationRegistry);
}
