#include "platform/services/simulated/SimulatedAccessibilityService.h"

#include <utility>

SimulatedAccessibilityService::SimulatedAccessibilityService(State state, std::shared_ptr<SimulatedNotifyService> notify)
    : mNotify(std::move(notify)), mSteadyModeActive(state.steadyModeActive), mNarratixRunning(state.narratixRunning)
{
}

void SimulatedAccessibilityService::setSteadyModeActive(bool active)
{
    if (mSteadyModeActive.exchange(active) != active) mNotify->simulatePost(kSteadyModeStatusDidChangeNotifyName);
}
