#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

// A map whose keys are held weakly and compared by identity (the object, not its value), whose
// values are held strongly, and whose entries disappear with their key objects. Enumeration is in
// insertion order. Meant for small tables on one thread (the main thread): transports to session
// identifiers, transports to addresses. Every access first drops the entries whose keys are gone,
// so a size or an enumeration never shows one; each access is linear in the table's size.
template <class K, class V>
class WeakKeyMap {
public:
    // Adds an entry at the end, or replaces the value of the key's entry where it stands. A null
    // key is ignored.
    void set(const std::shared_ptr<K>& key, V value)
    {
        assert(key && "WeakKeyMap keys are objects");
        assert(mEnumerating == 0 && "WeakKeyMap changed during enumeration");
        if (!key) return;
        purge();
        if (Entry* entry = find(key))
            entry->value = std::move(value);
        else
            mEntries.push_back({key, std::move(value)});
    }

    // The value of the key's entry, or nullptr. The pointer is good until the next access.
    V* get(const std::shared_ptr<K>& key)
    {
        purge();
        Entry* entry = find(key);
        return entry ? &entry->value : nullptr;
    }
    const V* get(const std::shared_ptr<K>& key) const { return const_cast<WeakKeyMap*>(this)->get(key); }

    // True when there was an entry to remove.
    bool remove(const std::shared_ptr<K>& key)
    {
        assert(mEnumerating == 0 && "WeakKeyMap changed during enumeration");
        purge();
        Entry* entry = find(key);
        if (!entry) return false;
        mEntries.erase(mEntries.begin() + (entry - mEntries.data()));
        return true;
    }

    std::size_t size() const
    {
        purge();
        return mEntries.size();
    }
    bool empty() const { return size() == 0; }
    // 1 when the key has an entry, else 0.
    std::size_t count(const std::shared_ptr<K>& key) const { return get(key) ? 1 : 0; }

    // Calls f(key, value, stop) for each entry in insertion order until f sets stop. Each key is
    // held alive for its call. f may look entries up but must not set or remove any.
    template <class F>
    void enumerate(F&& f)
    {
        purge();
        ++mEnumerating;
        bool stop = false;
        for (std::size_t i = 0; i < mEntries.size() && !stop; ++i) {
            std::shared_ptr<K> key = mEntries[i].key.lock();
            if (key) f(key, mEntries[i].value, stop);
        }
        --mEnumerating;
    }

private:
    struct Entry {
        std::weak_ptr<K> key;
        V value;
    };

    // A weak pointer keeps the object's control block, so an expired key can never be mistaken for
    // a new object at the same address.
    static bool sameOwner(const std::weak_ptr<K>& a, const std::shared_ptr<K>& b)
    {
        return !a.owner_before(b) && !b.owner_before(a);
    }

    Entry* find(const std::shared_ptr<K>& key)
    {
        if (!key) return nullptr;
        auto it = std::find_if(mEntries.begin(), mEntries.end(), [&](const Entry& e) { return sameOwner(e.key, key); });
        return it == mEntries.end() ? nullptr : &*it;
    }

    // Not while enumerating: look-ups from inside the enumeration must not move entries.
    void purge() const
    {
        if (mEnumerating) return;
        std::erase_if(mEntries, [](const Entry& e) { return e.key.expired(); });
    }

    mutable std::vector<Entry> mEntries;
    int mEnumerating = 0;
};
