#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

// One entry of the browser's bookmarks: a bookmark with an address, or a folder whose entries
// are the collection's list with the folder's identifier.
struct WebBookmark {
    std::int64_t identifier = 0;
    std::string title;
    std::string address;
    bool isFolder = false;
    friend bool operator==(const WebBookmark&, const WebBookmark&) = default;
};

// The browser's bookmark collection. Safe from any thread.
class WebBookmarkCollection : public Object {
public:
    // The process's collection: the simulated tablet's. nullptr only when the tablet could not be
    // loaded, which the program checks (SimulatedTablet::shared) before it starts anything.
    static std::shared_ptr<WebBookmarkCollection> sharedCollection();

    // The top level, in the browser's order.
    virtual std::vector<WebBookmark> rootList() const = 0;
    virtual std::int64_t favoritesFolderIdentifier() const = 0;
    // The entries of a folder; none for an identifier that names no list.
    virtual std::optional<std::vector<WebBookmark>> listWithFolderIdentifier(std::int64_t identifier) const = 0;

    std::string_view className() const override { return "WebBookmarkCollection"; }
};
