#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Codable.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"

// The requests that read and change the names and pictures of a class's members: the student (the
// class's group user) or one of its teachers, named by the class and the user identifier.

// Changes any of a user's names, picture and user source in one class. A field that is absent
// leaves the value as it is; the null value clears it. The names are strings, the picture is data,
// the user source any value. Ends with no result.
class OVKSetUserPropertiesRequest final : public Codable<OVKSetUserPropertiesRequest> {
public:
    static constexpr std::string_view kClassName = "OVKSetUserPropertiesRequest";

    std::shared_ptr<const GVFControlGroupIdentifier> courseIdentifier;
    std::optional<std::string> userIdentifier;
    std::optional<Value> imageData;
    std::optional<Value> displayName;
    std::optional<Value> givenName;
    std::optional<Value> familyName;
    std::optional<Value> phoneticGivenName;
    std::optional<Value> phoneticFamilyName;
    std::optional<Value> userSource;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("courseIdentifier", &OVKSetUserPropertiesRequest::courseIdentifier),
                                              field("userIdentifier", &OVKSetUserPropertiesRequest::userIdentifier),
                                              field("imageData", &OVKSetUserPropertiesRequest::imageData),
                                              field("displayName", &OVKSetUserPropertiesRequest::displayName),
                                              field("givenName", &OVKSetUserPropertiesRequest::givenName),
                                              field("familyName", &OVKSetUserPropertiesRequest::familyName),
                                              field("phoneticGivenName", &OVKSetUserPropertiesRequest::phoneticGivenName),
                                              field("phoneticFamilyName", &OVKSetUserPropertiesRequest::phoneticFamilyName),
                                              field("userSource", &OVKSetUserPropertiesRequest::userSource)};
        return fields;
    }
};

// Stores a new picture for a user, or clears it without data.
class OVKSetUserImageRequest final : public Codable<OVKSetUserImageRequest> {
public:
    static constexpr std::string_view kClassName = "OVKSetUserImageRequest";

    std::shared_ptr<const GVFControlGroupIdentifier> courseIdentifier;
    std::optional<std::string> userIdentifier;
    std::optional<Value::Data> userImageData;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("courseIdentifier", &OVKSetUserImageRequest::courseIdentifier),
                                              field("userIdentifier", &OVKSetUserImageRequest::userIdentifier),
                                              field("userImageData", &OVKSetUserImageRequest::userImageData)};
        return fields;
    }
};

class OVKSetUserImageResultObject final : public Codable<OVKSetUserImageResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKSetUserImageResultObject";

    // The key of the user's new picture; none when it was cleared.
    std::optional<std::string> imageIdentifier;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("imageIdentifier", &OVKSetUserImageResultObject::imageIdentifier)};
        return fields;
    }
};

// A user's picture.
class OVKFetchUserImageRequest final : public Codable<OVKFetchUserImageRequest> {
public:
    static constexpr std::string_view kClassName = "OVKFetchUserImageRequest";

    std::shared_ptr<const GVFControlGroupIdentifier> courseIdentifier;
    std::optional<std::string> userIdentifier;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("courseIdentifier", &OVKFetchUserImageRequest::courseIdentifier),
                                              field("userIdentifier", &OVKFetchUserImageRequest::userIdentifier)};
        return fields;
    }
};

class OVKFetchUserImageResultObject final : public Codable<OVKFetchUserImageResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFetchUserImageResultObject";

    // None when the user has no picture.
    std::optional<Value::Data> userImageData;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("userImageData", &OVKFetchUserImageResultObject::userImageData)};
        return fields;
    }
};
