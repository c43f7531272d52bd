#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/services/IconRenderingService.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

// What the registry tells of one application.
struct ApplicationRecord {
    std::string bundleIdentifier;
    friend bool operator==(const ApplicationRecord&, const ApplicationRecord&) = default;
};

// The registry's record of one application, kept by the registry: each flag is read when asked,
// so a restriction that changes after the record was taken counts. Safe from any thread.
class ApplicationRegistryRecord : public Object {
public:
    virtual const std::string& bundleIdentifier() const = 0;
    virtual bool isInstalled() const = 0;
    // A system application that the student removed from the device.
    virtual bool isRemovedSystemApplication() const = 0;
    // A restriction in force keeps it from opening.
    virtual bool isRestricted() const = 0;
    // The cached bitmap of the application's icon at an icon variant; none when there is none.
    virtual std::optional<IconBitmap> iconBitmapForVariant(int variant) const = 0;

    std::string_view className() const override { return "ApplicationRegistryRecord"; }
};

// An application's claim on a link: the link opens in the target application unless the
// strategy says it opens in the browser.
struct AppLink {
    static constexpr int kOpenStrategyBrowser = 0;
    static constexpr int kOpenStrategyApplication = 1;

    int openStrategy = kOpenStrategyBrowser;
    std::string targetApplicationBundleIdentifier;
    friend bool operator==(const AppLink&, const AppLink&) = default;
};

// Hears of installs and uninstalls; a call it does not need may be left as it is.
class ApplicationRegistryObserver {
public:
    virtual ~ApplicationRegistryObserver() = default;
    // An install or update of these applications began.
    virtual void applicationInstallsDidStart(const std::vector<ApplicationRecord>& applications);
    virtual void applicationsDidInstall(const std::vector<ApplicationRecord>& applications);
    virtual void applicationsDidUninstall(const std::vector<ApplicationRecord>& applications);
};

// The applications installed on the device. Every call is safe from any thread; observers are
// called on a thread of the registry's choosing.
class ApplicationRegistry : public Object {
public:
    // The process's registry: the simulated tablet's. nullptr only when the tablet could not be
    // loaded, which the program checks (SimulatedTablet::shared) before it starts anything.
    static std::shared_ptr<ApplicationRegistry> sharedRegistry();

    virtual bool isApplicationInstalled(std::string_view bundleIdentifier) const = 0;
    // The record of the application with that identifier; one for an identifier that the registry
    // does not know says that it is not installed.
    virtual std::shared_ptr<const ApplicationRegistryRecord> recordForBundleIdentifier(std::string_view bundleIdentifier) const = 0;

    // The app link of the URL, if an application claims it: `completion` gets it (or none) and an
    // error that says why none, on a thread of the registry's choosing.
    virtual void appLinkForURL(const URL& url, std::function<void(std::optional<AppLink> appLink, ErrorPtr error)> completion) = 0;
    // The URL the registry opens in place of `url`: `url` itself unless an override is set.
    virtual URL URLOverrideForURL(const URL& url) const = 0;
    // The applications that can open the URL, most preferred first.
    virtual std::vector<std::shared_ptr<const ApplicationRegistryRecord>> applicationsAvailableForOpeningURL(const URL& url) const = 0;
    // The default workspace opens the URL with the launch options (see ApplicationLaunchService
    // and HomarchService); false, with the error when a slot is given, when it cannot.
    virtual bool openURL(const URL& url, const Value::Dictionary& options, ErrorPtr* error) = 0;

    // Held weakly: an observer that is gone is no longer called. Adding it again changes nothing.
    virtual void addObserver(std::weak_ptr<ApplicationRegistryObserver> observer) = 0;
    virtual void removeObserver(const std::weak_ptr<ApplicationRegistryObserver>& observer) = 0;

    std::string_view className() const override { return "ApplicationRegistry"; }
};
