#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/ApplicationRegistry.h"
#include "platform/services/simulated/SimulatedCallbackExecutor.h"
#include "platform/services/simulated/WeakList.h"

class SimulatedProfileConnection;

// The simulated tablet's application registry: the installed applications by identifier. Tests
// install and uninstall applications; the observers hear of it through the callback executor,
// the calls of one change in order. An application is restricted when a test says so or when
// the profile service's client restrictions in force allow only other applications.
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

    // `profile` (when given) restricts applications through its client restrictions.
    SimulatedApplicationRegistry(State state, std::shared_ptr<const SimulatedProfileConnection> profile = nullptr);

    // The registry.
    bool isApplicationInstalled(std::string_view bundleIdentifier) const override;
    std::shared_ptr<const ApplicationRegistryRecord> recordForBundleIdentifier(std::string_view bundleIdentifier) const override;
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

    // Reading back.
    std::vector<Query> queries() const;
    std::size_t liveObserverCount() const;

    std::string_view className() const override { return "SimulatedApplicationRegistry"; }

private:
    class Record;

    // Calls `call` on every live observer with the records of `bundleIdentifiers`.
    void tell(std::vector<std::string> bundleIdentifiers,
              void (ApplicationRegistryObserver::*call)(const std::vector<ApplicationRecord>&));
    bool isObserving(const std::weak_ptr<ApplicationRegistryObserver>& observer) const;

    // Puts the identifier in `set` or takes it out, under the lock.
    void setMember(std::set<std::string, std::less<>>& set, const std::string& bundleIdentifier, bool member);
    bool isRestricted(std::string_view bundleIdentifier) const;
    bool isRemovedSystemApplication(std::string_view bundleIdentifier) const;
    std::optional<IconBitmap> iconBitmap(std::string_view bundleIdentifier, int variant) const;

    const std::shared_ptr<const SimulatedProfileConnection> mProfile;
    mutable std::mutex mMutex;
    SimulatedCallbackExecutor mCallbacks;
    State mState;
    // Mutable: reading back forgets those that are gone.
    mutable WeakList<ApplicationRegistryObserver> mObservers;
    mutable std::vector<Query> mQueries;
};
