#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/foundation/Codable.h"
#include "platform/foundation/Value.h"

// The requests that read the daemon's configuration or set its ad-hoc configuration, and their
// results. The configuration dictionaries are in the forms of OVKConstants.h (ad hoc) and
// PWConstants.h (the managed education payload).

class OVKFetchConfigurationTypeRequest final : public Codable<OVKFetchConfigurationTypeRequest> {
public:
    static constexpr std::string_view kClassName = "OVKFetchConfigurationTypeRequest";
};

class OVKFetchConfigurationTypeResultObject final : public Codable<OVKFetchConfigurationTypeResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFetchConfigurationTypeResultObject";

    // OVKConfigurationType bits: 0 none, 1 managed, 2 ad hoc.
    std::uint64_t configurationType = 0;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("configurationType", &OVKFetchConfigurationTypeResultObject::configurationType)};
        return fields;
    }
};

class OVKFetchAdHocConfigurationRequest final : public Codable<OVKFetchAdHocConfigurationRequest> {
public:
    static constexpr std::string_view kClassName = "OVKFetchAdHocConfigurationRequest";
};

class OVKFetchAdHocConfigurationResultObject final : public Codable<OVKFetchAdHocConfigurationResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFetchAdHocConfigurationResultObject";

    std::optional<Value::Dictionary> configuration;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("configuration", &OVKFetchAdHocConfigurationResultObject::configuration)};
        return fields;
    }
};

// Replaces the stored ad-hoc configuration, or with `merge` sets the given keys into it (the
// default student information entry by entry). Ends with no result.
class OVKSetAdHocConfigurationRequest final : public Codable<OVKSetAdHocConfigurationRequest> {
public:
    static constexpr std::string_view kClassName = "OVKSetAdHocConfigurationRequest";

    std::optional<Value::Dictionary> configuration;
    bool merge = false;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("configuration", &OVKSetAdHocConfigurationRequest::configuration),
                                              field("merge", &OVKSetAdHocConfigurationRequest::merge)};
        return fields;
    }
};

// The managed configuration with the shared device's added users.
class OVKFetchOrvellaConfigurationRequest final : public Codable<OVKFetchOrvellaConfigurationRequest> {
public:
    static constexpr std::string_view kClassName = "OVKFetchOrvellaConfigurationRequest";
};

class OVKFetchOrvellaConfigurationResultObject final : public Codable<OVKFetchOrvellaConfigurationResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFetchOrvellaConfigurationResultObject";

    std::optional<Value::Dictionary> configuration;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("configuration", &OVKFetchOrvellaConfigurationResultObject::configuration)};
        return fields;
    }
};

// The certificate (DER) of the ad-hoc identity that is staged to replace the current one.
class OVKFetchStagedAdHocIdentityCertificateRequest final : public Codable<OVKFetchStagedAdHocIdentityCertificateRequest> {
public:
    static constexpr std::string_view kClassName = "OVKFetchStagedAdHocIdentityCertificateRequest";
};

class OVKFetchStagedAdHocIdentityCertificateResultObject final : public Codable<OVKFetchStagedAdHocIdentityCertificateResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFetchStagedAdHocIdentityCertificateResultObject";

    std::optional<Value::Data> stagedAdHocIdentityCertificate;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{
            field("stagedAdHocIdentityCertificate", &OVKFetchStagedAdHocIdentityCertificateResultObject::stagedAdHocIdentityCertificate)};
        return fields;
    }
};
