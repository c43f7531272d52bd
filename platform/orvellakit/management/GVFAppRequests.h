#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Codable.h"

// The requests that bring an application to the front. Each ends with no result.

// Opens one application, optionally continuing a user activity in it: the activity goes along
// only when both its type and its data are given.
class GVFOpenAppRequest final : public Codable<GVFOpenAppRequest> {
public:
    static constexpr std::string_view kClassName = "GVFOpenAppRequest";

    // Required.
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> activityType;
    std::optional<Value::Data> activityData;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("bundleIdentifier", &GVFOpenAppRequest::bundleIdentifier),
                                              field("activityType", &GVFOpenAppRequest::activityType),
                                              field("activityData", &GVFOpenAppRequest::activityData)};
        return fields;
    }
};
