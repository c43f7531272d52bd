#include "platform/services/ApplicationRegistry.h"

void ApplicationRegistryObserver::applicationInstallsDidStart(const std::vector<ApplicationRecord>&) {}

void ApplicationRegistryObserver::applicationsDidInstall(const std::vector<ApplicationRecord>&) {}

void ApplicationRegistryObserver::applicationsDidUninstall(const std::vector<ApplicationRecord>&) {}
