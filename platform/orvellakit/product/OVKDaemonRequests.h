#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Codable.h"

// The requests that concern the daemon itself, and their results.

// Whether the daemon answers at all: it ends with no result.
class OVKEmptyRequest final : public Codable<OVKEmptyRequest> {
public:
    static constexpr std::string_view kClassName = "OVKEmptyRequest";
};

// The daemon's state dump, as text.
class OVKFetchStudentDaemonStateRequest final : public Codable<OVKFetchStudentDaemonStateRequest> {
public:
    static constexpr std::string_view kClassName = "OVKFetchStudentDaemonStateRequest";
};

class OVKFetchStudentDaemonStateResultObject final : public Codable<OVKFetchStudentDaemonStateResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFetchStudentDaemonStateResultObject";

    // One "key: value" line per entry of the daemon's state, sorted, joined by line feeds.
    std::string stateDescription;
    void setStateDescription(std::string description) { stateDescription = std::move(description); }

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("stateDescription", &OVKFetchStudentDaemonStateResultObject::stateDescription)};
        return fields;
    }
};
