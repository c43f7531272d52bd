#pragma once

#include <cassert>
#include <cstddef>
#include <iterator>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>

// A map whose keys are held weakly and compared by identity (the object, not its value), whose
// values are held strongly, and whose entries disappear with their key objects. Enumeration is in
// insertion order. One thread (the main thread): transports to session identifiers, sessions to
// their transactions.
//
// set, get and remove cost O(1) amortised however many keys come and go: an entry whose key is
// gone is dropped when a look-up meets it, and the whole table is swept once as many accesses have
// passed as it had entries, so that the values of gone keys are released soon without every access
// paying for a sweep. size() and enumerate() sweep first (they are linear anyway), so neither ever
// shows an entry whose key is gone.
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
        didAccess();
        if (Entry* entry = find(key)) {
            entry->value = std::move(value);
            return;
        }
        mEntries.push_back({key, key.get(), std::move(value)});
        mIndex[key.get()] = std::prev(mEntries.end());
    }

    // The value of the key's entry, or nullptr. The pointer is good until the next access.
    V* get(const std::shared_ptr<K>& key)
    {
        didAccess();
        Entry* entry = find(key);
        return entry ? &entry->value : nullptr;
    }
    const V* get(const std::shared_ptr<K>& key) const { return const_cast<WeakKeyMap*>(this)->get(key); }

    // True when there was an entry to remove.
    bool remove(const std::shared_ptr<K>& key)
    {
        assert(mEnumerating == 0 && "WeakKeyMap changed during enumeration");
        didAccess();
        if (!find(key)) return false;
        erase(mIndex.find(key.get()));
        return true;
    }

    std::size_t size() const
    {
        const_cast<WeakKeyMap*>(this)->purge();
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
        for (auto it = mEntries.begin(); it != mEntries.end() && !stop; ++it) {
            std::shared_ptr<K> key = it->key.lock();
            if (key) f(key, it->value, stop);
        }
        --mEnumerating;
    }

private:
    struct Entry {
        std::weak_ptr<K> key;
        const K* address;  // its key's, by which the index finds it
        V value;
    };
    using Entries = std::list<Entry>;

    // A weak pointer keeps the object's control block, so an expired key can never be mistaken for
    // a new object at the same address.
    static bool sameOwner(const std::weak_ptr<K>& a, const std::shared_ptr<K>& b)
    {
        return !a.owner_before(b) && !b.owner_before(a);
    }

    Entry* find(const std::shared_ptr<K>& key)
    {
        if (!key) return nullptr;
        auto indexed = mIndex.find(key.get());
        if (indexed == mIndex.end()) return nullptr;
        Entry& entry = *indexed->second;
        if (sameOwner(entry.key, key)) return &entry;
        // The entry of a gone object whose address a new one has taken.
        if (entry.key.expired() && !mEnumerating) erase(indexed);
        return nullptr;
    }

    void erase(typename std::unordered_map<const K*, typename Entries::iterator>::iterator indexed)
    {
        mEntries.erase(indexed->second);
        mIndex.erase(indexed);
    }

    void didAccess()
    {
        if (++mAccessesSinceSweep > mEntries.size()) purge();
    }

    // Not while enumerating: look-ups from inside the enumeration must not move entries.
    void purge()
    {
        if (mEnumerating) return;
        mAccessesSinceSweep = 0;
        for (auto it = mEntries.begin(); it != mEntries.end();) {
            if (!it->key.expired()) {
                ++it;
                continue;
            }
            // An address has one entry in the index at a time: a new key at a gone key's address
            // replaced the gone one's entry there when it was set.
            if (auto indexed = mIndex.find(it->address); indexed != mIndex.end() && indexed->second == it) mIndex.erase(indexed);
            it = mEntries.erase(it);
        }
    }

    Entries mEntries;
    std::unordered_map<const K*, typename Entries::iterator> mIndex;
    std::size_t mAccessesSinceSweep = 0;
    int mEnumerating = 0;
};
