#include "platform/foundation/Clock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/foundation/Value.h"

namespace {

// steady_clock for timers, so that setting the wall clock neither fires nor delays them.
class SystemClock final : public Clock {
public:
    double monotonicNow() const override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    double wallNow() const override
    {
        double unix = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        return unix - Value::kReferenceDateUnixTime;
    }
};

// Never destroyed, and made before any code runs: threads that outlive the static destructors at
// exit (the HTTP request watchdog, the pool's) may still read the time.
union NeverDestroyedSystemClock {
    SystemClock clock;
    constexpr NeverDestroyedSystemClock() : clock() {}
    ~NeverDestroyedSystemClock() {}
};
constinit NeverDestroyedSystemClock gSystemClock;
std::atomic<Clock*> gCurrent{&gSystemClock.clock};

std::mutex& installedMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Every clock ever installed, so that Clock::current()'s reference outlives a re-install.
std::vector<std::shared_ptr<Clock>>& installedClocks()
{
    static auto* clocks = new std::vector<std::shared_ptr<Clock>>;
    return *clocks;
}

}  // namespace

Clock& Clock::current()
{
    return *gCurrent.load(std::memory_order_acquire);
}

void Clock::install(std::shared_ptr<Clock> clock)
{
    std::lock_guard lock(installedMutex());
    Clock* raw = clock ? clock.get() : &gSystemClock.clock;
    if (clock) installedClocks().push_back(std::move(clock));
    gCurrent.store(raw, std::memory_order_release);
}
