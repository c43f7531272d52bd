#include "daemon/core/LRNDevicePropertySubscriptionContext.h"

std::shared_ptr<LRNDevicePropertySubscriptionContext> LRNDevicePropertySubscriptionContext::make(
    const std::shared_ptr<RLYTaskSession>& session)
{
    return std::shared_ptr<LRNDevicePropertySubscriptionContext>(new LRNDevicePropertySubscriptionContext(session));
}

void LRNDevicePropertySubscriptionContext::subscribePropertyKeys(const std::vector<std::string>& keys)
{
    for (const std::string& key : keys) ++mSubscriptionCountByPropertyKey[key];
}

void LRNDevicePropertySubscriptionContext::unsubscribePropertyKeys(const std::vector<std::string>& keys)
{
    for (const std::string& key : keys) {
        auto it = mSubscriptionCountByPropertyKey.find(key);
        if (it == mSubscriptionCountByPropertyKey.end()) continue;
        if (it->second > 1)
            --it->second;
        else
            mSubscriptionCountByPropertyKey.erase(it);
    }
}

std::vector<std::string> LRNDevicePropertySubscriptionContext::propertyKeys() const
{
    std::vector<std::string> keys;
    keys.reserve(mSubscriptionCountByPropertyKey.size());
    for (const auto& [key, count] : mSubscriptionCountByPropertyKey) keys.push_back(key);
    return keys;
}
