#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/foundation/Codable.h"
#include "platform/orvellakit/product/OVKInstructor.h"

// The teachers in touch with the tablet right now.
class OVKFetchActiveInstructorsRequest final : public Codable<OVKFetchActiveInstructorsRequest> {
public:
    static constexpr std::string_view kClassName = "OVKFetchActiveInstructorsRequest";
};

class OVKFetchActiveInstructorsResultObject final : public Codable<OVKFetchActiveInstructorsResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFetchActiveInstructorsResultObject";

    // One for each teacher's session the student is enrolled for, in the daemon's order.
    std::vector<std::shared_ptr<const OVKInstructor>> instructors;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("instructors", &OVKFetchActiveInstructorsResultObject::instructors)};
        return fields;
    }
};
