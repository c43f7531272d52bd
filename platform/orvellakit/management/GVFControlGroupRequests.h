#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Codable.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"

// The requests about the student's classes and membership of them.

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

// The classes (control groups) the device is enrolled in, the built-in local ones included.
class GVFFetchControlGroupIdentifiersRequest final : public Codable<GVFFetchControlGroupIdentifiersRequest> {
public:
    static constexpr std::string_view kClassName = "GVFFetchControlGroupIdentifiersRequest";
};

class GVFFetchControlGroupIdentifiersResultObject final : public Codable<GVFFetchControlGroupIdentifiersResultObject> {
public:
    static constexpr std::string_view kClassName = "GVFFetchControlGroupIdentifiersResultObject";

    GVFFetchControlGroupIdentifiersResultObject() = default;
    explicit GVFFetchControlGroupIdentifiersResultObject(std::vector<std::shared_ptr<const GVFControlGroupIdentifier>> identifiers)
        : groupIdentifiers(std::move(identifiers))
    {
    }

    std::vector<std::shared_ptr<const GVFControlGroupIdentifier>> groupIdentifiers;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("groupIdentifiers", &GVFFetchControlGroupIdentifiersResultObject::groupIdentifiers)};
        return fields;
    }
};
