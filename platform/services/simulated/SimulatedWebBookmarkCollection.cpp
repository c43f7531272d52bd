/*
 * Serves bookmarks from one state struct that a test replaces whole. The readers and the setter
 * share a mutex, and the readers return copies, so a list already handed out is unaffected by a
 * later setState.
 */
#include "platform/services/simulated/SimulatedWebBookmarkCollection.h"

#include <utility>

std::vector<WebBookmark> SimulatedWebBookmarkCollection::rootList() const
{
    std::lock_guard lock(mMutex);
    return mState.root;
}

std::int64_t SimulatedWebBookmarkCollection::favoritesFolderIdentifier() const
{
    std::lock_guard lock(mMutex);
    return mState.favoritesFolderIdentifier;
}

std::optional<std::vector<WebBookmark>> SimulatedWebBookmarkCollection::listWithFolderIdentifier(std::int64_t identifier) const
{
    std::lock_guard lock(mMutex);
    auto list = mState.lists.find(identifier);
    // An unknown folder gives nullopt; a known folder without bookmarks gives an empty list.
    if (list == mState.lists.end()) return std::nullopt;
    return list->second;
}

void SimulatedWebBookmarkCollection::setState(State state)
{
    std::lock_guard lock(mMutex);
    mState = std::move(state);
}
