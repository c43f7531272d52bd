#include "daemon/core/LRNActivityUI.h"

#include "platform/services/StatusBarService.h"

std::shared_ptr<LRNActivityUI> LRNActivityUI::sharedInstance()
{
    // Never destroyed: the indicators it shows outlive any object that asked for them.
    static const auto* instance = new std::shared_ptr<LRNActivityUI>(make());
    return *instance;
}

std::shared_ptr<LRNActivityUI> LRNActivityUI::make()
{
    return std::shared_ptr<LRNActivityUI>(new LRNActivityUI());
}

void LRNActivityUI::showActiveConnectionIndicator()
{
    if (mActiveConnectionIndicatorVisible) return;
    mActiveConnectionIndicatorVisible = true;
    if (auto statusBar = StatusBarService::sharedService()) statusBar->addStatusBarItem(kActiveConnectionStatusBarItem);
}

void LRNActivityUI::hideActiveConnectionIndicator()
{
    if (!mActiveConnectionIndicatorVisible) return;
    mActiveConnectionIndicatorVisible = false;
    if (auto statusBar = StatusBarService::sharedService()) statusBar->removeStatusBarItem(kActiveConnectionStatusBarItem);
}

void LRNActivityUI::showScreenObserveIndicator()
{
    if (mScreenObserveIndicatorVisible) return;
    mScreenObserveIndicatorVisible = true;
    if (auto statusBar = StatusBarService::sharedService()) {
        statusBar->addStatusBarItem(kScreenObserveStatusBarItem);
        statusBar->addStyleOverrides(kScreenObserveStyleOverrides);
    }
}

void LRNActivityUI::hideScreenObserveIndicator()
{
    if (!mScreenObserveIndicatorVisible) return;
    mScreenObserveIndicatorVisible = false;
    if (auto statusBar = StatusBarService::sharedService()) {
        statusBar->removeStatusBarItem(kScreenObserveStatusBarItem);
        statusBar->removeStyleOverrides(kScreenObserveStyleOverrides);
    }
}
