#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"

// One course of the course catalogue's library.
struct CourseLibraryCourse {
    URL courseURL;
    std::string shortName;
    friend bool operator==(const CourseLibraryCourse&, const CourseLibraryCourse&) = default;
};

// The courses the student follows in the course catalogue. Safe from any thread.
class CourseLibrary : public Object {
public:
    // The simulated tablet's; nullptr without a tablet.
    static std::shared_ptr<CourseLibrary> sharedLibrary();

    // In the library's order.
    virtual std::vector<CourseLibraryCourse> courses() const = 0;

    std::string_view className() const override { return "CourseLibrary"; }
};
