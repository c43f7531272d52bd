#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Codable.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/services/Certificate.h"

// A class invitation a teacher advertises nearby, as the teacher sends it and the daemon reports it
// to the pane.
class OVKCourseInvitation final : public Codable<OVKCourseInvitation> {
public:
    static constexpr std::string_view kClassName = "OVKCourseInvitation";

    std::shared_ptr<const GVFControlGroupIdentifier> courseIdentifier;
    std::string courseName;
    std::string instructorName;
    std::optional<std::string> courseDescription;
    // The teacher's picture, as the teacher's device sent it.
    std::optional<Value::Data> instructorImageData;
    // The teacher's anchor certificates: the class's teachers are trusted through them once the
    // student has joined.
    std::vector<std::shared_ptr<const Certificate>> anchorCertificates;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("courseIdentifier", &OVKCourseInvitation::courseIdentifier),
                                              field("courseName", &OVKCourseInvitation::courseName),
                                              field("instructorName", &OVKCourseInvitation::instructorName),
                                              field("courseDescription", &OVKCourseInvitation::courseDescription),
                                              field("instructorImageData", &OVKCourseInvitation::instructorImageData),
                                              field("anchorCertificates", &OVKCourseInvitation::anchorCertificates)};
        return fields;
    }
};
