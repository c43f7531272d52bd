#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Codable.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// Reading device properties by key and subscribing to their changes. A key is a published
// property of the device (OVKDevice::allPropertyKeys()) or one of the user keys of the class the
// session belongs to (OVKDeviceUser…Key and the fingerprint keys of OVKConstants.h).

// A one-time read of the listed keys (required).
class GVFFetchDevicePropertiesRequest final : public Codable<GVFFetchDevicePropertiesRequest> {
public:
    static constexpr std::string_view kClassName = "GVFFetchDevicePropertiesRequest";

    std::optional<std::vector<std::string>> propertyKeys;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("propertyKeys", &GVFFetchDevicePropertiesRequest::propertyKeys)};
        return fields;
    }
};

// Every key the fetch asked for is in exactly one of the two maps: its value (the null value when
// it has none), or why it could not be read.
class GVFDevicePropertiesResultObject final : public Codable<GVFDevicePropertiesResultObject> {
public:
    static constexpr std::string_view kClassName = "GVFDevicePropertiesResultObject";

    Value::Dictionary valuesByPropertyKey;
    std::map<std::string, ErrorPtr, std::less<>> errorsByPropertyKey;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("valuesByPropertyKey", &GVFDevicePropertiesResultObject::valuesByPropertyKey),
                                              field("errorsByPropertyKey", &GVFDevicePropertiesResultObject::errorsByPropertyKey)};
        return fields;
    }
};

// Open until the client cancels it: while it is, the session is sent
// GVFDevicePropertiesDidChangeNotificationName for each change of a listed key.
class GVFDevicePropertyNotificationSubscriptionRequest final : public Codable<GVFDevicePropertyNotificationSubscriptionRequest> {
public:
    static constexpr std::string_view kClassName = "GVFDevicePropertyNotificationSubscriptionRequest";

    std::vector<std::string> propertyKeys;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{
            field("propertyKeys", &GVFDevicePropertyNotificationSubscriptionRequest::propertyKeys)};
        return fields;
    }
};
