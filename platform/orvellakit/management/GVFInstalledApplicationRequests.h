#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Codable.h"
#include "platform/foundation/Value.h"

// The applications installed on the device, by identifier.

// One installed application, home-screen app or web tile.
class GVFInstalledApplication final : public Codable<GVFInstalledApplication> {
public:
    static constexpr std::string_view kClassName = "GVFInstalledApplication";

    GVFInstalledApplication() = default;
    GVFInstalledApplication(std::string bundleIdentifier, std::string name, std::optional<Value::Data> iconData)
        : bundleIdentifier(std::move(bundleIdentifier)), name(std::move(name)), iconData(std::move(iconData))
    {
    }

    std::string bundleIdentifier;
    std::string name;
    // PNG.
    std::optional<Value::Data> iconData;
    std::int64_t applicationType = 0;
    std::optional<std::int64_t> veskID;
    std::optional<std::string> externalVersionNumber;
    std::optional<std::string> betaExternalVersionIdentifier;
    bool isInstalled = true;
    bool isPlaceholder = false;
    bool isAppUpdate = false;
    bool isBetaApp = false;
    bool isRemoveable = false;
    bool fileSharingEnabled = false;
    std::optional<double> progress;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{
            field("bundleIdentifier", &GVFInstalledApplication::bundleIdentifier),
            field("name", &GVFInstalledApplication::name),
            field("iconData", &GVFInstalledApplication::iconData),
            field("applicationType", &GVFInstalledApplication::applicationType),
            field("veskID", &GVFInstalledApplication::veskID),
            field("externalVersionNumber", &GVFInstalledApplication::externalVersionNumber),
            field("betaExternalVersionIdentifier", &GVFInstalledApplication::betaExternalVersionIdentifier),
            field("isInstalled", &GVFInstalledApplication::isInstalled),
            field("isPlaceholder", &GVFInstalledApplication::isPlaceholder),
            field("isAppUpdate", &GVFInstalledApplication::isAppUpdate),
            field("isBetaApp", &GVFInstalledApplication::isBetaApp),
            field("isRemoveable", &GVFInstalledApplication::isRemoveable),
            field("fileSharingEnabled", &GVFInstalledApplication::fileSharingEnabled),
            field("progress", &GVFInstalledApplication::progress)};
        return fields;
    }
};

class GVFFetchInstalledApplicationsRequest final : public Codable<GVFFetchInstalledApplicationsRequest> {
public:
    static constexpr std::string_view kClassName = "GVFFetchInstalledApplicationsRequest";

    // None: every application the device lists.
    std::optional<std::vector<std::string>> bundleIdentifiers;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("bundleIdentifiers", &GVFFetchInstalledApplicationsRequest::bundleIdentifiers)};
        return fields;
    }
};

class GVFFetchInstalledApplicationsResultObject final : public Codable<GVFFetchInstalledApplicationsResultObject> {
public:
    static constexpr std::string_view kClassName = "GVFFetchInstalledApplicationsResultObject";

    using ApplicationsByIdentifier = std::map<std::string, std::shared_ptr<const GVFInstalledApplication>>;

    GVFFetchInstalledApplicationsResultObject() = default;
    explicit GVFFetchInstalledApplicationsResultObject(ApplicationsByIdentifier applications)
        : applicationsByIdentifier(std::move(applications))
    {
    }

    ApplicationsByIdentifier applicationsByIdentifier;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{
            field("applicationsByIdentifier", &GVFFetchInstalledApplicationsResultObject::applicationsByIdentifier)};
        return fields;
    }
};
