#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Codable.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/management/GVFInstalledApplicationRequests.h"

// The applications of the device as the product shows them, with icons in two sizes.

class OVKApplication final : public Codable<OVKApplication> {
public:
    static constexpr std::string_view kClassName = "OVKApplication";

    OVKApplication() = default;
    explicit OVKApplication(const GVFInstalledApplication& installed)
        : bundleIdentifier(installed.bundleIdentifier), name(installed.name), iconData(installed.iconData)
    {
    }

    std::string bundleIdentifier;
    std::string name;
    // PNG, the home screen's size.
    std::optional<Value::Data> iconData;
    // PNG, the badge size.
    std::optional<Value::Data> badgeIconData;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("bundleIdentifier", &OVKApplication::bundleIdentifier),
                                              field("name", &OVKApplication::name), field("iconData", &OVKApplication::iconData),
                                              field("badgeIconData", &OVKApplication::badgeIconData)};
        return fields;
    }
};

class OVKFetchApplicationsRequest final : public Codable<OVKFetchApplicationsRequest> {
public:
    static constexpr std::string_view kClassName = "OVKFetchApplicationsRequest";

    // None: every application the device lists.
    std::optional<std::vector<std::string>> bundleIdentifiers;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("bundleIdentifiers", &OVKFetchApplicationsRequest::bundleIdentifiers)};
        return fields;
    }
};

class OVKFetchApplicationsResultObject final : public Codable<OVKFetchApplicationsResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFetchApplicationsResultObject";

    std::map<std::string, std::shared_ptr<const OVKApplication>> applicationsByIdentifier;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("applicationsByIdentifier", &OVKFetchApplicationsResultObject::applicationsByIdentifier)};
        return fields;
    }
};
