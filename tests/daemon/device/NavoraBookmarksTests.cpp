#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "daemon/core/CoreTestEnvironment.h"
#include "daemon/core/LRNTaskOperationContext.h"
#include "daemon/device/LRNFetchNavoraBookmarksOperation.h"
#include "platform/orvellakit/product/OVKBookmarkRequests.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/services/simulated/SimulatedWebBookmarkCollection.h"
#include "support/RequestValidationCases.h"

namespace {

WebBookmark page(std::string title, std::string address)
{
    return {0, std::move(title), std::move(address), false};
}

WebBookmark folder(std::int64_t identifier, std::string title)
{
    return {identifier, std::move(title), "", true};
}

// "name" for a bookmark, "name[child, ...]" for a folder: the tree in one line.
std::string shape(const LRNFetchNavoraBookmarksOperation::Bookmarks& bookmarks)
{
    std::string text;
    for (const auto& bookmark : bookmarks) {
        if (!text.empty()) text += ", ";
        text += bookmark->name;
        if (bookmark->childBookmarks) text += "[" + shape(*bookmark->childBookmarks) + "]";
    }
    return text;
}

class NavoraBookmarksTest : public CoreTest {
protected:
    std::string fetched(SimulatedWebBookmarkCollection::State state)
    {
        SimulatedTablet::shared()->webBookmarkCollection()->setState(std::move(state));
        auto request = std::make_shared<OVKFetchNavoraBookmarksRequest>();
        EXPECT_TRUE(LRNFetchNavoraBookmarksOperation::validateRequest(request, nullptr));
        auto operation = LRNFetchNavoraBookmarksOperation::make(request, LRNTaskOperationContext::make(), {});
        queue->addOperation(operation);
        runMainLoop();
        EXPECT_TRUE(operation->isFinished());
        auto result = std::dynamic_pointer_cast<const OVKFetchNavoraBookmarksResultObject>(operation->resultObject().object());
        EXPECT_TRUE(result);
        if (result) last = result->bookmarks;
        return result ? shape(result->bookmarks) : "";
    }

    std::shared_ptr<RLYOperationQueue> queue = RLYOperationQueue::make("test");
    LRNFetchNavoraBookmarksOperation::Bookmarks last;
};

}  // namespace

TEST_F(NavoraBookmarksTest, TheTreeWithTheFavoritesAppendedOnceMore)
{
    struct Case {
        const char* name;
        SimulatedWebBookmarkCollection::State state;
        std::string shape;
    };
    const Case cases[] = {
        {"an empty collection", {}, "Favorites[]"},
        {"plain bookmarks and an empty favourites folder",
         {{page("News", "https://news.invalid/"), page("Maps", "https://maps.invalid/")}, 9, {{9, {}}}},
         "News, Maps, Favorites[]"},
        {"two levels of folders",
         {{folder(1, "School"), page("Maps", "https://maps.invalid/")},
          9,
          {{1, {folder(2, "Science"), page("Timetable", "https://school.invalid/t")}}, {2, {page("Lab", "https://lab.invalid/")}}}},
         "School[Science[Lab], Timetable], Maps, Favorites[]"},
        {"a folder whose list is missing", {{folder(5, "Gone")}, 9, {}}, "Gone[], Favorites[]"},
        {"the root holds the favourites folder",
         {{folder(9, "Favourites bar")}, 9, {{9, {page("Mail", "https://mail.invalid/")}}}},
         "Favourites bar[Mail], Favorites[Mail]"},
        {"a folder that lists itself, and one that lists its parent",
         {{folder(1, "Loop"), folder(2, "Outer")}, 9, {{1, {folder(1, "Loop")}}, {2, {folder(3, "Inner")}}, {3, {folder(2, "Outer")}}}},
         "Loop[Loop[]], Outer[Inner[Outer[]]], Favorites[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fetched(c.state), c.shape);
    }
}

TEST_F(NavoraBookmarksTest, BookmarksCarryTheirAddressesAndOnlyFoldersHaveChildren)
{
    fetched({{page("News", "https://news.invalid/"), folder(1, "School")}, 9, {{1, {}}, {9, {}}}});
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[0]->urlString, "https://news.invalid/");
    EXPECT_FALSE(last[0]->childBookmarks);
    ASSERT_TRUE(last[1]->childBookmarks);
    EXPECT_TRUE(last[1]->childBookmarks->empty());
    EXPECT_EQ(last[2]->name, "Favorites");

    const RequestValidationCase cases[] = {
        {"another request", &LRNFetchNavoraBookmarksOperation::validateRequest, std::make_shared<OVKEmptyRequest>(), "request", OVKErrorDomain}};
    expectRequestValidation(cases);
}
