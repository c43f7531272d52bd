#include "daemon/configuration/PWProfileConnectionStudentAdditions.h"

#include <memory>

#include "platform/services/ApplicationRegistry.h"

void lrn_updateInstructorRoleEnabledState(PWProfileConnection& connection)
{
    std::shared_ptr<ApplicationRegistry> registry = ApplicationRegistry::sharedRegistry();
    connection.setOrvellaInstructorRoleEnabled(registry && registry->isApplicationInstalled(kLRNInstructorApplicationBundleIdentifier));
}
