#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/services/Certificate.h"
#include "platform/services/Identity.h"

// Identities and certificates by persistent identifier, in memory, so that a recompute does not
// read the credential store again for what it has read before. It may drop an entry at any time
// (it keeps at most its capacity, dropping the entry used least recently), and a dropped entry is
// simply read from the store again; whoever removes an item from the store removes its entry
// here, so that a removed item is never answered. Safe from any thread.
class LRNCredentialCache final : public Object {
public:
    static constexpr std::size_t kDefaultCapacity = 64;

    explicit LRNCredentialCache(std::size_t capacity = kDefaultCapacity);

    std::shared_ptr<const Identity> identityForPersistentID(const Value::Data& persistentID) const;
    // An identity's entry also answers its certificate, as the store does.
    std::shared_ptr<const Certificate> certificateForPersistentID(const Value::Data& persistentID) const;

    // A nullptr item removes the entry.
    void setIdentity(std::shared_ptr<const Identity> identity, const Value::Data& persistentID);
    void setCertificate(std::shared_ptr<const Certificate> certificate, const Value::Data& persistentID);
    void removeObjectForPersistentID(const Value::Data& persistentID);

    std::size_t count() const;

    std::string_view className() const override { return "LRNCredentialCache"; }

private:
    using Item = std::variant<std::shared_ptr<const Identity>, std::shared_ptr<const Certificate>>;
    struct Entry {
        Item item;
        std::uint64_t lastUse = 0;
    };

    const Entry* find(const Value::Data& persistentID) const;
    void set(Item item, const Value::Data& persistentID);

    const std::size_t mCapacity;
    mutable std::mutex mMutex;
    mutable std::uint64_t mUses = 0;
    mutable std::map<Value::Data, Entry> mEntries;
};
