#include "platform/services/simulated/SimulatedBookLibrary.h"

#include <utility>

SimulatedBookLibrary::SimulatedBookLibrary() = default;

SimulatedBookLibrary::SimulatedBookLibrary(State state) : mState(std::move(state)) {}

SimulatedBookLibrary::State SimulatedBookLibrary::state() const
{
    std::lock_guard lock(mMutex);
    return mState;
}

void SimulatedBookLibrary::setState(State state)
{
    std::lock_guard lock(mMutex);
    mState = std::move(state);
}

std::vector<SWBookItem> SimulatedBookLibrary::bookItems() const
{
    std::lock_guard lock(mMutex);
    std::vector<SWBookItem> items;
    items.reserve(mState.books.size());
    for (const Book& book : mState.books) items.push_back(book.item);
    return items;
}

std::optional<BookFileContents> SimulatedBookLibrary::contentsOfBookAtPath(std::string_view path) const
{
    std::lock_guard lock(mMutex);
    for (const Book& book : mState.books)
        if (book.item.path == path) return book.contents;
    return std::nullopt;
}
