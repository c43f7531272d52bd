#include "platform/foundation/SerialQueue.h"

#include "platform/foundation/DispatchQueue.h"

std::shared_ptr<SerialQueue> SerialQueue::make(std::string name)
{
    return std::shared_ptr<SerialQueue>(new SerialQueue(std::move(name), DispatchQueue::global()));
}

SerialQueue::SerialQueue(std::string name, Executor& target) : mName(std::move(name)), mTarget(target) {}

std::string SerialQueue::description() const
{
    std::string description = Object::description();
    if (!mName.empty()) description.insert(description.size() - 1, " " + mName);
    return description;
}

void SerialQueue::execute(std::function<void()> work)
{
    if (!work) return;
    bool start = false;
    {
        std::lock_guard lock(mMutex);
        mItems.push_back(std::move(work));
        start = !mScheduled;
        mScheduled = true;
    }
    if (start) scheduleNext();
}

// One item per turn on the target, so that a long queue takes its turns with other background
// work instead of holding a thread of the pool for as long as it is fed.
void SerialQueue::scheduleNext()
{
    mTarget.execute([self = sharedAs<SerialQueue>()] { self->runNext(); });
}

void SerialQueue::runNext()
{
    std::function<void()> work;
    {
        std::lock_guard lock(mMutex);
        work = std::move(mItems.front());
        mItems.pop_front();
    }
    [&]() noexcept { work(); }();
    // What the item captured is released before the next item can start on another thread.
    work = nullptr;
    bool more = false;
    {
        std::lock_guard lock(mMutex);
        more = !mItems.empty();
        mScheduled = more;
    }
    if (more) scheduleNext();
}
