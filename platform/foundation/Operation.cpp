/*
 * Runs one operation through pending, executing and finished, and tells its handlers, its
 * dependents and its queue as it goes. start() and end() change the state under mMutex, and
 * mEnding lets a single call through the end path. Dependencies are linked both ways: strong
 * references to the operations waited for, weak ones back to the waiters. mMutex is released
 * before another operation's mutex or the queue's lock is taken, since the queue calls isReady()
 * while holding its own lock.
 */
#include "platform/foundation/Operation.h"

#include <algorithm>

#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"

void Operation::start()
{
    // main() may end the operation and the queue may then drop the last other reference.
    auto self = sharedAs<Operation>();
    bool cancelled = false;
    {
        std::lock_guard lock(mMutex);
        // mEnding is tested besides the state because end() leaves a pending operation Pending
        // while operationWillFinish() runs; a start() in that window must not reach main().
        if (mEnding || mState.load() != State::Pending) return;
        cancelled = mCancelled.load();
        if (!cancelled) mState.store(State::Executing);
    }
    if (cancelled) {
        // end() locks mMutex itself and the mutex is not recursive, so the scope above has to be
        // closed by now.
        end(Value(), errorForCancellationBeforeStart());
        return;
    }
    fire(kEventDidStart, handlersFor(kEventDidStart));
    main();
    mainDidReturn();
}

void Operation::cancel()
{
    // The exchange lets only the first call reach the queue; a repeated one stops here.
    if (mCancelled.exchange(true)) return;
    if (auto owner = queue()) owner->reconsider(*this);
}

bool Operation::endWithResult(Value resultObject)
{
    return end(std::move(resultObject), nullptr);
}

bool Operation::endWithError(ErrorPtr error)
{
    return end(Value(), std::move(error));
}

bool Operation::end(Value resultObject, ErrorPtr error)
{
    auto self = sharedAs<Operation>();
    {
        std::lock_guard lock(mMutex);
        // When a result and an error race from two threads, the later call returns here and its
        // value is dropped.
        if (mEnding) return false;
        mEnding = true;
    }
    operationWillFinish();

    Handlers handlers;
    std::vector<std::shared_ptr<Operation>> dependencies;
    std::vector<std::weak_ptr<Operation>> dependents;
    bool failed = error != nullptr;
    {
        std::lock_guard lock(mMutex);
        mResultObject = std::move(resultObject);
        mError = std::move(error);
        // Swapped out under the same lock that publishes Finished. addTarget() and addDependency()
        // test the state under it, so an entry is either in the swapped lists or refused, never
        // left behind.
        handlers.swap(mHandlers);
        dependencies.swap(mDependencies);
        dependents.swap(mDependents);
        mState.store(State::Finished);
    }
    // Letting go of these may destroy operations, so it happens with the mutex released.
    dependencies.clear();
    operationDidFinish();
    fire(failed ? kEventDidFail : kEventDidSucceed, std::move(handlers));

    // Dependents are told only after Finished is stored, because their isReady() reads that state.
    for (const auto& weakDependent : dependents)
        if (auto dependent = weakDependent.lock()) dependent->dependencyDidFinish();
    if (auto owner = queue()) owner->reconsider(*this);
    return true;
}

void Operation::fire(unsigned event, Handlers handlers)
{
    // One shared bit is enough: a kEventDidFinish handler (2 | 4 = 6) stays for kEventDidSucceed,
    // as 6 & 2 is 2, while a kEventProgress one (8) goes, as 8 & 2 is 0.
    std::erase_if(handlers, [event](const auto& handler) { return (handler->eventMask & event) == 0; });
    if (handlers.empty()) return;
    // The closure owns both the operation and the handlers, since a posted run may happen after
    // the caller has let go of them.
    auto run = [self = sharedAs<Operation>(), handlers = std::move(handlers)]() mutable {
        for (const auto& handler : handlers)
            if (auto target = handler->target.lock()) handler->action(*target, *self, handler->userInfo);
        // Released here rather than whenever the run loop drops this closure.
        handlers.clear();
    };
    if (RunLoop::isMainThread())
        run();
    else
        RunLoop::main().execute(std::move(run));
}

Operation::Handlers Operation::handlersFor(unsigned event) const
{
    std::lock_guard lock(mMutex);
    Handlers matching;
    for (const auto& handler : mHandlers)
        if (handler->eventMask & event) matching.push_back(handler);
    return matching;
}

bool Operation::isReady() const
{
    std::lock_guard lock(mMutex);
    // The dependencies' states are atomics, so no second mutex is needed; with no dependencies the
    // answer is true.
    return std::ranges::all_of(mDependencies, [](const auto& dependency) { return dependency->isFinished(); });
}

Value Operation::resultObject() const
{
    std::lock_guard lock(mMutex);
    return mResultObject;
}

ErrorPtr Operation::error() const
{
    std::lock_guard lock(mMutex);
    return mError;
}

void Operation::addTarget(const std::shared_ptr<Object>& target, EventAction action, unsigned eventMask, Value userInfo)
{
    auto handler = std::make_shared<const Handler>(Handler{target, std::move(action), eventMask, std::move(userInfo)});
    std::lock_guard lock(mMutex);
    // A handler added from operationWillFinish() still hears the outcome: the state is not
    // Finished yet and mHandlers has not been swapped out.
    if (mState.load() == State::Finished) return;
    mHandlers.push_back(std::move(handler));
}

std::int64_t Operation::completedUnitCount() const
{
    std::lock_guard lock(mMutex);
    return mCompletedUnitCount;
}

std::int64_t Operation::totalUnitCount() const
{
    std::lock_guard lock(mMutex);
    return mTotalUnitCount;
}

void Operation::setCompletedUnitCount(std::int64_t count)
{
    setUnitCount(&Operation::mCompletedUnitCount, count);
}

void Operation::setTotalUnitCount(std::int64_t count)
{
    setUnitCount(&Operation::mTotalUnitCount, count);
}

void Operation::setUnitCount(std::int64_t Operation::*field, std::int64_t count)
{
    Handlers handlers;
    {
        std::lock_guard lock(mMutex);
        if (this->*field == count) return;
        this->*field = count;
        // Picked out here rather than through handlersFor(), which would lock mMutex a second
        // time.
        for (const auto& handler : mHandlers)
            if (handler->eventMask & kEventProgress) handlers.push_back(handler);
    }
    fire(kEventProgress, std::move(handlers));
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation)
{
    if (!operation || operation.get() == this) return;
    {
        std::lock_guard lock(mMutex);
        if (mState.load() == State::Finished) return;
        if (std::ranges::find(mDependencies, operation) != mDependencies.end()) return;
        mDependencies.push_back(operation);
    }
    bool alreadyFinished = false;
    {
        // end() stores Finished and takes mDependents under this mutex, so either it finds our
        // entry or we find it finished; no wake-up is lost between the two.
        std::lock_guard lock(operation->mMutex);
        alreadyFinished = operation->mState.load() == State::Finished;
        if (!alreadyFinished) operation->mDependents.push_back(weakAs<Operation>());
    }
    // It finished before it could tell us; it may have been the last one we waited for.
    if (alreadyFinished) dependencyDidFinish();
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation)
{
    if (!operation) return;
    {
        std::lock_guard lock(mMutex);
        auto found = std::ranges::find(mDependencies, operation);
        if (found == mDependencies.end()) return;
        mDependencies.erase(found);
    }
    auto me = weakAs<Operation>();
    {
        std::lock_guard lock(operation->mMutex);
        // Weak pointers have no ==, but two that neither orders before the other share an owner.
        // Expired entries are pruned on the way.
        std::erase_if(operation->mDependents, [&me](const auto& dependent) {
            return dependent.expired() || (!dependent.owner_before(me) && !me.owner_before(dependent));
        });
    }
    // The removed operation may have been the last unfinished one, so the queue has to look again.
    dependencyDidFinish();
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const
{
    std::lock_guard lock(mMutex);
    return mDependencies;
}

void Operation::dependencyDidFinish()
{
    if (auto owner = queue()) owner->reconsider(*this);
}

bool Operation::attachTo(const std::shared_ptr<OperationQueue>& owner)
{
    std::lock_guard lock(mMutex);
    if (mAttached || mEnding || mState.load() != State::Pending) return false;
    mAttached = true;
    mQueue = owner;
    return true;
}

std::shared_ptr<OperationQueue> Operation::queue() const
{
    std::lock_guard lock(mMutex);
    return mQueue.lock();
}
