#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/ApplicationRegistry.h"
#include "platform/services/simulated/SimulatedCallbackExecutor.h"
#include "platform/services/simulated/WeakList.h"

class SimulatedApplicationLaunchService;
class SimulatedProfileConnection;

// The simulated tablet's application registry: the installed applications by identifier. Tests
// install and uninstall applications; the observers hear of it through the callback executor,
// the calls of one change in order. An application is restricted when a test says so or when
// the profile service's client restrictions in force allow only other applications.
//
// Links: tests give a URL its app link, an override and the applications that open it. App links
// are answered through the callback executor, or held until the test releases them. The default
// workspace records each URL it opens with its options and answers with the errors a test scripts
// in turn, else with success; after a success the link's handler (the browser for an app link that
// opens there, else the app link's target, else the first application that opens the override)
// comes to the front as an opened application does (see SimulatedApplicationLaunchService).
class SimulatedApplicationRegistry final : public ApplicationRegistry {
public:
    struct State {
        std::set<std::string, std::less<>> installedApplications;
        std::set<std::string, std::less<>> restrictedApplications;
        // System applications the student removed; their records stay.
        std::set<std::string, std::less<>> removedSystemApplications;
        // Icon bitmaps by application and variant; an application need not be installed to have one.
        std::map<std::string, std::map<int, IconBitmap>, std::less<>> iconBitmaps;
    };

    // One installed check, with the thread it came from.
    struct Query {
        std::string bundleIdentifier;
        std::thread::id thread;
    };

    static constexpr std::string_view kBrowserBundleIdentifier = "com.quillon.mobilenavora";

    // One URL the default workspace was asked to open.
    struct URLOpen {
        std::string absoluteString;
        Value::Dictionary options;
        std::thread::id thread;
    };

    // `profile` (when given) restricts applications through its client restrictions; `launch`
    // (when given) brings a link's handler to the front after an open.
    SimulatedApplicationRegistry(State state, std::shared_ptr<const SimulatedProfileConnection> profile = nullptr,
                                 std::shared_ptr<SimulatedApplicationLaunchService> launch = nullptr);

    // The registry.
    bool isApplicationInstalled(std::string_view bundleIdentifier) const override;
    std::shared_ptr<const ApplicationRegistryRecord> recordForBundleIdentifier(std::string_view bundleIdentifier) const override;
    void appLinkForURL(const URL& url, std::function<void(std::optional<AppLink> appLink, ErrorPtr error)> completion) override;
    URL URLOverrideForURL(const URL& url) const override;
    std::vector<std::shared_ptr<const ApplicationRegistryRecord>> applicationsAvailableForOpeningURL(const URL& url) const override;
    bool openURL(const URL& url, const Value::Dictionary& options, ErrorPtr* error) override;
    void addObserver(std::weak_ptr<ApplicationRegistryObserver> observer) override;
    void removeObserver(const std::weak_ptr<ApplicationRegistryObserver>& observer) override;

    // Driving the device. An install that began leaves the applications as they were until it
    // finishes; finishing one that never began is fine.
    void beginInstallingApplications(std::vector<std::string> bundleIdentifiers);
    void finishInstallingApplications(std::vector<std::string> bundleIdentifiers);
    void uninstallApplications(std::vector<std::string> bundleIdentifiers);
    void setApplicationRestricted(const std::string& bundleIdentifier, bool restricted);
    void setSystemApplicationRemoved(const std::string& bundleIdentifier, bool removed);
    void setIconBitmap(const std::string& bundleIdentifier, int variant, IconBitmap bitmap);
    void setCallbackExecutor(Executor& executor) { mCallbacks.choose(executor); }
    // Links are matched by their absolute string. None removes the entry.
    void setAppLink(const std::string& url, std::optional<AppLink> appLink);
    void setURLOverride(const std::string& url, std::optional<std::string> overrideURL);
    void setApplicationsForURL(const std::string& url, std::vector<std::string> bundleIdentifiers);
    // While held, app-link answers wait for releaseHeldAppLinkAnswers(), which hands them on.
    void setAppLinkAnswersHeld(bool held);
    void releaseHeldAppLinkAnswers();
    // Scripts the answer of the first URL open not yet scripted: the error, or success for nullptr.
    void failNextURLOpen(ErrorPtr error);

    // Reading back.
    std::vector<Query> queries() const;
    std::vector<URLOpen> URLOpens() const;
    // The threads the app-link look-ups came from, in order.
    std::vector<std::thread::id> appLinkQueryThreads() const;
    std::size_t liveObserverCount() const;

    std::string_view className() const override { return "SimulatedApplicationRegistry"; }

private:
    class Record;

    // Calls `call` on every live observer with the records of `bundleIdentifiers`.
    void tell(std::vector<std::string> bundleIdentifiers,
              void (ApplicationRegistryObserver::*call)(const std::vector<ApplicationRecord>&));
    bool isObserving(const std::weak_ptr<ApplicationRegistryObserver>& observer) const;

    // The application a URL opens in: see the class comment. Callers hold mMutex.
    std::optional<std::string> handlerForURL(const std::string& url) const;
    std::vector<std::string> applicationsFor(const std::string& url) const;
    // Puts the identifier in `set` or takes it out, under the lock.
    void setMember(std::set<std::string, std::less<>>& set, const std::string& bundleIdentifier, bool member);
    bool isRestricted(std::string_view bundleIdentifier) const;
    bool isRemovedSystemApplication(std::string_view bundleIdentifier) const;
    std::optional<IconBitmap> iconBitmap(std::string_view bundleIdentifier, int variant) const;

    const std::shared_ptr<const SimulatedProfileConnection> mProfile;
    const std::weak_ptr<SimulatedApplicationLaunchService> mLaunch;
    mutable std::mutex mMutex;
    SimulatedCallbackExecutor mCallbacks;
    State mState;
    // Mutable: reading back forgets those that are gone.
    mutable WeakList<ApplicationRegistryObserver> mObservers;
    mutable std::vector<Query> mQueries;
    std::map<std::string, AppLink, std::less<>> mAppLinks;
    std::map<std::string, std::string, std::less<>> mURLOverrides;
    std::map<std::string, std::vector<std::string>, std::less<>> mApplicationsForURL;
    bool mAppLinkAnswersHeld = false;
    std::vector<std::function<void()>> mHeldAppLinkAnswers;
    std::vector<std::thread::id> mAppLinkQueryThreads;
    std::deque<ErrorPtr> mScriptedURLOpenErrors;
    std::vector<URLOpen> mURLOpens;
};
