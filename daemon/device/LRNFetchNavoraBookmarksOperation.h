#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "daemon/core/LRNTaskOperation.h"
#include "platform/services/WebBookmarkCollection.h"

class OVKBookmark;

// Serves OVKFetchNavoraBookmarksRequest: the browser's bookmarks as a tree, the favourites once
// more at the end as a folder named "Favorites". Ends at once; no error after validation.
class LRNFetchNavoraBookmarksOperation final : public LRNTaskOperation {
public:
    static constexpr std::string_view kClassName = "LRNFetchNavoraBookmarksOperation";
    using Bookmarks = std::vector<std::shared_ptr<const OVKBookmark>>;

    static std::shared_ptr<LRNFetchNavoraBookmarksOperation> make(std::shared_ptr<Object> request,
                                                                  std::shared_ptr<const LRNTaskOperationContext> context,
                                                                  std::weak_ptr<LRNTaskOperationDelegate> delegate);
    // The base validation, then the class (product-domain 2, "request").
    static bool validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error);

    // The tree of the shared collection; empty, with an empty "Favorites", without one.
    static Bookmarks navoraBookmarks();
    // A folder that lists itself, directly or further down, is converted once there: its second
    // appearance on the same path gets no children, so a cycle cannot recurse without end.
    static Bookmarks convertWebBookmarkListToBookmarkArray(const std::vector<WebBookmark>& list, const WebBookmarkCollection& collection);

    std::string_view className() const override { return kClassName; }

protected:
    void runWithRequest(const std::shared_ptr<Object>& request) override;

private:
    using LRNTaskOperation::LRNTaskOperation;

    static Bookmarks convert(const std::vector<WebBookmark>& list, const WebBookmarkCollection& collection,
                             std::set<std::int64_t>& foldersOnPath);
};
