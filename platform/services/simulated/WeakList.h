#pragma once

#include <memory>
#include <vector>

// Objects that a simulated service hands out or is given and must not keep alive: a handed-out
// monitor or controller, a weakly held observer or delegate. Not locked: the owner's lock guards it.
template <class T>
class WeakList final {
public:
    void add(std::weak_ptr<T> entry) { mEntries.push_back(std::move(entry)); }

    // The entries still alive, in the order added; forgets the others.
    std::vector<std::shared_ptr<T>> live()
    {
        std::vector<std::shared_ptr<T>> result;
        std::erase_if(mEntries, [&result](const std::weak_ptr<T>& entry) {
            auto strong = entry.lock();
            if (!strong) return true;
            result.push_back(std::move(strong));
            return false;
        });
        return result;
    }

    // True when `entry` is among the entries (by identity, alive or not).
    bool contains(const std::weak_ptr<T>& entry) const
    {
        for (const auto& known : mEntries)
            if (!known.owner_before(entry) && !entry.owner_before(known)) return true;
        return false;
    }

    void remove(const std::weak_ptr<T>& entry)
    {
        std::erase_if(mEntries, [&entry](const std::weak_ptr<T>& known) {
            return !known.owner_before(entry) && !entry.owner_before(known);
        });
    }

private:
    std::vector<std::weak_ptr<T>> mEntries;
};
