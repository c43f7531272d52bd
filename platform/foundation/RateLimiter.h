#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>

// Says when a line about one key (a user, say) may be written again: the first event of a key is
// written at once, the ones after it within `interval` seconds only counted, and the next event
// after the interval is written with that count. Keeps at most `capacity` keys, forgetting the
// one seen least recently first; every call costs O(log capacity). Time is the caller's, in
// monotonic seconds (Clock::current()). Not thread-safe.
class RateLimiter {
public:
    explicit RateLimiter(double interval = 60.0, std::size_t capacity = 1024);

    // Nothing when the event is only counted; else how many events of the key were counted since
    // its last written one (0 for its first).
    std::optional<std::uint64_t> admit(std::uint64_t key, double now);

private:
    struct Entry {
        double writtenAt;
        std::uint64_t counted;
        std::multimap<double, std::uint64_t>::iterator byTime;
    };

    const double mInterval;
    const std::size_t mCapacity;
    std::unordered_map<std::uint64_t, Entry> mEntries;
    // Keys by the time they were last written, oldest first: the first to be forgotten.
    std::multimap<double, std::uint64_t> mByTime;
};
