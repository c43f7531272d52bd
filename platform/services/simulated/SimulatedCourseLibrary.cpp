#include "platform/services/simulated/SimulatedCourseLibrary.h"

#include <utility>

SimulatedCourseLibrary::SimulatedCourseLibrary(std::vector<CourseLibraryCourse> courses) : mCourses(std::move(courses)) {}

std::vector<CourseLibraryCourse> SimulatedCourseLibrary::courses() const
{
    std::lock_guard lock(mMutex);
    return mCourses;
}

void SimulatedCourseLibrary::setCourses(std::vector<CourseLibraryCourse> courses)
{
    std::lock_guard lock(mMutex);
    mCourses = std::move(courses);
}
