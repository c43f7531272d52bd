#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/Codable.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

// Fetching a server resource through the daemon's resource cache, and its result.

class OVKFetchResourceRequest final : public Codable<OVKFetchResourceRequest> {
public:
    static constexpr std::string_view kClassName = "OVKFetchResourceRequest";

    // Not required by validation; the cache answers a missing one.
    std::optional<URL> resourceURL;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("resourceURL", &OVKFetchResourceRequest::resourceURL)};
        return fields;
    }
};

class OVKFetchResourceResultObject final : public Codable<OVKFetchResourceResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFetchResourceResultObject";

    // The resource's bytes.
    Value::Data resourceData;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("resourceData", &OVKFetchResourceResultObject::resourceData)};
        return fields;
    }
};
