#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Codable.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKCourse.h"

// The requests that read the student's classes and per-feature permissions, or change them, and
// their results. A course is named by its GVFControlGroupIdentifier.

// The permission of every product feature for one class (none: the device-wide ones, or those of
// a class the student belongs to).
class OVKFetchCoursePermissionsRequest final : public Codable<OVKFetchCoursePermissionsRequest> {
public:
    static constexpr std::string_view kClassName = "OVKFetchCoursePermissionsRequest";

    std::shared_ptr<const GVFControlGroupIdentifier> courseIdentifier;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("courseIdentifier", &OVKFetchCoursePermissionsRequest::courseIdentifier)};
        return fields;
    }
};

class OVKFeaturePermissionResultObject final : public Codable<OVKFeaturePermissionResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFeaturePermissionResultObject";

    // Bits: 1 allowed, 2 ask first.
    std::uint64_t permission = 0;
    // The student may change it.
    bool modifiable = false;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("permission", &OVKFeaturePermissionResultObject::permission),
                                              field("modifiable", &OVKFeaturePermissionResultObject::modifiable)};
        return fields;
    }
};

class OVKFetchCoursePermissionsResultObject final : public Codable<OVKFetchCoursePermissionsResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFetchCoursePermissionsResultObject";

    // By the feature's setting name.
    std::map<std::string, std::shared_ptr<OVKFeaturePermissionResultObject>, std::less<>> permissionsByFeature;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("permissionsByFeature", &OVKFetchCoursePermissionsResultObject::permissionsByFeature)};
        return fields;
    }
};

// Stores the student's choice for one feature (a setting name) in one class, or device-wide.
class OVKSetCoursePermissionRequest final : public Codable<OVKSetCoursePermissionRequest> {
public:
    static constexpr std::string_view kClassName = "OVKSetCoursePermissionRequest";

    std::optional<std::string> feature;
    std::optional<std::uint64_t> permission;
    std::shared_ptr<const GVFControlGroupIdentifier> courseIdentifier;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("feature", &OVKSetCoursePermissionRequest::feature),
                                              field("permission", &OVKSetCoursePermissionRequest::permission),
                                              field("courseIdentifier", &OVKSetCoursePermissionRequest::courseIdentifier)};
        return fields;
    }
};

// The classes the student is in (visible ones).
class OVKFetchCoursesRequest final : public Codable<OVKFetchCoursesRequest> {
public:
    static constexpr std::string_view kClassName = "OVKFetchCoursesRequest";
};

class OVKFetchCoursesResultObject final : public Codable<OVKFetchCoursesResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFetchCoursesResultObject";

    std::vector<std::shared_ptr<OVKCourse>> courses;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("courses", &OVKFetchCoursesResultObject::courses)};
        return fields;
    }
};

// The classes with a teacher connected now, and those teachers.
class OVKFetchActiveStudentCourseIdentifiersRequest final : public Codable<OVKFetchActiveStudentCourseIdentifiersRequest> {
public:
    static constexpr std::string_view kClassName = "OVKFetchActiveStudentCourseIdentifiersRequest";
};

class OVKFetchActiveStudentCourseIdentifiersResultObject final : public Codable<OVKFetchActiveStudentCourseIdentifiersResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFetchActiveStudentCourseIdentifiersResultObject";

    std::vector<std::shared_ptr<const GVFControlGroupIdentifier>> activeCourseIdentifiers;
    std::vector<std::string> activeInstructorIdentifiers;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{
            field("activeCourseIdentifiers", &OVKFetchActiveStudentCourseIdentifiersResultObject::activeCourseIdentifiers),
            field("activeInstructorIdentifiers", &OVKFetchActiveStudentCourseIdentifiersResultObject::activeInstructorIdentifiers)};
        return fields;
    }
};

// Open until cancelled: each change of the active classes is sent to the client as
// OVKActiveStudentCoursesDidChangeNotificationName with the daemon's user info.
class OVKActiveStudentCoursesSubscriptionRequest final : public Codable<OVKActiveStudentCoursesSubscriptionRequest> {
public:
    static constexpr std::string_view kClassName = "OVKActiveStudentCoursesSubscriptionRequest";
};

// Renames an ad-hoc class, sets or clears its description (the null value clears it), or replaces
// its teachers' certificates (DER data each).
class OVKSetCoursePropertiesRequest final : public Codable<OVKSetCoursePropertiesRequest> {
public:
    static constexpr std::string_view kClassName = "OVKSetCoursePropertiesRequest";

    std::shared_ptr<const GVFControlGroupIdentifier> courseIdentifier;
    std::optional<std::string> courseName;
    std::optional<Value> courseDescription;
    std::optional<std::vector<Value::Data>> anchorCertificates;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("courseIdentifier", &OVKSetCoursePropertiesRequest::courseIdentifier),
                                              field("courseName", &OVKSetCoursePropertiesRequest::courseName),
                                              field("courseDescription", &OVKSetCoursePropertiesRequest::courseDescription),
                                              field("anchorCertificates", &OVKSetCoursePropertiesRequest::anchorCertificates)};
        return fields;
    }
};
