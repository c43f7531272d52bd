#pragma once

#include <string_view>

#include "platform/foundation/Codable.h"

// The requests of the teacher's device lock.

// Lifts the teacher's lock of the device. No fields; the operation ends with no result.
class GVFManagementUnlockRequest final : public Codable<GVFManagementUnlockRequest> {
public:
    static constexpr std::string_view kClassName = "GVFManagementUnlockRequest";
};
