/*
 * Checks that the simulated accessibility service announces a Steady Mode change through the
 * notify service, and only a real change.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/services/simulated/SimulatedAccessibilityService.h"

namespace {

TEST(AccessibilityServiceTests, SteadyModePostsItsStatusNameOnlyWhenItChanges)
{
    auto notify = std::make_shared<SimulatedNotifyService>();
    SimulatedAccessibilityService accessibility({true, false}, notify);
    notify->setCallbackExecutor(RunLoop::main());
    // Holds the status read inside each callback, so it shows both how often the observer was told
    // and that the new value was already readable.
    std::vector<bool> activeWhenTold;
    auto observer = notify->addObserver(std::string(AccessibilityService::kSteadyModeStatusDidChangeNotifyName),
                                        NotifyService::Delivery::Immediate,
                                        [&](const std::string&) { activeWhenTold.push_back(accessibility.isSteadyModeActive()); });
    EXPECT_TRUE(accessibility.isSteadyModeActive());
    EXPECT_FALSE(accessibility.isNarratixRunning());

    // It was already on, so setting it again posts nothing.
    accessibility.setSteadyModeActive(true);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(activeWhenTold.empty());
    accessibility.setSteadyModeActive(false);
    // Must not reach this observer, so the list below still has just one entry.
    accessibility.setNarratixRunning(true);
    RunLoop::main().runUntilIdle();
    notify->removeObserver(observer);
    EXPECT_EQ(activeWhenTold, std::vector<bool>{false});
    EXPECT_TRUE(accessibility.isNarratixRunning());
}

} // namespace
