#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Codable.h"
#include "platform/foundation/URL.h"

// The requests that bring an application or a link to the front, and those that lock the device
// to one application. Each ends with no result.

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

// Opens a link in the application that handles it.
class GVFOpenURLRequest final : public Codable<GVFOpenURLRequest> {
public:
    static constexpr std::string_view kClassName = "GVFOpenURLRequest";

    // Required.
    std::optional<URL> url;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("url", &GVFOpenURLRequest::url)};
        return fields;
    }
};

// Locks the device to one application until a stop, or another request that takes the device
// over, ends it.
class GVFStartAppLockRequest final : public Codable<GVFStartAppLockRequest> {
public:
    static constexpr std::string_view kClassName = "GVFStartAppLockRequest";

    // Required.
    std::optional<std::string> bundleIdentifier;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("bundleIdentifier", &GVFStartAppLockRequest::bundleIdentifier)};
        return fields;
    }
};

// Ends the lock of the device to one application. No fields.
class GVFStopAppLockRequest final : public Codable<GVFStopAppLockRequest> {
public:
    static constexpr std::string_view kClassName = "GVFStopAppLockRequest";
};
