#include "daemon/core/LRNDaemon.h"

#include <memory>

#include "daemon/core/LRNActivityUI.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

void LRNDaemon::fetchScreenshotOperationDidFinish(const RLYOperation& operation)
{
    if (operation.error()) {
        // Hides the indicator at once; with no timer pending it is hidden already. Held here: its
        // action drops the daemon's reference while it runs.
        if (std::shared_ptr<Timer> timer = mScreenObservationUIDismissTimer) timer->fire();
        return;
    }
    LRNActivityUI::sharedInstance()->showScreenObserveIndicator();
    if (mScreenObservationUIDismissTimer) mScreenObservationUIDismissTimer->invalidate();
    mScreenObservationUIDismissTimer =
        RunLoop::main().scheduleTimer(kScreenObservationIndicatorDuration, [weakSelf = weakAs<LRNDaemon>()](Timer&) {
            if (auto self = weakSelf.lock()) self->screenObserveIndicatorDismissTimerDidFire();
        });
}

void LRNDaemon::screenObserveIndicatorDismissTimerDidFire()
{
    mScreenObservationUIDismissTimer.reset();
    LRNActivityUI::sharedInstance()->hideScreenObserveIndicator();
}
