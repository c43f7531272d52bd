#include "daemon/device/LRNURLHandler.h"

#include <string>
#include <utility>

#include "platform/orvellakit/product/OVKBookRequests.h"

LRNURLHandler::LRNURLHandler(URL url, std::shared_ptr<const Object> userInfo) : mURL(std::move(url)), mUserInfo(std::move(userInfo)) {}

std::shared_ptr<const LRNURLHandler> LRNURLHandler::withBook(std::shared_ptr<const OVKBook> book)
{
    if (!book) return nullptr;
    URL url = book->webURL;
    return std::make_shared<const LRNURLHandler>(std::move(url), std::move(book));
}

std::shared_ptr<const LRNURLHandler> LRNURLHandler::withChapter(std::shared_ptr<const OVKChapter> chapter)
{
    if (!chapter) return nullptr;
    URL url = chapter->webURL;
    return std::make_shared<const LRNURLHandler>(std::move(url), std::move(chapter));
}

LRNURLHandler::Handlers LRNURLHandler::handlersWithBooks(const std::vector<std::shared_ptr<const OVKBook>>& books)
{
    Handlers handlers;
    handlers.reserve(books.size());
    for (const auto& book : books)
        if (auto handler = withBook(book)) handlers.push_back(std::move(handler));
    return handlers;
}

LRNURLHandler::Handlers LRNURLHandler::handlersWithChapters(const std::vector<std::shared_ptr<const OVKChapter>>& chapters)
{
    Handlers handlers;
    std::vector<std::shared_ptr<const OVKChapter>> stack(chapters.rbegin(), chapters.rend());
    while (!stack.empty()) {
        std::shared_ptr<const OVKChapter> chapter = std::move(stack.back());
        stack.pop_back();
        if (!chapter) continue;
        stack.insert(stack.end(), chapter->subchapters.rbegin(), chapter->subchapters.rend());
        handlers.push_back(withChapter(std::move(chapter)));
    }
    return handlers;
}

bool LRNURLHandler::handlesURL(const URL& url) const
{
    const std::string& link = url.absoluteString();
    const std::string& prefix = mURL.absoluteString();
    if (!link.starts_with(prefix)) return false;
    // Only where a path component (or the query, or the fragment) begins: a book at ".../b1"
    // does not handle ".../b10/...". The empty prefix matches everything, and is never chosen.
    if (link.size() == prefix.size() || prefix.empty()) return true;
    const auto isBoundary = [](char c) { return c == '/' || c == '?' || c == '#'; };
    return isBoundary(prefix.back()) || isBoundary(link[prefix.size()]);
}
