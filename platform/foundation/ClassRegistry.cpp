#include "platform/foundation/ClassRegistry.h"

#include <mutex>

ClassRegistry& ClassRegistry::shared()
{
    // Never destroyed: static registrations of other libraries may outlive this one's statics.
    static ClassRegistry* const registry = new ClassRegistry;
    return *registry;
}

bool ClassRegistry::registerClass(std::string name, Factory factory)
{
    if (name.empty() || !factory) return false;
    std::unique_lock lock(mMutex);
    return mFactories.try_emplace(std::move(name), std::move(factory)).second;
}

bool ClassRegistry::contains(std::string_view name) const
{
    std::shared_lock lock(mMutex);
    return mFactories.find(name) != mFactories.end();
}

std::shared_ptr<Object> ClassRegistry::make(std::string_view name) const
{
    Factory factory;
    {
        std::shared_lock lock(mMutex);
        auto it = mFactories.find(name);
        if (it == mFactories.end()) return nullptr;
        factory = it->second;
    }
    // Outside the lock: a factory may itself consult the registry.
    return factory();
}

std::vector<std::string> ClassRegistry::names() const
{
    std::shared_lock lock(mMutex);
    std::vector<std::string> names;
    names.reserve(mFactories.size());
    for (const auto& [name, factory] : mFactories) names.push_back(name);
    return names;
}
