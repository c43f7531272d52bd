#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Codable.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"

// Sharing links and files with a teacher: the targets a client may share with, the share request
// and the request that keeps a client told of the targets.

// Someone links and files can be shared with; for now always a teacher in touch with the tablet.
class OVKShareTarget final : public Codable<OVKShareTarget> {
public:
    static constexpr std::string_view kClassName = "OVKShareTarget";

    std::shared_ptr<const GVFControlGroupIdentifier> courseIdentifier;
    std::string type;
    // The target's own identifier: for a teacher, the string form of the teacher's session.
    std::string identifier;
    std::optional<std::string> displayName;
    std::optional<std::string> secondaryName;
    std::optional<Value::Data> iconImageData;
    bool group = false;
    bool course = false;
    bool instructor = false;
    bool supportsFileURLs = false;

    // Every field that is present, by its name, in property-list kinds (the class as its string form).
    Value::Dictionary dictionaryRepresentation() const;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("courseIdentifier", &OVKShareTarget::courseIdentifier),
                                              field("type", &OVKShareTarget::type),
                                              field("identifier", &OVKShareTarget::identifier),
                                              field("displayName", &OVKShareTarget::displayName),
                                              field("secondaryName", &OVKShareTarget::secondaryName),
                                              field("iconImageData", &OVKShareTarget::iconImageData),
                                              field("group", &OVKShareTarget::group),
                                              field("course", &OVKShareTarget::course),
                                              field("instructor", &OVKShareTarget::instructor),
                                              field("supportsFileURLs", &OVKShareTarget::supportsFileURLs)};
        return fields;
    }
};

// Links and files for one target. The sandbox extensions reach the sender's files; as
// capabilities they are secret: never described or logged.
class OVKShareRequest final : public Codable<OVKShareRequest> {
public:
    static constexpr std::string_view kClassName = "OVKShareRequest";

    std::shared_ptr<const GVFControlGroupIdentifier> courseIdentifier;
    std::optional<std::string> targetType;
    std::optional<std::string> targetIdentifier;
    std::vector<URL> urls;
    std::optional<std::string> shareDescription;
    std::optional<Value::Data> previewImageData;
    std::optional<std::string> sourceBundleIdentifier;
    // Any key -> one token; the keys are not used.
    std::optional<std::map<std::string, Value::Data>> sandboxExtensions;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("courseIdentifier", &OVKShareRequest::courseIdentifier),
                                              field("targetType", &OVKShareRequest::targetType),
                                              field("targetIdentifier", &OVKShareRequest::targetIdentifier),
                                              field("urls", &OVKShareRequest::urls),
                                              field("shareDescription", &OVKShareRequest::shareDescription),
                                              field("previewImageData", &OVKShareRequest::previewImageData),
                                              field("sourceBundleIdentifier", &OVKShareRequest::sourceBundleIdentifier),
                                              secretField("sandboxExtensions", &OVKShareRequest::sandboxExtensions)};
        return fields;
    }
};

// Stays open and tells its client the share targets now and after every change of the active classes.
class OVKBrowseForShareTargetsRequest final : public Codable<OVKBrowseForShareTargetsRequest> {
public:
    static constexpr std::string_view kClassName = "OVKBrowseForShareTargetsRequest";
};
