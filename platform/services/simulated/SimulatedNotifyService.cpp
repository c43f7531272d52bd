#include "platform/services/simulated/SimulatedNotifyService.h"

#include <atomic>
#include <utility>

namespace {

void include(std::set<std::string, std::less<>>& names, std::string_view name, bool included)
{
    if (included) {
        names.emplace(name);
    } else if (auto found = names.find(name); found != names.end()) {
        names.erase(found);
    }
}

}  // namespace

struct SimulatedNotifyService::Registration {
    int token = kInvalidToken;
    std::string name;
    Executor* executor = nullptr;
    std::function<void(int)> handler;
    std::atomic<bool> active{true};
};

struct SimulatedNotifyService::Observer {
    std::string name;
    Delivery delivery = Delivery::Immediate;
    std::function<void(const std::string&)> callback;
    std::atomic<bool> active{true};
    // A coalesced callback is handed to the executor and has not started yet.
    std::atomic<bool> pending{false};
};

std::shared_ptr<SimulatedNotifyService> SimulatedNotifyService::forRoot(const std::filesystem::path& root)
{
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_ptr<SimulatedNotifyService>> services;
    // "/root" and "/root/" name one root.
    std::filesystem::path key = root.lexically_normal();
    if (!key.has_filename() && key.has_relative_path()) key = key.parent_path();
    std::lock_guard lock(mutex);
    std::shared_ptr<SimulatedNotifyService>& service = services[key];
    if (!service) service = std::make_shared<SimulatedNotifyService>();
    return service;
}

void SimulatedNotifyService::post(std::string_view name)
{
    {
        std::lock_guard lock(mMutex);
        mPosted.emplace_back(name);
    }
    deliver(name);
}

void SimulatedNotifyService::simulatePost(std::string_view name)
{
    deliver(name);
}

void SimulatedNotifyService::deliver(std::string_view name)
{
    std::vector<std::shared_ptr<Registration>> registrations;
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard lock(mMutex);
        for (const auto& [token, registration] : mRegistrations)
            if (registration->name == name) registrations.push_back(registration);
        for (const auto& [token, observer] : mObservers)
            if (observer->name == name) observers.push_back(observer);
    }
    // Outside the lock: an executor may run the work at once on another thread, and the work
    // calls back into the service.
    for (const auto& registration : registrations) {
        registration->executor->execute([registration] {
            if (registration->active) registration->handler(registration->token);
        });
    }
    for (const auto& observer : observers) {
        if (observer->delivery == Delivery::Coalesced && observer->pending.exchange(true)) continue;
        mCallbacks.execute([observer] {
            // Cleared before the call, so that a post during the callback is heard again.
            observer->pending = false;
            if (observer->active) observer->callback(observer->name);
        });
    }
}

int SimulatedNotifyService::registerDispatch(std::string name, Executor& executor, std::function<void(int token)> handler)
{
    std::lock_guard lock(mMutex);
    if (name.empty() || !handler || mFailingRegistrations.contains(name)) return kInvalidToken;
    auto registration = std::make_shared<Registration>();
    registration->token = mNextToken++;
    registration->name = std::move(name);
    registration->executor = &executor;
    registration->handler = std::move(handler);
    mRegistrations.emplace(registration->token, registration);
    return registration->token;
}

void SimulatedNotifyService::cancel(int token)
{
    std::lock_guard lock(mMutex);
    auto found = mRegistrations.find(token);
    if (found == mRegistrations.end()) return;
    found->second->active = false;
    mRegistrations.erase(found);
}

std::optional<std::uint64_t> SimulatedNotifyService::state(int token) const
{
    std::lock_guard lock(mMutex);
    auto found = mRegistrations.find(token);
    if (found == mRegistrations.end() || mUnreadableStates.contains(found->second->name)) return std::nullopt;
    auto state = mStates.find(found->second->name);
    return state == mStates.end() ? 0 : state->second;
}

bool SimulatedNotifyService::setState(int token, std::uint64_t state)
{
    std::lock_guard lock(mMutex);
    auto found = mRegistrations.find(token);
    if (found == mRegistrations.end()) return false;
    mStates.insert_or_assign(found->second->name, state);
    return true;
}

NotifyService::ObserverToken SimulatedNotifyService::addObserver(std::string name, Delivery delivery,
                                                                 std::function<void(const std::string& name)> callback)
{
    std::lock_guard lock(mMutex);
    if (name.empty() || !callback) return kNoObserver;
    auto observer = std::make_shared<Observer>();
    observer->name = std::move(name);
    observer->delivery = delivery;
    observer->callback = std::move(callback);
    const ObserverToken token = mNextObserver++;
    mObservers.emplace(token, std::move(observer));
    return token;
}

void SimulatedNotifyService::removeObserver(ObserverToken token)
{
    std::lock_guard lock(mMutex);
    auto found = mObservers.find(token);
    if (found == mObservers.end()) return;
    found->second->active = false;
    mObservers.erase(found);
}

void SimulatedNotifyService::setStateForName(std::string_view name, std::uint64_t state)
{
    std::lock_guard lock(mMutex);
    mStates.insert_or_assign(std::string(name), state);
}

void SimulatedNotifyService::setRegistrationFails(std::string_view name, bool fails)
{
    std::lock_guard lock(mMutex);
    include(mFailingRegistrations, name, fails);
}

void SimulatedNotifyService::setStateUnreadable(std::string_view name, bool unreadable)
{
    std::lock_guard lock(mMutex);
    include(mUnreadableStates, name, unreadable);
}

std::vector<std::string> SimulatedNotifyService::postedNames() const
{
    std::lock_guard lock(mMutex);
    return mPosted;
}

std::uint64_t SimulatedNotifyService::stateForName(std::string_view name) const
{
    std::lock_guard lock(mMutex);
    auto found = mStates.find(name);
    return found == mStates.end() ? 0 : found->second;
}

std::vector<std::string> SimulatedNotifyService::registeredNames() const
{
    std::lock_guard lock(mMutex);
    std::vector<std::string> names;
    for (const auto& [token, registration] : mRegistrations) names.push_back(registration->name);
    return names;
}

std::vector<std::string> SimulatedNotifyService::observedNames() const
{
    std::lock_guard lock(mMutex);
    std::vector<std::string> names;
    for (const auto& [token, observer] : mObservers) names.push_back(observer->name);
    return names;
}
