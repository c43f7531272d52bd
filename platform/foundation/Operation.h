#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class OperationQueue;

// An asynchronous unit of work. start() marks it executing and calls main(); returning from main()
// ends nothing: the operation ends when something calls endWithResult() or endWithError(), on any
// thread, exactly once. Held by std::shared_ptr (the end path and the queue need the shared owner).
//
// The end path, in this order: operationWillFinish() (still executing), the flip to finished
// (result and error readable, dependencies dropped), operationDidFinish(), the event handlers,
// then the dependents and the queue are told. None of it runs under a lock of ours.
//
// Event handlers run on the main thread in registration order: synchronously when the event
// happens there, otherwise posted to the main run loop. Their targets are held weakly; a target
// that is gone by then is skipped. Once the operation has ended, every handler is released after
// it has run (or at once, when its mask does not match the outcome), so a handler that captures
// its operation makes no lasting cycle.
class Operation : public Object {
public:
    // Event masks for addTarget().
    static constexpr unsigned kEventDidStart = 1;
    static constexpr unsigned kEventDidSucceed = 2;
    static constexpr unsigned kEventDidFail = 4;
    static constexpr unsigned kEventDidFinish = kEventDidSucceed | kEventDidFail;
    static constexpr unsigned kEventProgress = 8;

    using EventAction = std::function<void(Object& target, Operation& operation, const Value& userInfo)>;

    std::string_view className() const override { return "Operation"; }

    // Marks the operation executing, fires the start handlers and calls main(). Does nothing when it
    // has started or ended already. A cancelled operation is ended instead, without main(), with
    // errorForCancellationBeforeStart(). It does not wait for dependencies: queues do that.
    void start();

    // Sets the sticky cancelled flag, from any thread. Never ends an executing operation: the
    // operation decides when it ends. A pending operation in a queue is ended by its queue without
    // running. An override must call Operation::cancel() first.
    virtual void cancel();

    // Ends the operation with a result (null for none) or an error. Allowed before it has started.
    // True for the call that ended it; any later call is ignored and answers false.
    bool endWithResult(Value resultObject);
    bool endWithError(ErrorPtr error);

    bool isCancelled() const { return mCancelled.load(); }
    bool isExecuting() const { return mState.load() == State::Executing; }
    bool isFinished() const { return mState.load() == State::Finished; }
    // Every dependency has finished (succeeded, failed or was cancelled).
    bool isReady() const;

    // Readable once finished: null and nullptr before.
    Value resultObject() const;
    ErrorPtr error() const;

    // Registers `action` for the events in `eventMask`. Ignored once the operation has ended.
    void addTarget(const std::shared_ptr<Object>& target, EventAction action, unsigned eventMask, Value userInfo = {});

    // Progress; each change of either count fires the progress handlers.
    std::int64_t completedUnitCount() const;
    std::int64_t totalUnitCount() const;
    void setCompletedUnitCount(std::int64_t count);
    void setTotalUnitCount(std::int64_t count);

    // Dependencies may link any two operations, in any queues. A finished operation drops its own.
    // An operation cannot depend on itself; adding one twice adds it once.
    void addDependency(const std::shared_ptr<Operation>& operation);
    void removeDependency(const std::shared_ptr<Operation>& operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

protected:
    Operation() = default;

    // The body; the operation stays executing after it returns until it is ended.
    virtual void main() = 0;
    // On the starting thread, right after main() returns (the operation may have ended by then), so
    // that a subclass whose work is all inside main() can end there. Overrides call the base.
    virtual void mainDidReturn() {}
    // On the ending thread, while isExecuting() is still true (false when it never started).
    // Overrides call the base.
    virtual void operationWillFinish() {}
    // On the ending thread, once finished, before the event handlers. Overrides call the base.
    virtual void operationDidFinish() {}
    // The error an operation cancelled before it started ends with; nullptr ends it without one.
    virtual ErrorPtr errorForCancellationBeforeStart() const { return nullptr; }

private:
    friend class OperationQueue;

    enum class State { Pending, Executing, Finished };

    struct Handler {
        std::weak_ptr<Object> target;
        EventAction action;
        unsigned eventMask;
        Value userInfo;
    };
    using Handlers = std::vector<std::shared_ptr<const Handler>>;

    bool end(Value resultObject, ErrorPtr error);
    // Runs the handlers whose mask matches `event` on the main thread.
    void fire(unsigned event, Handlers handlers);
    Handlers handlersFor(unsigned event) const;
    void setUnitCount(std::int64_t Operation::*field, std::int64_t count);
    void dependencyDidFinish();
    // Claims the operation for `queue`; false when it is in a queue already or has started or ended.
    bool attachTo(const std::shared_ptr<OperationQueue>& queue);
    std::shared_ptr<OperationQueue> queue() const;

    mutable std::mutex mMutex;
    std::atomic<State> mState{State::Pending};
    std::atomic<bool> mCancelled{false};
    bool mEnding = false;
    bool mAttached = false;
    std::weak_ptr<OperationQueue> mQueue;
    Value mResultObject;
    ErrorPtr mError;
    std::int64_t mCompletedUnitCount = 0;
    std::int64_t mTotalUnitCount = 0;
    Handlers mHandlers;
    std::vector<std::shared_ptr<Operation>> mDependencies;
    std::vector<std::weak_ptr<Operation>> mDependents;
};
