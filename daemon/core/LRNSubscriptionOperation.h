#pragma once

#include <memory>

#include "daemon/core/LRNTaskOperation.h"

// The base of an operation that serves a subscription: it stays open, telling its client what it
// hears, until it is cancelled, and then ends with the task layer's 404. One cancelled before its
// body ends at once without subscribing: subscribed then, it would never end.
//
// A concrete subscription overrides subscribe() and unsubscribe() as it needs.
class LRNSubscriptionOperation : public LRNTaskOperation {
protected:
    using LRNTaskOperation::LRNTaskOperation;

    // The body, unless the operation was cancelled before it; empty in the base.
    virtual void subscribe() {}
    // Before the end a cancel brings, on the main thread; empty in the base.
    virtual void unsubscribe() {}

    void runWithRequest(const std::shared_ptr<Object>& request) final;
    void cancelIfNeeded() final;
};
