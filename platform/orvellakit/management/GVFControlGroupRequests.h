#pragma once

#include <memory>
#include <string_view>

#include "platform/foundation/Codable.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"

// The requests about the student's membership of a class.

// Leaves a class: the first leave keeps the record as left (tombstoned) and tells the class's
// teachers, a second one removes it. A managed class cannot be left. Ends with no result. Local
// clients only.
class GVFLeaveControlGroupRequest final : public Codable<GVFLeaveControlGroupRequest> {
public:
    static constexpr std::string_view kClassName = "GVFLeaveControlGroupRequest";

    std::shared_ptr<const GVFControlGroupIdentifier> groupIdentifier;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("groupIdentifier", &GVFLeaveControlGroupRequest::groupIdentifier)};
        return fields;
    }
};
