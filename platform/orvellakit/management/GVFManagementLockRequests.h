#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Codable.h"

// The requests of the teacher's device lock.

// Locks the device behind the product's lock screen. Both fields are optional; the operation ends
// with no result once the lock screen is up.
class GVFManagementLockRequest final : public Codable<GVFManagementLockRequest> {
public:
    static constexpr std::string_view kClassName = "GVFManagementLockRequest";

    // Four ASCII digits that lift the lock on the lock screen. A secret: never described.
    std::optional<std::string> passcode;
    // Who locked the device, shown on the lock screen.
    std::optional<std::string> lockedByLabel;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{secretField("passcode", &GVFManagementLockRequest::passcode),
                                              field("lockedByLabel", &GVFManagementLockRequest::lockedByLabel)};
        return fields;
    }
};

// Lifts the teacher's lock of the device. No fields; the operation ends with no result.
class GVFManagementUnlockRequest final : public Codable<GVFManagementUnlockRequest> {
public:
    static constexpr std::string_view kClassName = "GVFManagementUnlockRequest";
};
