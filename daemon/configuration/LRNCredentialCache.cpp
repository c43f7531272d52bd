#include "daemon/configuration/LRNCredentialCache.h"

#include <algorithm>
#include <utility>

LRNCredentialCache::LRNCredentialCache(std::size_t capacity) : mCapacity(std::max<std::size_t>(capacity, 1))
{
}

const LRNCredentialCache::Entry* LRNCredentialCache::find(const Value::Data& persistentID) const
{
    auto it = mEntries.find(persistentID);
    if (it == mEntries.end()) return nullptr;
    it->second.lastUse = ++mUses;
    return &it->second;
}

std::shared_ptr<const Identity> LRNCredentialCache::identityForPersistentID(const Value::Data& persistentID) const
{
    std::lock_guard lock(mMutex);
    const Entry* entry = find(persistentID);
    if (!entry) return nullptr;
    const auto* identity = std::get_if<std::shared_ptr<const Identity>>(&entry->item);
    return identity ? *identity : nullptr;
}

std::shared_ptr<const Certificate> LRNCredentialCache::certificateForPersistentID(const Value::Data& persistentID) const
{
    std::lock_guard lock(mMutex);
    const Entry* entry = find(persistentID);
    if (!entry) return nullptr;
    if (const auto* identity = std::get_if<std::shared_ptr<const Identity>>(&entry->item)) return (*identity)->certificate();
    return std::get<std::shared_ptr<const Certificate>>(entry->item);
}

void LRNCredentialCache::setIdentity(std::shared_ptr<const Identity> identity, const Value::Data& persistentID)
{
    if (!identity) return removeObjectForPersistentID(persistentID);
    set(std::move(identity), persistentID);
}

void LRNCredentialCache::setCertificate(std::shared_ptr<const Certificate> certificate, const Value::Data& persistentID)
{
    if (!certificate) return removeObjectForPersistentID(persistentID);
    set(std::move(certificate), persistentID);
}

void LRNCredentialCache::set(Item item, const Value::Data& persistentID)
{
    std::lock_guard lock(mMutex);
    mEntries.insert_or_assign(persistentID, Entry{std::move(item), ++mUses});
    if (mEntries.size() <= mCapacity) return;
    auto oldest = std::min_element(mEntries.begin(), mEntries.end(),
                                   [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
    mEntries.erase(oldest);
}

void LRNCredentialCache::removeObjectForPersistentID(const Value::Data& persistentID)
{
    std::lock_guard lock(mMutex);
    mEntries.erase(persistentID);
}

std::size_t LRNCredentialCache::count() const
{
    std::lock_guard lock(mMutex);
    return mEntries.size();
}
