#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Codable.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKResource.h"

// Files a teacher sends: resources the tablet downloads, or file contents inside the request; both
// end in the dialog that offers received files to the student.

class OVKDownloadResourcesRequest final : public Codable<OVKDownloadResourcesRequest> {
public:
    static constexpr std::string_view kClassName = "OVKDownloadResourcesRequest";

    std::shared_ptr<const GVFControlGroupIdentifier> courseIdentifier;
    std::vector<std::shared_ptr<const OVKResource>> resources;
    bool openAfterDownloadCompletes = false;
    std::optional<Value::Data> previewImageData;
    std::optional<std::string> sourceBundleIdentifier;
    std::optional<std::string> resourcesDescription;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("courseIdentifier", &OVKDownloadResourcesRequest::courseIdentifier),
                                              field("resources", &OVKDownloadResourcesRequest::resources),
                                              field("openAfterDownloadCompletes", &OVKDownloadResourcesRequest::openAfterDownloadCompletes),
                                              field("previewImageData", &OVKDownloadResourcesRequest::previewImageData),
                                              field("sourceBundleIdentifier", &OVKDownloadResourcesRequest::sourceBundleIdentifier),
                                              field("resourcesDescription", &OVKDownloadResourcesRequest::resourcesDescription)};
        return fields;
    }
};

class OVKDownloadResourcesResultObject final : public Codable<OVKDownloadResourcesResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKDownloadResourcesResultObject";

    std::vector<URL> resourceFileURLs;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("resourceFileURLs", &OVKDownloadResourcesResultObject::resourceFileURLs)};
        return fields;
    }
};

// One file's contents and, optionally, its name.
class OVKFileItem final : public Codable<OVKFileItem> {
public:
    static constexpr std::string_view kClassName = "OVKFileItem";

    std::optional<Value::Data> fileData;
    std::optional<std::string> fileName;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("fileData", &OVKFileItem::fileData), field("fileName", &OVKFileItem::fileName)};
        return fields;
    }
};

class OVKOpenFilesRequest final : public Codable<OVKOpenFilesRequest> {
public:
    static constexpr std::string_view kClassName = "OVKOpenFilesRequest";

    std::vector<std::shared_ptr<const OVKFileItem>> fileItems;
    std::optional<std::string> senderName;
    std::optional<Value::Data> previewImageData;
    bool autoAccept = false;
    std::optional<std::string> sourceBundleIdentifier;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("fileItems", &OVKOpenFilesRequest::fileItems),
                                              field("senderName", &OVKOpenFilesRequest::senderName),
                                              field("previewImageData", &OVKOpenFilesRequest::previewImageData),
                                              field("autoAccept", &OVKOpenFilesRequest::autoAccept),
                                              field("sourceBundleIdentifier", &OVKOpenFilesRequest::sourceBundleIdentifier)};
        return fields;
    }
};
