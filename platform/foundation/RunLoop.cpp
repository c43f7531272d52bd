#include "platform/foundation/RunLoop.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/foundation/AsioSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Timer.h"

namespace {

// Zero-initialised (no dynamic initialiser could overwrite it), then set while the library is
// loaded, which happens on the thread that started the process, before any other initialiser.
pthread_t gMainThread;
[[gnu::constructor(101)]] void captureMainThread()
{
    gMainThread = pthread_self();
}

// Longer waits gain nothing and could overflow the steady clock's representation.
constexpr double kLongestWait = 1.0e7;

double sanitisedDelay(double seconds)
{
    return seconds > 0 ? seconds : 0.0;  // also for NaN
}

std::chrono::steady_clock::duration steadyDuration(double seconds)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(sanitisedDelay(seconds), kLongestWait)));
}

// An exception escaping work ends the process instead of unwinding through the loop.
template <class Work>
auto invoke(Work& work) noexcept
{
    return work();
}

}  // namespace

// The io_context is kept busy by a guard, so that waiting on it with nothing outstanding waits
// instead of returning at once (and stopping it).
struct RunLoop::Reactor {
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(context);
};

RunLoop::RunLoop() : mReactor(std::make_unique<Reactor>()) {}

RunLoop& RunLoop::main()
{
    static RunLoop* const loop = new RunLoop;
    return *loop;
}

bool RunLoop::isMainThread()
{
    return pthread_equal(pthread_self(), gMainThread) != 0;
}

void RunLoop::requireMainThread(const char* function)
{
    if (isMainThread()) return;
    std::fprintf(stderr, "%s called off the main thread; the main run loop runs only on the main thread\n",
                 function);
    std::abort();
}

asio::io_context& RunLoop::ioContext()
{
    return mReactor->context;
}

void RunLoop::wakeLocked()
{
    // Once per wait: the loop looks at everything queued when it wakes.
    if (!std::exchange(mWaiting, false)) return;
    asio::post(mReactor->context, [] {});
}

void RunLoop::execute(std::function<void()> work)
{
    if (!work) return;
    std::lock_guard lock(mMutex);
    mPosted.push_back({{Clock::current().monotonicNow(), mSequence++}, std::move(work)});
    wakeLocked();
}

void RunLoop::performAfterDelay(const std::shared_ptr<Object>& target, std::string name, Value argument, double delay,
                                PerformAction action)
{
    Scheduled item{nullptr, target, target.get(), std::move(name), std::move(argument), std::move(action)};
    std::lock_guard lock(mMutex);
    Key key{Clock::current().monotonicNow() + sanitisedDelay(delay), mSequence++};
    auto owner = mPerformsByOwner.find(std::pair<const Object*, std::string_view>(item.targetIdentity, item.name));
    if (owner == mPerformsByOwner.end()) owner = mPerformsByOwner.try_emplace({item.targetIdentity, item.name}).first;
    owner->second.insert(key);
    mScheduled.emplace(key, std::move(item));
    wakeLocked();
}

void RunLoop::unindexPerform(const Key& key, const Scheduled& item)
{
    auto owner = mPerformsByOwner.find(std::pair<const Object*, std::string_view>(item.targetIdentity, item.name));
    if (owner == mPerformsByOwner.end()) return;
    owner->second.erase(key);
    if (owner->second.empty()) mPerformsByOwner.erase(owner);
}

template <class Matches>
std::size_t RunLoop::removePerforms(const Object* target, std::string_view name, const Matches& matches)
{
    // The removed arguments and actions are destroyed after the lock is released: their
    // destructors may post.
    std::deque<Scheduled> removed;
    std::lock_guard lock(mMutex);
    auto owner = mPerformsByOwner.find(std::pair<const Object*, std::string_view>(target, name));
    if (owner == mPerformsByOwner.end()) return 0;
    for (auto key = owner->second.begin(); key != owner->second.end();) {
        auto item = mScheduled.find(*key);
        // An expired target's perform would be skipped anyway; it must not match a new object
        // that happens to live at the same address.
        if (item != mScheduled.end() && !item->second.target.expired() && matches(item->second)) {
            removed.push_back(std::move(item->second));
            mScheduled.erase(item);
            key = owner->second.erase(key);
        } else {
            ++key;
        }
    }
    if (owner->second.empty()) mPerformsByOwner.erase(owner);
    return removed.size();
}

void RunLoop::cancelPerform(const Object* target, std::string_view name, const Value& argument)
{
    removePerforms(target, name, [&](const Scheduled& item) { return item.argument == argument; });
}

void RunLoop::cancelPerforms(const Object* target, std::string_view name)
{
    removePerforms(target, name, [](const Scheduled&) { return true; });
}

std::size_t RunLoop::pendingPerformCount(const Object* target, std::string_view name) const
{
    std::lock_guard lock(mMutex);
    auto owner = mPerformsByOwner.find(std::pair<const Object*, std::string_view>(target, name));
    if (owner == mPerformsByOwner.end()) return 0;
    return static_cast<std::size_t>(std::count_if(owner->second.begin(), owner->second.end(), [&](const Key& key) {
        auto item = mScheduled.find(key);
        return item != mScheduled.end() && !item->second.target.expired();
    }));
}

std::shared_ptr<Timer> RunLoop::scheduleTimer(double interval, std::function<void(Timer&)> action, Value userInfo)
{
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard lock(mMutex);
        Key key{Clock::current().monotonicNow() + sanitisedDelay(interval), mSequence++};
        timer.reset(new Timer(key.first, key.second, std::move(action), std::move(userInfo)));
        Scheduled item;
        item.timer = timer;
        mScheduled.emplace(key, std::move(item));
        wakeLocked();
    }
    return timer;
}

void RunLoop::unscheduleTimer(const Timer& timer)
{
    std::shared_ptr<Timer> held;  // released after the lock: the loop may hold the last reference
    std::lock_guard lock(mMutex);
    auto it = mScheduled.find(Key{timer.mFireDate, timer.mSequence});
    if (it == mScheduled.end() || it->second.timer.get() != &timer) return;
    held = std::move(it->second.timer);
    mScheduled.erase(it);
}

std::optional<double> RunLoop::nextFireDate() const
{
    std::lock_guard lock(mMutex);
    if (mScheduled.empty()) return std::nullopt;
    return mScheduled.begin()->first.first;
}

bool RunLoop::runOne()
{
    std::unique_lock lock(mMutex);
    const bool scheduledDue =
        !mScheduled.empty() && mScheduled.begin()->first.first <= Clock::current().monotonicNow();
    if (!mPosted.empty() && (!scheduledDue || mPosted.front().key < mScheduled.begin()->first)) {
        auto work = std::move(mPosted.front().work);
        mPosted.pop_front();
        lock.unlock();
        invoke(work);
        return true;
    }
    if (!scheduledDue) return false;
    auto node = mScheduled.extract(mScheduled.begin());
    if (!node.mapped().timer) unindexPerform(node.key(), node.mapped());
    lock.unlock();
    Scheduled& item = node.mapped();
    if (item.timer) {
        item.timer->fire();
    } else if (auto target = item.target.lock()) {
        auto perform = [&] { item.action(target, item.argument); };
        invoke(perform);
    }
    return true;
}

bool RunLoop::pollOneHandler()
{
    auto poll = [this] { return mReactor->context.poll_one() != 0; };
    return invoke(poll);
}

void RunLoop::waitForWork(const std::optional<std::chrono::steady_clock::time_point>& deadline)
{
    auto wake = deadline;
    {
        std::lock_guard lock(mMutex);
        if (!mPosted.empty()) return;
        const Clock& clock = Clock::current();
        if (!mScheduled.empty()) {
            const double untilDue = mScheduled.begin()->first.first - clock.monotonicNow();
            if (untilDue <= 0) return;
            if (clock.passesByItself()) {
                auto due = std::chrono::steady_clock::now() + steadyDuration(untilDue);
                if (!wake || due < *wake) wake = due;
            }
        }
        // From here a post from another thread wakes the reactor (see wakeLocked).
        mWaiting = true;
    }
    auto wait = [&] {
        if (wake)
            mReactor->context.run_one_until(*wake);
        else
            mReactor->context.run_one();
    };
    invoke(wait);
    std::lock_guard lock(mMutex);
    mWaiting = false;
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double timeoutSeconds)
{
    requireMainThread("RunLoop::runUntil");
    const auto deadline = std::chrono::steady_clock::now() + steadyDuration(timeoutSeconds);
    for (;;) {
        if (predicate()) return true;
        if (runOne()) continue;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Runs a socket handler that is ready at once, or waits for one or for work.
        waitForWork(deadline);
    }
}

void RunLoop::runUntilIdle()
{
    requireMainThread("RunLoop::runUntilIdle");
    while (runOne() || pollOneHandler()) {
    }
}

void RunLoop::run()
{
    requireMainThread("RunLoop::run");
    for (;;) {
        while (runOne()) {
        }
        waitForWork(std::nullopt);
    }
}
