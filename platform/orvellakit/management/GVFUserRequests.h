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
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"

// The requests about who uses a shared device.

// Logs a user in to the shared device for a class, or, without a user, sends the device back to
// its login screen. No field is required; a user the profile does not list needs a display name
// and an account identifier. Ends with no result.
class GVFAssignUserRequest final : public Codable<GVFAssignUserRequest> {
public:
    static constexpr std::string_view kClassName = "GVFAssignUserRequest";

    std::optional<std::string> userIdentifier;
    // The class's beacon number in the managed configuration.
    std::optional<std::int64_t> groupID;
    // Handed to the login controller only. A secret: never described.
    std::optional<std::string> password;
    std::optional<std::string> displayName;
    std::optional<std::string> quillonID;
    std::optional<std::string> givenName;
    std::optional<std::string> familyName;
    std::optional<std::string> imageURL;
    std::optional<std::string> fullScreenImageURL;
    std::optional<Value> passcodeType;
    std::vector<std::shared_ptr<const GVFControlGroupIdentifier>> enrolledGroupIdentifiers;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{
            field("userIdentifier", &GVFAssignUserRequest::userIdentifier),
            field("groupID", &GVFAssignUserRequest::groupID),
            secretField("password", &GVFAssignUserRequest::password),
            field("displayName", &GVFAssignUserRequest::displayName),
            field("quillonID", &GVFAssignUserRequest::quillonID),
            field("givenName", &GVFAssignUserRequest::givenName),
            field("familyName", &GVFAssignUserRequest::familyName),
            field("imageURL", &GVFAssignUserRequest::imageURL),
            field("fullScreenImageURL", &GVFAssignUserRequest::fullScreenImageURL),
            field("passcodeType", &GVFAssignUserRequest::passcodeType),
            field("enrolledGroupIdentifiers", &GVFAssignUserRequest::enrolledGroupIdentifiers)};
        return fields;
    }
};

// Switches the shared device to its login screen. No fields; ends with no result once the switch
// has started.
class GVFLogoutUserRequest final : public Codable<GVFLogoutUserRequest> {
public:
    static constexpr std::string_view kClassName = "GVFLogoutUserRequest";
};

// When each of the named accounts last logged in on this device.
class GVFFetchLastLoginDateRequest final : public Codable<GVFFetchLastLoginDateRequest> {
public:
    static constexpr std::string_view kClassName = "GVFFetchLastLoginDateRequest";

    // Required.
    std::optional<std::vector<std::string>> quillonIDs;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("quillonIDs", &GVFFetchLastLoginDateRequest::quillonIDs)};
        return fields;
    }
};

class GVFFetchLastLoginDateResultObject final : public Codable<GVFFetchLastLoginDateResultObject> {
public:
    static constexpr std::string_view kClassName = "GVFFetchLastLoginDateResultObject";

    GVFFetchLastLoginDateResultObject() = default;
    explicit GVFFetchLastLoginDateResultObject(std::map<std::string, Value::Date> dates) : datesByQuillonID(std::move(dates)) {}

    // Account name -> last login; accounts not on the device or never logged in are left out.
    std::map<std::string, Value::Date> datesByQuillonID;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("datesByQuillonID", &GVFFetchLastLoginDateResultObject::datesByQuillonID)};
        return fields;
    }
};
