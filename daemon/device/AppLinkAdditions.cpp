#include "daemon/device/AppLinkAdditions.h"

std::string lrn_handlingApp(const AppLink& appLink)
{
    if (appLink.openStrategy == AppLink::kOpenStrategyBrowser) return std::string(kLRNBrowserBundleIdentifier);
    return appLink.targetApplicationBundleIdentifier;
}
