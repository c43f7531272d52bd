#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/services/WebBookmarkCollection.h"

// The simulated tablet's browser bookmarks, as a test sets them: the root list, the favourites
// folder's identifier and the lists by folder identifier. Starts empty.
class SimulatedWebBookmarkCollection final : public WebBookmarkCollection {
public:
    struct State {
        std::vector<WebBookmark> root;
        std::int64_t favoritesFolderIdentifier = 0;
        std::map<std::int64_t, std::vector<WebBookmark>> lists;
    };

    std::vector<WebBookmark> rootList() const override;
    std::int64_t favoritesFolderIdentifier() const override;
    std::optional<std::vector<WebBookmark>> listWithFolderIdentifier(std::int64_t identifier) const override;

    void setState(State state);

    std::string_view className() const override { return "SimulatedWebBookmarkCollection"; }

private:
    mutable std::mutex mMutex;
    State mState;
};
