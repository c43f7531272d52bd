/*
 * Renders and compares activity-continuation actions by their settings, and fetches the process's
 * launch service from the simulated tablet.
 */
#include "platform/services/ApplicationLaunchService.h"

#include "platform/services/simulated/SimulatedTablet.h"

std::string ActivityContinuationAction::description() const
{
    std::string text = "<ActivityContinuationAction: {";
    // Changes after the first entry, so settings 5 and 7 read "{ 5 = a; 7 = b }" and no settings
    // read "{ }".
    const char* separator = " ";
    for (const auto& [key, value] : mSettings) {
        text += separator + std::to_string(key) + " = " + value.description();
        separator = "; ";
    }
    return text + " }>";
}

bool ActivityContinuationAction::isEqual(const Object& other) const
{
    const auto* action = dynamic_cast<const ActivityContinuationAction*>(&other);
    return action && action->mSettings == mSettings;
}

std::shared_ptr<ApplicationLaunchService> ApplicationLaunchService::sharedService()
{
    return SimulatedTablet::sharedService(&SimulatedTablet::applicationLaunchService);
}
