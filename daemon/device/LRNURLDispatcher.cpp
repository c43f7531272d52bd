#include "daemon/device/LRNURLDispatcher.h"

#include <utility>

LRNURLDispatcher::LRNURLDispatcher(Handlers handlers) : mHandlers(std::move(handlers)) {}

LRNURLDispatcher::Handlers LRNURLDispatcher::allHandlersForURL(const URL& url) const
{
    Handlers matching;
    for (const auto& handler : mHandlers)
        if (handler && handler->handlesURL(url)) matching.push_back(handler);
    return matching;
}

std::shared_ptr<const LRNURLHandler> LRNURLDispatcher::handlerWithLongestURLInHandlers(const Handlers& handlers)
{
    std::shared_ptr<const LRNURLHandler> longest;
    std::size_t longestLength = 0;
    for (const auto& handler : handlers) {
        if (!handler) continue;
        const std::size_t length = handler->url().absoluteString().size();
        if (length > longestLength) {
            longest = handler;
            longestLength = length;
        }
    }
    return longest;
}

std::shared_ptr<const LRNURLHandler> LRNURLDispatcher::handlerForURL(const URL& url) const
{
    return handlerWithLongestURLInHandlers(allHandlersForURL(url));
}
