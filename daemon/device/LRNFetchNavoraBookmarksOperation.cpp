#include "daemon/device/LRNFetchNavoraBookmarksOperation.h"

#include <utility>

#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/product/OVKBookmarkRequests.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchNavoraBookmarksOperation, OVKFetchNavoraBookmarksRequest> registration;

constexpr std::string_view kFavoritesFolderName = "Favorites";

}  // namespace

std::shared_ptr<LRNFetchNavoraBookmarksOperation> LRNFetchNavoraBookmarksOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
    std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchNavoraBookmarksOperation>(
        new LRNFetchNavoraBookmarksOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchNavoraBookmarksOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKFetchNavoraBookmarksRequest>(request, RequestFamily::Product, error);
}

LRNFetchNavoraBookmarksOperation::Bookmarks LRNFetchNavoraBookmarksOperation::navoraBookmarks()
{
    Bookmarks bookmarks;
    Bookmarks favorites;
    if (std::shared_ptr<WebBookmarkCollection> collection = WebBookmarkCollection::sharedCollection()) {
        bookmarks = convertWebBookmarkListToBookmarkArray(collection->rootList(), *collection);
        std::optional<std::vector<WebBookmark>> favoritesList = collection->listWithFolderIdentifier(collection->favoritesFolderIdentifier());
        if (favoritesList) favorites = convertWebBookmarkListToBookmarkArray(*favoritesList, *collection);
    }
    auto folder = std::make_shared<OVKBookmark>();
    folder->name = std::string(kFavoritesFolderName);
    folder->childBookmarks = std::move(favorites);
    bookmarks.push_back(std::move(folder));
    return bookmarks;
}

LRNFetchNavoraBookmarksOperation::Bookmarks LRNFetchNavoraBookmarksOperation::convertWebBookmarkListToBookmarkArray(
    const std::vector<WebBookmark>& list, const WebBookmarkCollection& collection)
{
    std::set<std::int64_t> foldersOnPath;
    return convert(list, collection, foldersOnPath);
}

LRNFetchNavoraBookmarksOperation::Bookmarks LRNFetchNavoraBookmarksOperation::convert(const std::vector<WebBookmark>& list,
                                                                                      const WebBookmarkCollection& collection,
                                                                                      std::set<std::int64_t>& foldersOnPath)
{
    Bookmarks bookmarks;
    bookmarks.reserve(list.size());
    for (const WebBookmark& entry : list) {
        auto bookmark = std::make_shared<OVKBookmark>();
        bookmark->name = entry.title;
        bookmark->urlString = entry.address;
        if (entry.isFolder) {
            bookmark->childBookmarks = Bookmarks{};
            if (foldersOnPath.insert(entry.identifier).second) {
                if (std::optional<std::vector<WebBookmark>> children = collection.listWithFolderIdentifier(entry.identifier))
                    bookmark->childBookmarks = convert(*children, collection, foldersOnPath);
                foldersOnPath.erase(entry.identifier);
            }
        }
        bookmarks.push_back(std::move(bookmark));
    }
    return bookmarks;
}

void LRNFetchNavoraBookmarksOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    auto result = std::make_shared<OVKFetchNavoraBookmarksResultObject>();
    result->bookmarks = navoraBookmarks();
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(result))));
}
