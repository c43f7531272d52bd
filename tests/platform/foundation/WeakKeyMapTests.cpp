#include "platform/foundation/WeakKeyMap.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Transport {
    int number;
};

std::vector<int> keysInOrder(WeakKeyMap<Transport, std::string>& map)
{
    std::vector<int> keys;
    map.enumerate([&](const std::shared_ptr<Transport>& key, std::string&, bool&) { keys.push_back(key->number); });
    return keys;
}

}  // namespace

TEST(WeakKeyMapTests, KeysCompareByIdentityAndValuesReplaceInPlace)
{
    WeakKeyMap<Transport, std::string> map;
    auto a = std::make_shared<Transport>(Transport{1});
    auto twin = std::make_shared<Transport>(Transport{1});
    map.set(a, "10.0.0.1");
    EXPECT_EQ(map.count(a), 1u);
    EXPECT_EQ(map.count(twin), 0u);
    EXPECT_EQ(map.get(twin), nullptr);
    EXPECT_EQ(map.get(nullptr), nullptr);

    map.set(twin, "10.0.0.2");
    map.set(a, "10.0.0.3");
    ASSERT_NE(map.get(a), nullptr);
    EXPECT_EQ(*map.get(a), "10.0.0.3");
    EXPECT_EQ(*map.get(twin), "10.0.0.2");
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(keysInOrder(map).front(), 1);

    EXPECT_TRUE(map.remove(a));
    EXPECT_FALSE(map.remove(a));
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(*map.get(twin), "10.0.0.2");
}

TEST(WeakKeyMapTests, EntriesGoWithTheirKeysAndReleaseTheirValues)
{
    WeakKeyMap<Transport, std::shared_ptr<int>> map;
    auto value = std::make_shared<int>(7);
    std::weak_ptr<int> weakValue = value;
    auto keep = std::make_shared<Transport>(Transport{1});
    auto drop = std::make_shared<Transport>(Transport{2});
    std::weak_ptr<Transport> weakKey = drop;
    map.set(keep, std::make_shared<int>(1));
    map.set(drop, std::move(value));
    EXPECT_FALSE(weakKey.expired()) << "the table must not own its keys";

    drop.reset();
    EXPECT_TRUE(weakKey.expired());
    EXPECT_EQ(map.size(), 1u);
    EXPECT_TRUE(weakValue.expired()) << "the value of a gone key must be released";
    int visited = 0;
    map.enumerate([&](const std::shared_ptr<Transport>& key, std::shared_ptr<int>&, bool&) {
        EXPECT_EQ(key, keep);
        ++visited;
    });
    EXPECT_EQ(visited, 1);

    // A new object, possibly at the address of the gone one, is not the gone one.
    auto next = std::make_shared<Transport>(Transport{3});
    EXPECT_EQ(map.count(next), 0u);
}

TEST(WeakKeyMapTests, EnumeratesInInsertionOrderUntilStopped)
{
    WeakKeyMap<Transport, std::string> map;
    std::vector<std::shared_ptr<Transport>> keys;
    for (int n : {5, 3, 9, 1, 7}) {
        keys.push_back(std::make_shared<Transport>(Transport{n}));
        map.set(keys.back(), "value " + std::to_string(n));
    }
    map.set(keys[2], "replaced");  // keeps its place
    keys[1].reset();               // leaves the order
    EXPECT_EQ(keysInOrder(map), (std::vector<int>{5, 9, 1, 7}));

    std::vector<int> visited;
    map.enumerate([&](const std::shared_ptr<Transport>& key, std::string& value, bool& stop) {
        visited.push_back(key->number);
        value += " seen";
        EXPECT_NE(map.get(key), nullptr) << "look-ups are allowed while enumerating";
        stop = key->number == 9;
    });
    EXPECT_EQ(visited, (std::vector<int>{5, 9}));
    EXPECT_EQ(*map.get(keys[0]), "value 5 seen");
    EXPECT_EQ(*map.get(keys[2]), "replaced seen");
    EXPECT_EQ(*map.get(keys[3]), "value 1");
}

// Sessions come and go by the thousand: a gone key's value must be released by the accesses that
// follow, without anyone asking for the size, and an address that a new key takes over must never
// find the gone key's value.
TEST(WeakKeyMapTests, GoneKeysAreSweptByLaterAccessesAlone)
{
    WeakKeyMap<Transport, std::shared_ptr<int>> map;
    auto keep = std::make_shared<Transport>(Transport{0});
    map.set(keep, std::make_shared<int>(0));
    std::vector<std::weak_ptr<int>> released;
    for (int n = 1; n <= 1000; ++n) {
        auto key = std::make_shared<Transport>(Transport{n});
        auto value = std::make_shared<int>(n);
        released.push_back(value);
        map.set(key, std::move(value));
        ASSERT_NE(map.get(key), nullptr);
        EXPECT_EQ(**map.get(key), n) << "a key at a gone key's address has its own value";
        ASSERT_NE(map.get(keep), nullptr);
    }
    // A few accesses more than the table ever held at once: every gone key's value is let go.
    for (int n = 0; n < 4; ++n) map.get(keep);
    for (const auto& value : released) EXPECT_TRUE(value.expired());
    EXPECT_EQ(map.size(), 1u);
}
