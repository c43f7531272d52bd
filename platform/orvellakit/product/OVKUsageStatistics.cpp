/*
 * Keeps named totals in one process-wide map behind one mutex. Configuration figures overwrite
 * their entry, events add one to theirs, and readers get a copy of the whole map. Each operation
 * takes the lock for itself, so a reader may see the map between a reset and the figures logged
 * after it.
 */
#include "platform/orvellakit/product/OVKUsageStatistics.h"

#include <mutex>

namespace {

// Counted from the main thread, the manager's update queue and the background queue alike.
struct Counters {
    std::mutex mutex;
    std::map<std::string, std::int64_t, std::less<>> values;
};

Counters& counters()
{
    // The language makes this initialisation thread-safe, so the first callers may race here
    // before they have a mutex to lock.
    static Counters* shared = new Counters;  // never destroyed: counting may happen during exit
    return *shared;
}

void set(std::string_view name, std::int64_t value)
{
    Counters& c = counters();
    std::lock_guard lock(c.mutex);
    c.values.insert_or_assign(std::string(name), value);
}

void increment(std::string_view name)
{
    Counters& c = counters();
    std::lock_guard lock(c.mutex);
    auto it = c.values.find(name);
    // A first event inserts 0, which the increment below makes 1. The map's transparent comparison
    // lets later events find their entry without building a string.
    if (it == c.values.end()) it = c.values.emplace(std::string(name), 0).first;
    ++it->second;
}

}  // namespace

void OVKUsageStatistics::resetConfigurationCounts()
{
    Counters& c = counters();
    std::lock_guard lock(c.mutex);
    // Erased, not zeroed: until they are logged again the figures are missing from counts(), while
    // the event totals stay.
    c.values.erase("courseCount");
    c.values.erase("willAutomaticallyJoinCourses");
}

void OVKUsageStatistics::logCourseCount(std::uint64_t count) { set("courseCount", static_cast<std::int64_t>(count)); }
// Stored as 1 or 0.
void OVKUsageStatistics::logWillAutomaticallyJoinCourses(bool automatically) { set("willAutomaticallyJoinCourses", automatically); }
void OVKUsageStatistics::logDidAcceptJoinCourse() { increment("logDidAcceptJoinCourse"); }
void OVKUsageStatistics::logDidDenyJoinCourse() { increment("logDidDenyJoinCourse"); }
void OVKUsageStatistics::logDidDenyAction() { increment("logDidDenyAction"); }
void OVKUsageStatistics::logDidAllowAction() { increment("logDidAllowAction"); }
void OVKUsageStatistics::logDidTombstoneCourse() { increment("logDidTombstoneCourse"); }
void OVKUsageStatistics::logDidDeleteCourse() { increment("logDidDeleteCourse"); }
void OVKUsageStatistics::logDidEnterInvalidEnrollmentPin() { increment("logDidEnterInvalidEnrollmentPin"); }
void OVKUsageStatistics::logDidFailEnrollment() { increment("logDidFailEnrollment"); }
void OVKUsageStatistics::logDidSuccessfullyEnroll() { increment("logDidSuccessfullyEnroll"); }
void OVKUsageStatistics::logDidModifyPermission() { increment("logDidModifyPermission"); }
void OVKUsageStatistics::logDidShareLink() { increment("logDidShareLink"); }
void OVKUsageStatistics::logDidShareDocument() { increment("logDidShareDocument"); }

std::map<std::string, std::int64_t, std::less<>> OVKUsageStatistics::counts()
{
    Counters& c = counters();
    std::lock_guard lock(c.mutex);
    // The copy is made before the guard unlocks, so the caller can read it without the mutex.
    return c.values;
}
