#pragma once

#include <mutex>
#include <vector>

#include "platform/services/CourseLibrary.h"

// The simulated tablet's course library, as its description or a test sets it.
class SimulatedCourseLibrary final : public CourseLibrary {
public:
    explicit SimulatedCourseLibrary(std::vector<CourseLibraryCourse> courses = {});

    std::vector<CourseLibraryCourse> courses() const override;
    void setCourses(std::vector<CourseLibraryCourse> courses);

    std::string_view className() const override { return "SimulatedCourseLibrary"; }

private:
    mutable std::mutex mMutex;
    std::vector<CourseLibraryCourse> mCourses;
};
