#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/foundation/Executor.h"
#include "platform/foundation/Object.h"

// A private serial queue: its work runs one item at a time, in the order it was posted, off the
// calling thread, on DispatchQueue::global(). Pending work keeps the queue alive until it has run.
class SerialQueue final : public Object, public Executor {
public:
    static std::shared_ptr<SerialQueue> make(std::string name = {});

    std::string_view className() const override { return "SerialQueue"; }
    std::string description() const override;
    const std::string& name() const { return mName; }

    // Safe from any thread, including from the queue's own work; never runs the work inline.
    void execute(std::function<void()> work) override;

private:
    SerialQueue(std::string name, Executor& target);
    void scheduleNext();
    void runNext();

    const std::string mName;
    Executor& mTarget;
    std::mutex mMutex;
    std::deque<std::function<void()>> mItems;
    bool mScheduled = false;  // an item of ours is on the target or running
};
