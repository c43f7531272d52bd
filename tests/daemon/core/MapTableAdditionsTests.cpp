#include "daemon/core/MapTableAdditions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

namespace {

TEST(MapTableAdditionsTests, EnumerationFollowsTheTableAndStopsAfterTheCallThatSetsTheFlag)
{
    std::vector<std::shared_ptr<Object>> keys{std::make_shared<Object>(), std::make_shared<Object>(), std::make_shared<Object>()};
    WeakKeyMap<Object, std::string> table;
    table.set(keys[0], "a");
    table.set(keys[1], "b");
    table.set(keys[2], "c");
    keys[1].reset();  // a key that is gone is not visited

    const struct {
        int stopAfter;  // 0: never
        std::vector<std::string> visited;
    } cases[] = {{0, {"a", "c"}}, {1, {"a"}}, {2, {"a", "c"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopAfter);
        std::vector<std::string> visited;
        lrn_enumerateKeysAndObjectsUsingBlock(table, [&](const std::shared_ptr<Object>& key, std::string& value, bool& stop) {
            EXPECT_TRUE(key);
            visited.push_back(value);
            stop = static_cast<int>(visited.size()) == c.stopAfter;
        });
        EXPECT_EQ(visited, c.visited);
    }
    lrn_enumerateKeysAndObjectsUsingBlock(table, {});  // nothing to call
}

}  // namespace
