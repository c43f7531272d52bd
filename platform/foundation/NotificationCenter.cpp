#include "platform/foundation/NotificationCenter.h"

#include <atomic>

struct NotificationCenter::Registration {
    std::uint64_t identifier = 0;
    std::string name;
    bool hasFilter = false;
    std::weak_ptr<const Object> filter;
    const Object* filterAddress = nullptr;
    Handler handler;
    std::atomic<bool> removed = false;

    // Same owner and same address: the filter object itself, never one that reuses its memory.
    bool matchesObject(const std::shared_ptr<Object>& object) const
    {
        if (!hasFilter) return true;
        if (!object || filter.expired() || object.get() != filterAddress) return false;
        return !filter.owner_before(object) && !object.owner_before(filter);
    }
};

namespace {

std::atomic<std::uint64_t> gNextIdentifier = 1;

}  // namespace

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter()
{
    // Never destroyed, so that observers may still post and remove at exit.
    static auto* center = new std::shared_ptr<NotificationCenter>(std::make_shared<NotificationCenter>());
    return *center;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::string name,
                                                                  std::shared_ptr<const Object> objectFilter,
                                                                  Handler handler)
{
    auto registration = std::make_shared<Registration>();
    registration->identifier = gNextIdentifier++;
    registration->name = std::move(name);
    registration->hasFilter = objectFilter != nullptr;
    registration->filter = objectFilter;
    registration->filterAddress = objectFilter.get();
    registration->handler = std::move(handler);
    const ObserverToken token(registration->identifier);
    std::lock_guard lock(mMutex);
    mRegistrations.push_back(std::move(registration));
    return token;
}

void NotificationCenter::removeObserver(const ObserverToken& token)
{
    if (!token) return;
    // Destroyed after the lock is released: a handler's captures may remove observers as they go.
    std::shared_ptr<Registration> removed;
    std::lock_guard lock(mMutex);
    for (auto it = mRegistrations.begin(); it != mRegistrations.end(); ++it) {
        if ((*it)->identifier != token.mIdentifier) continue;
        (*it)->removed = true;
        removed = std::move(*it);
        mRegistrations.erase(it);
        break;
    }
}

void NotificationCenter::post(std::string name, std::shared_ptr<Object> object, Value::Dictionary userInfo)
{
    const Notification notification(std::move(name), std::move(object), std::move(userInfo));
    std::vector<std::shared_ptr<Registration>> targets;
    std::vector<std::shared_ptr<Registration>> orphans;  // filter gone: can never match again
    {
        std::lock_guard lock(mMutex);
        for (auto it = mRegistrations.begin(); it != mRegistrations.end();) {
            Registration& registration = **it;
            if (registration.hasFilter && registration.filter.expired()) {
                registration.removed = true;
                orphans.push_back(std::move(*it));
                it = mRegistrations.erase(it);
                continue;
            }
            if ((registration.name.empty() || registration.name == notification.name()) &&
                registration.matchesObject(notification.object()))
                targets.push_back(*it);
            ++it;
        }
    }
    for (const auto& target : targets)
        if (!target->removed) target->handler(notification);
}
