#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Codable.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKUser.h"

// A class the student belongs to, as reported to clients: its identifier, whether an
// organization manages it, its name and description, the student as the class knows them and its
// teachers by identifier.
class OVKCourse final : public Codable<OVKCourse> {
public:
    static constexpr std::string_view kClassName = "OVKCourse";

    OVKCourse() = default;
    OVKCourse(std::shared_ptr<const GVFControlGroupIdentifier> identifier, bool managed)
        : courseIdentifier(std::move(identifier)), managed(managed)
    {
    }

    std::shared_ptr<const GVFControlGroupIdentifier> courseIdentifier;
    bool managed = false;
    std::optional<std::string> courseName;
    std::optional<std::string> courseDescription;
    std::shared_ptr<OVKUser> courseUser;
    std::map<std::string, std::shared_ptr<OVKUser>, std::less<>> instructorsByIdentifier;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("courseIdentifier", &OVKCourse::courseIdentifier),
                                              field("managed", &OVKCourse::managed),
                                              field("courseName", &OVKCourse::courseName),
                                              field("courseDescription", &OVKCourse::courseDescription),
                                              field("courseUser", &OVKCourse::courseUser),
                                              field("instructorsByIdentifier", &OVKCourse::instructorsByIdentifier)};
        return fields;
    }
};
