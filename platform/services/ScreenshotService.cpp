/*
 * Makes a connection by name through the screenshot service of the simulated tablet, or answers
 * nullptr without a tablet.
 */
#include "platform/services/ScreenshotService.h"

#include "platform/services/simulated/SimulatedTablet.h"

std::shared_ptr<ScreenshotServiceConnection> ScreenshotServiceConnection::makeConnection(std::string_view serviceName)
{
    std::shared_ptr<SimulatedTablet> tablet = SimulatedTablet::shared();
    return tablet ? tablet->screenshotService()->makeConnection(serviceName) : nullptr;
}
