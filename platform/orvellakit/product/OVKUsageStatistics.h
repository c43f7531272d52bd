#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// The product's usage counters. The daemon only counts; nothing it does depends on the figures.
// Kept in memory for the life of the process; a test reads them back through counts().
class OVKUsageStatistics {
public:
    // Configuration figures, recomputed as a whole.
    static void resetConfigurationCounts();
    static void logCourseCount(std::uint64_t count);
    static void logWillAutomaticallyJoinCourses(bool automatically);

    // Events, each counted once per call.
    static void logDidAcceptJoinCourse();
    static void logDidDenyJoinCourse();
    static void logDidDenyAction();
    static void logDidAllowAction();
    static void logDidTombstoneCourse();
    static void logDidDeleteCourse();
    static void logDidEnterInvalidEnrollmentPin();
    static void logDidFailEnrollment();
    static void logDidSuccessfullyEnroll();
    static void logDidModifyPermission();
    static void logDidShareLink();
    static void logDidShareDocument();

    // Every counter by the name of the call that sets it; the configuration figures under
    // "courseCount" and "willAutomaticallyJoinCourses".
    static std::map<std::string, std::int64_t, std::less<>> counts();
};
