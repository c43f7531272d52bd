/*
 * Gets the process's course library by passing SimulatedTablet its `courseLibrary` member.
 */
#include "platform/services/CourseLibrary.h"

#include "platform/services/simulated/SimulatedTablet.h"

std::shared_ptr<CourseLibrary> CourseLibrary::sharedLibrary()
{
    return SimulatedTablet::sharedService(&SimulatedTablet::courseLibrary);
}
