/*
 * Keeps the armed deadlines in a map sorted by date and shuts down the sockets of those that have
 * passed. Workers add and remove entries through their Deadline objects, while the thread in
 * watch() cuts what is overdue and sleeps until the first entry. One mutex guards the map, the
 * stop flag and the key and cut mark inside each Deadline. Cutting an entry also clears its key,
 * so a later disarm finds nothing to remove.
 */
#include "platform/services/linux/HTTPRequestWatchdog.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

HTTPRequestWatchdog& HTTPRequestWatchdog::shared()
{
    // Never destroyed: a worker may still disarm a deadline while the process exits.
    static HTTPRequestWatchdog* const watchdog = new HTTPRequestWatchdog();
    return *watchdog;
}

HTTPRequestWatchdog::~HTTPRequestWatchdog()
{
    {
        // Set under the mutex so that watch() cannot test the flag, miss the notification and then
        // go to sleep.
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mChanged.notify_all();
    if (mThread.joinable()) mThread.join();
}

HTTPRequestWatchdog::Deadline::Deadline(HTTPRequestWatchdog& watchdog, int descriptor, std::string_view listener, double seconds)
    : mWatchdog(watchdog), mDescriptor(descriptor), mListener(listener), mSeconds(seconds)
{
}

void HTTPRequestWatchdog::Deadline::arm() { mWatchdog.arm(*this); }

void HTTPRequestWatchdog::Deadline::disarm() { mWatchdog.disarm(*this); }

bool HTTPRequestWatchdog::Deadline::isArmed() const
{
    std::lock_guard lock(mWatchdog.mMutex);
    return mKey.has_value();
}

bool HTTPRequestWatchdog::Deadline::wasCut() const
{
    std::lock_guard lock(mWatchdog.mMutex);
    return mCut;
}

void HTTPRequestWatchdog::arm(Deadline& deadline)
{
    Clock& clock = Clock::current();
    std::unique_lock lock(mMutex);
    if (deadline.mKey) mDeadlines.erase(*deadline.mKey);
    // The counter keeps keys unique: two deadlines both due at 12.0 become (12.0, 3) and (12.0,
    // 4), and neither displaces the other.
    const Key key{clock.monotonicNow() + deadline.mSeconds, mNextOrder++};
    deadline.mKey = key;
    const auto placed = mDeadlines.emplace(key, &deadline).first;
    const bool first = placed == mDeadlines.begin();
    if (!clock.passesByItself()) return;
    // A new thread reads the map before it first waits, so it needs no notification.
    if (!mThread.joinable()) {
        mThread = std::thread([this] { watch(); });
        return;
    }
    lock.unlock();
    // The thread only needs to wake for a deadline earlier than the one it waits for.
    if (first) mChanged.notify_one();
}

void HTTPRequestWatchdog::disarm(Deadline& deadline)
{
    std::lock_guard lock(mMutex);
    if (!deadline.mKey) return;
    // The thread is not woken: at worst it wakes at the removed date, finds nothing due and sleeps
    // again.
    mDeadlines.erase(*deadline.mKey);
    deadline.mKey.reset();
}

std::size_t HTTPRequestWatchdog::armedCount() const
{
    std::lock_guard lock(mMutex);
    return mDeadlines.size();
}

std::size_t HTTPRequestWatchdog::cutOverdue()
{
    std::unique_lock lock(mMutex);
    return cutOverdueLocked(lock);
}

std::size_t HTTPRequestWatchdog::cutOverdueLocked(std::unique_lock<std::mutex>& lock)
{
    struct Line {
        std::string listener;
        double seconds;
        std::uint64_t countedBefore;
    };
    // Lines are gathered here with their own copy of the name, because a Deadline may be destroyed
    // once the mutex is released.
    std::vector<Line> lines;
    std::size_t cut = 0;
    const double now = Clock::current().monotonicNow();
    while (!mDeadlines.empty() && mDeadlines.begin()->first.first <= now) {
        Deadline& deadline = *mDeadlines.begin()->second;
        mDeadlines.erase(mDeadlines.begin());
        deadline.mKey.reset();
        deadline.mCut = true;
        // Under the mutex: its owner closes the descriptor only after disarming, which waits for it.
        ::shutdown(deadline.mDescriptor, SHUT_RDWR);
        ++cut;
        if (const auto counted = mCutLines.admit(std::hash<std::string_view>{}(deadline.mListener), now))
            lines.push_back({std::string(deadline.mListener), deadline.mSeconds, *counted});
    }
    // Logging happens without the mutex, so workers can arm and disarm meanwhile; the caller gets
    // the lock back but must read the shared state afresh.
    lock.unlock();
    for (const Line& line : lines) {
        if (line.countedBefore > 0)
            Log::general().error("Cut %llu more connections to %{public}s whose requests did not arrive whole in time in the last minute",
                                 static_cast<unsigned long long>(line.countedBefore), line.listener);
        Log::general().error("Cutting a connection to %{public}s: its request did not arrive whole within %g s", line.listener, line.seconds);
    }
    lock.lock();
    return cut;
}

std::chrono::nanoseconds HTTPRequestWatchdog::sleepBefore(double deadline, double now)
{
    constexpr double kLongestSleep = 3600;
    const double seconds = deadline - now;
    if (!(seconds > 0)) return std::chrono::nanoseconds::zero();
    // Rounded up so that the thread does not wake just short of the date. A deadline 5000 s away
    // gives 3600 s, and watch() then works out the remaining 1400 s.
    return std::chrono::ceil<std::chrono::nanoseconds>(std::chrono::duration<double>(std::min(seconds, kLongestSleep)));
}

void HTTPRequestWatchdog::watch()
{
    std::unique_lock lock(mMutex);
    while (!mStopping) {
        cutOverdueLocked(lock);
        // The stop may have come while the lock was released for logging, when its notification
        // reached no waiter; sleeping now would hold up the destructor's join.
        if (mStopping) break;
        if (mDeadlines.empty()) {
            mChanged.wait(lock);
            continue;
        }
        const std::chrono::nanoseconds wait = sleepBefore(mDeadlines.begin()->first.first, Clock::current().monotonicNow());
        if (wait > wait.zero()) mChanged.wait_for(lock, wait);
    }
}
