#pragma once

#include <memory>
#include <string_view>

#include "daemon/device/LRNURLHandler.h"

// Finds the handler of a link among a set of prefixes: the longest one that matches.
class LRNURLDispatcher final : public Object {
public:
    using Handlers = LRNURLHandler::Handlers;

    LRNURLDispatcher() = default;
    explicit LRNURLDispatcher(Handlers handlers);

    // Those whose handlesURL() is true, in order.
    Handlers allHandlersForURL(const URL& url) const;
    // The one with the longest URL string; the first met keeps a tie, and one with an empty URL
    // is never chosen. nullptr when none qualifies.
    static std::shared_ptr<const LRNURLHandler> handlerWithLongestURLInHandlers(const Handlers& handlers);
    std::shared_ptr<const LRNURLHandler> handlerForURL(const URL& url) const;

    std::string_view className() const override { return "LRNURLDispatcher"; }

private:
    const Handlers mHandlers;
};
