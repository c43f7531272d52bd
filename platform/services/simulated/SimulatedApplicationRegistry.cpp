#include "platform/services/simulated/SimulatedApplicationRegistry.h"

#include <utility>

#include "platform/services/simulated/SimulatedApplicationLaunchService.h"
#include "platform/services/simulated/SimulatedProfileConnection.h"

// Reads through to the registry, so that each flag is the registry's at the time it is asked.
class SimulatedApplicationRegistry::Record final : public ApplicationRegistryRecord {
public:
    Record(std::weak_ptr<const SimulatedApplicationRegistry> registry, std::string bundleIdentifier)
        : mRegistry(std::move(registry)), mBundleIdentifier(std::move(bundleIdentifier))
    {
    }

    const std::string& bundleIdentifier() const override { return mBundleIdentifier; }
    bool isInstalled() const override
    {
        auto registry = mRegistry.lock();
        return registry && registry->isApplicationInstalled(mBundleIdentifier);
    }
    bool isRemovedSystemApplication() const override
    {
        auto registry = mRegistry.lock();
        return registry && registry->isRemovedSystemApplication(mBundleIdentifier);
    }
    bool isRestricted() const override
    {
        auto registry = mRegistry.lock();
        return registry && registry->isRestricted(mBundleIdentifier);
    }
    std::optional<IconBitmap> iconBitmapForVariant(int variant) const override
    {
        auto registry = mRegistry.lock();
        return registry ? registry->iconBitmap(mBundleIdentifier, variant) : std::nullopt;
    }

private:
    const std::weak_ptr<const SimulatedApplicationRegistry> mRegistry;
    const std::string mBundleIdentifier;
};

SimulatedApplicationRegistry::SimulatedApplicationRegistry(State state, std::shared_ptr<const SimulatedProfileConnection> profile,
                                                           std::shared_ptr<SimulatedApplicationLaunchService> launch)
    : mProfile(std::move(profile)), mLaunch(launch), mState(std::move(state))
{
}

bool SimulatedApplicationRegistry::isApplicationInstalled(std::string_view bundleIdentifier) const
{
    std::lock_guard lock(mMutex);
    mQueries.push_back(Query{std::string(bundleIdentifier), std::this_thread::get_id()});
    return mState.installedApplications.contains(bundleIdentifier);
}

std::shared_ptr<const ApplicationRegistryRecord> SimulatedApplicationRegistry::recordForBundleIdentifier(std::string_view bundleIdentifier) const
{
    return std::make_shared<Record>(std::weak_ptr<const SimulatedApplicationRegistry>(sharedAs<SimulatedApplicationRegistry>()),
                                    std::string(bundleIdentifier));
}

void SimulatedApplicationRegistry::appLinkForURL(const URL& url,
                                                 std::function<void(std::optional<AppLink> appLink, ErrorPtr error)> completion)
{
    std::optional<AppLink> appLink;
    std::function<void()> answer;
    {
        std::lock_guard lock(mMutex);
        mAppLinkQueryThreads.push_back(std::this_thread::get_id());
        if (auto found = mAppLinks.find(url.absoluteString()); found != mAppLinks.end()) appLink = found->second;
        ErrorPtr error = appLink ? nullptr : Error::make("SimulatedApplicationRegistry", 1,
                                                         {{std::string(kErrorLocalizedDescriptionKey), Value("No application claims the link.")}});
        answer = [this, completion = std::move(completion), appLink, error] {
            mCallbacks.execute([completion, appLink, error] { completion(appLink, error); });
        };
        if (mAppLinkAnswersHeld) {
            mHeldAppLinkAnswers.push_back(std::move(answer));
            return;
        }
    }
    answer();
}

URL SimulatedApplicationRegistry::URLOverrideForURL(const URL& url) const
{
    std::lock_guard lock(mMutex);
    auto found = mURLOverrides.find(url.absoluteString());
    std::optional<URL> overridden = found == mURLOverrides.end() ? std::nullopt : URL::fromString(found->second);
    return overridden.value_or(url);
}

std::vector<std::string> SimulatedApplicationRegistry::applicationsFor(const std::string& url) const
{
    auto found = mApplicationsForURL.find(url);
    return found == mApplicationsForURL.end() ? std::vector<std::string>{} : found->second;
}

std::vector<std::shared_ptr<const ApplicationRegistryRecord>> SimulatedApplicationRegistry::applicationsAvailableForOpeningURL(const URL& url) const
{
    std::vector<std::string> identifiers;
    {
        std::lock_guard lock(mMutex);
        identifiers = applicationsFor(url.absoluteString());
    }
    std::vector<std::shared_ptr<const ApplicationRegistryRecord>> records;
    for (const std::string& identifier : identifiers) records.push_back(recordForBundleIdentifier(identifier));
    return records;
}

std::optional<std::string> SimulatedApplicationRegistry::handlerForURL(const std::string& url) const
{
    if (auto link = mAppLinks.find(url); link != mAppLinks.end()) {
        if (link->second.openStrategy == AppLink::kOpenStrategyBrowser) return std::string(kBrowserBundleIdentifier);
        if (!link->second.targetApplicationBundleIdentifier.empty()) return link->second.targetApplicationBundleIdentifier;
    }
    auto overridden = mURLOverrides.find(url);
    std::vector<std::string> applications = applicationsFor(overridden == mURLOverrides.end() ? url : overridden->second);
    if (applications.empty()) return std::nullopt;
    return applications.front();
}

bool SimulatedApplicationRegistry::openURL(const URL& url, const Value::Dictionary& options, ErrorPtr* error)
{
    ErrorPtr scripted;
    std::optional<std::string> handler;
    {
        std::lock_guard lock(mMutex);
        mURLOpens.push_back(URLOpen{url.absoluteString(), options, std::this_thread::get_id()});
        if (!mScriptedURLOpenErrors.empty()) {
            scripted = std::move(mScriptedURLOpenErrors.front());
            mScriptedURLOpenErrors.pop_front();
        }
        handler = handlerForURL(url.absoluteString());
    }
    if (scripted) {
        setError(error, std::move(scripted));
        return false;
    }
    if (auto launch = mLaunch.lock(); launch && handler) launch->bringToFrontLater(*handler);
    return true;
}

namespace {

template <class Map, class Entry>
void setOrErase(Map& map, const std::string& key, std::optional<Entry> entry)
{
    if (entry)
        map.insert_or_assign(key, std::move(*entry));
    else
        map.erase(key);
}

}  // namespace

void SimulatedApplicationRegistry::setAppLink(const std::string& url, std::optional<AppLink> appLink)
{
    std::lock_guard lock(mMutex);
    setOrErase(mAppLinks, url, std::move(appLink));
}

void SimulatedApplicationRegistry::setURLOverride(const std::string& url, std::optional<std::string> overrideURL)
{
    std::lock_guard lock(mMutex);
    setOrErase(mURLOverrides, url, std::move(overrideURL));
}

void SimulatedApplicationRegistry::setApplicationsForURL(const std::string& url, std::vector<std::string> bundleIdentifiers)
{
    std::lock_guard lock(mMutex);
    mApplicationsForURL.insert_or_assign(url, std::move(bundleIdentifiers));
}

void SimulatedApplicationRegistry::setAppLinkAnswersHeld(bool held)
{
    std::lock_guard lock(mMutex);
    mAppLinkAnswersHeld = held;
}

void SimulatedApplicationRegistry::releaseHeldAppLinkAnswers()
{
    std::vector<std::function<void()>> answers;
    {
        std::lock_guard lock(mMutex);
        answers = std::exchange(mHeldAppLinkAnswers, {});
    }
    for (const auto& answer : answers) answer();
}

void SimulatedApplicationRegistry::failNextURLOpen(ErrorPtr error)
{
    std::lock_guard lock(mMutex);
    mScriptedURLOpenErrors.push_back(std::move(error));
}

bool SimulatedApplicationRegistry::isRestricted(std::string_view bundleIdentifier) const
{
    {
        std::lock_guard lock(mMutex);
        if (mState.restrictedApplications.contains(bundleIdentifier)) return true;
    }
    // Outside the lock: the profile service takes its own.
    if (!mProfile) return false;
    const std::optional<std::set<std::string, std::less<>>> allowed = mProfile->applicationsAllowedByClientRestrictions();
    return allowed && !allowed->contains(bundleIdentifier);
}

bool SimulatedApplicationRegistry::isRemovedSystemApplication(std::string_view bundleIdentifier) const
{
    std::lock_guard lock(mMutex);
    return mState.removedSystemApplications.contains(bundleIdentifier);
}

void SimulatedApplicationRegistry::setApplicationRestricted(const std::string& bundleIdentifier, bool restricted)
{
    setMember(mState.restrictedApplications, bundleIdentifier, restricted);
}

void SimulatedApplicationRegistry::setSystemApplicationRemoved(const std::string& bundleIdentifier, bool removed)
{
    setMember(mState.removedSystemApplications, bundleIdentifier, removed);
}

void SimulatedApplicationRegistry::setMember(std::set<std::string, std::less<>>& set, const std::string& bundleIdentifier, bool member)
{
    std::lock_guard lock(mMutex);
    if (member)
        set.insert(bundleIdentifier);
    else
        set.erase(bundleIdentifier);
}

void SimulatedApplicationRegistry::addObserver(std::weak_ptr<ApplicationRegistryObserver> observer)
{
    std::lock_guard lock(mMutex);
    if (!mObservers.contains(observer)) mObservers.add(std::move(observer));
}

void SimulatedApplicationRegistry::removeObserver(const std::weak_ptr<ApplicationRegistryObserver>& observer)
{
    std::lock_guard lock(mMutex);
    mObservers.remove(observer);
}

void SimulatedApplicationRegistry::beginInstallingApplications(std::vector<std::string> bundleIdentifiers)
{
    tell(std::move(bundleIdentifiers), &ApplicationRegistryObserver::applicationInstallsDidStart);
}

void SimulatedApplicationRegistry::finishInstallingApplications(std::vector<std::string> bundleIdentifiers)
{
    {
        std::lock_guard lock(mMutex);
        mState.installedApplications.insert(bundleIdentifiers.begin(), bundleIdentifiers.end());
    }
    tell(std::move(bundleIdentifiers), &ApplicationRegistryObserver::applicationsDidInstall);
}

void SimulatedApplicationRegistry::uninstallApplications(std::vector<std::string> bundleIdentifiers)
{
    {
        std::lock_guard lock(mMutex);
        for (const std::string& identifier : bundleIdentifiers) {
            if (auto found = mState.installedApplications.find(identifier); found != mState.installedApplications.end())
                mState.installedApplications.erase(found);
        }
    }
    tell(std::move(bundleIdentifiers), &ApplicationRegistryObserver::applicationsDidUninstall);
}

void SimulatedApplicationRegistry::tell(std::vector<std::string> bundleIdentifiers,
                                        void (ApplicationRegistryObserver::*call)(const std::vector<ApplicationRecord>&))
{
    std::vector<ApplicationRecord> records;
    for (std::string& identifier : bundleIdentifiers) records.push_back(ApplicationRecord{std::move(identifier)});
    std::vector<std::weak_ptr<ApplicationRegistryObserver>> observers;
    {
        std::lock_guard lock(mMutex);
        for (const auto& observer : mObservers.live()) observers.push_back(observer);
    }
    // One piece of work for every observer, so that an executor with several threads keeps the
    // calls of one change in the observers' order. An observer removed before its turn is skipped.
    mCallbacks.execute([registry = weakAs<SimulatedApplicationRegistry>(), observers = std::move(observers),
                        records = std::move(records), call] {
        for (const auto& weak : observers) {
            auto observer = weak.lock();
            auto self = registry.lock();
            if (!observer || !self || !self->isObserving(weak)) continue;
            (observer.get()->*call)(records);
        }
    });
}

bool SimulatedApplicationRegistry::isObserving(const std::weak_ptr<ApplicationRegistryObserver>& observer) const
{
    std::lock_guard lock(mMutex);
    return mObservers.contains(observer);
}

std::vector<SimulatedApplicationRegistry::Query> SimulatedApplicationRegistry::queries() const
{
    std::lock_guard lock(mMutex);
    return mQueries;
}

std::vector<SimulatedApplicationRegistry::URLOpen> SimulatedApplicationRegistry::URLOpens() const
{
    std::lock_guard lock(mMutex);
    return mURLOpens;
}

std::vector<std::thread::id> SimulatedApplicationRegistry::appLinkQueryThreads() const
{
    std::lock_guard lock(mMutex);
    return mAppLinkQueryThreads;
}

std::size_t SimulatedApplicationRegistry::liveObserverCount() const
{
    std::lock_guard lock(mMutex);
    return mObservers.live().size();
}

void SimulatedApplicationRegistry::setIconBitmap(const std::string& bundleIdentifier, int variant, IconBitmap bitmap)
{
    std::lock_guard lock(mMutex);
    mState.iconBitmaps[bundleIdentifier][variant] = std::move(bitmap);
}

std::optional<IconBitmap> SimulatedApplicationRegistry::iconBitmap(std::string_view bundleIdentifier, int variant) const
{
    std::lock_guard lock(mMutex);
    auto application = mState.iconBitmaps.find(bundleIdentifier);
    if (application == mState.iconBitmaps.end()) return std::nullopt;
    auto bitmap = application->second.find(variant);
    if (bitmap == application->second.end()) return std::nullopt;
    return bitmap->second;
}
