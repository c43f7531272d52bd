#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/foundation/RateLimiter.h"

namespace {

TEST(RateLimiterTests, TheFirstEventIsWrittenThenACountPerInterval)
{
    struct Event {
        std::uint64_t key;
        double at;
        std::optional<std::uint64_t> answer;
    };
    const Event events[] = {
        {1, 0.0, 0},               // first of user 1: written
        {1, 0.5, std::nullopt},    // counted
        {1, 59.9, std::nullopt},   // counted
        {2, 30.0, 0},              // another user is not held back by the first
        {1, 60.0, 2},              // the interval is over: written, with the two counted
        {1, 61.0, std::nullopt},
        {1, 500.0, 1},
        {2, 500.0, 0},
    };
    RateLimiter limiter(60.0);
    for (const Event& e : events) {
        SCOPED_TRACE(testing::Message() << "key " << e.key << " at " << e.at);
        EXPECT_EQ(limiter.admit(e.key, e.at), e.answer);
    }
}

TEST(RateLimiterTests, KeysPastTheCapacityForgetTheOldestFirst)
{
    RateLimiter limiter(60.0, 2);
    EXPECT_EQ(limiter.admit(1, 0), 0u);
    EXPECT_EQ(limiter.admit(2, 1), 0u);
    EXPECT_EQ(limiter.admit(3, 2), 0u);  // forgets 1
    EXPECT_EQ(limiter.admit(2, 3), std::nullopt);
    EXPECT_EQ(limiter.admit(1, 4), 0u);  // first again; forgets 2, written longest ago
    EXPECT_EQ(limiter.admit(2, 5), 0u);  // first again; forgets 3
    EXPECT_EQ(limiter.admit(1, 6), std::nullopt);
}

}  // namespace
