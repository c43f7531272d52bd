#pragma once

#include <memory>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"

// The base of the operations that hold an assertion of the daemon for as long as they are open:
// the body acquires it, a cancel releases it and ends the operation with the task layer's 404,
// which is their normal end. An assertion is acquired at most once and released only when it was
// acquired: a cancel that comes before the body ends the operation without acquiring anything,
// and a second cancel does nothing.
class LRNAssertionOperation : public LRNTaskOperation {
public:
    std::string_view className() const override { return "LRNAssertionOperation"; }

    // The base's cancel, then, on the main run loop, the release and the end.
    void cancel() override;
    bool isHoldingAssertion() const { return mAcquired; }

protected:
    using LRNTaskOperation::LRNTaskOperation;

    // On the main thread.
    virtual void acquireAssertion() = 0;
    virtual void releaseAssertion() = 0;

    void runWithRequest(const std::shared_ptr<Object>& request) final;

private:
    // Only while executing: releases what was acquired and ends with 404.
    void endOperationIfNeeded();

    // Main thread only.
    bool mAcquired = false;
};
