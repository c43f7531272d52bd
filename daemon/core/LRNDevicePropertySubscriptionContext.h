#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/orvellakit/task/RLYTaskSession.h"

// The device-property keys one session has subscribed to, each with the number of subscriptions
// that hold it: a key stays subscribed until every subscription that asked for it has ended. The
// session is held weakly. Main thread only.
class LRNDevicePropertySubscriptionContext final : public Object {
public:
    static std::shared_ptr<LRNDevicePropertySubscriptionContext> make(const std::shared_ptr<RLYTaskSession>& session);

    std::shared_ptr<RLYTaskSession> session() const { return mSession.lock(); }

    // Each key counts once per listing, so a key listed twice needs two unsubscriptions.
    void subscribePropertyKeys(const std::vector<std::string>& keys);
    void unsubscribePropertyKeys(const std::vector<std::string>& keys);
    // The keys subscribed at least once, sorted.
    std::vector<std::string> propertyKeys() const;
    bool isSubscribedToPropertyKey(std::string_view key) const { return mSubscriptionCountByPropertyKey.contains(key); }

    std::string_view className() const override { return "LRNDevicePropertySubscriptionContext"; }

private:
    explicit LRNDevicePropertySubscriptionContext(const std::shared_ptr<RLYTaskSession>& session) : mSession(session) {}

    const std::weak_ptr<RLYTaskSession> mSession;
    std::map<std::string, std::uint64_t, std::less<>> mSubscriptionCountByPropertyKey;
};
