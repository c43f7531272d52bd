#pragma once

#include <memory>
#include <string_view>

#include "platform/foundation/Codable.h"
#include "platform/services/LMQListenerEndpoint.h"

// The listener endpoint of the teacher app's extension, through which a client of the student's
// device opens a connection to it.
class OVKFetchInstructorEndpointRequest final : public Codable<OVKFetchInstructorEndpointRequest> {
public:
    static constexpr std::string_view kClassName = "OVKFetchInstructorEndpointRequest";
};

class OVKFetchInstructorEndpointResultObject final : public Codable<OVKFetchInstructorEndpointResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFetchInstructorEndpointResultObject";

    std::shared_ptr<const LMQListenerEndpoint> endpoint;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("endpoint", &OVKFetchInstructorEndpointResultObject::endpoint)};
        return fields;
    }
};
