#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Codable.h"
#include "platform/orvellakit/management/GVFControlSessionIdentifier.h"

// A teacher in touch with the tablet right now, as the daemon reports it to clients: the teacher's
// class session, who the teacher is, the class's name and the teacher's picture.
class OVKInstructor final : public Codable<OVKInstructor> {
public:
    static constexpr std::string_view kClassName = "OVKInstructor";

    std::shared_ptr<const GVFControlSessionIdentifier> sessionIdentifier;
    std::optional<std::string> userIdentifier;
    std::optional<std::string> displayName;
    std::optional<std::string> courseName;
    // None when no picture could be had.
    std::optional<Value::Data> imageData;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("sessionIdentifier", &OVKInstructor::sessionIdentifier),
                                              field("userIdentifier", &OVKInstructor::userIdentifier),
                                              field("displayName", &OVKInstructor::displayName),
                                              field("courseName", &OVKInstructor::courseName),
                                              field("imageData", &OVKInstructor::imageData)};
        return fields;
    }
};
