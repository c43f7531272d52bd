#include "platform/foundation/RateLimiter.h"

RateLimiter::RateLimiter(double interval, std::size_t capacity) : mInterval(interval), mCapacity(capacity > 0 ? capacity : 1) {}

std::optional<std::uint64_t> RateLimiter::admit(std::uint64_t key, double now)
{
    auto found = mEntries.find(key);
    if (found != mEntries.end()) {
        Entry& entry = found->second;
        if (now - entry.writtenAt < mInterval) {
            ++entry.counted;
            return std::nullopt;
        }
        const std::uint64_t counted = entry.counted;
        mByTime.erase(entry.byTime);
        entry.writtenAt = now;
        entry.counted = 0;
        entry.byTime = mByTime.emplace(now, key);
        return counted;
    }
    if (mEntries.size() >= mCapacity) {
        mEntries.erase(mByTime.begin()->second);
        mByTime.erase(mByTime.begin());
    }
    mEntries.emplace(key, Entry{now, 0, mByTime.emplace(now, key)});
    return 0;
}
