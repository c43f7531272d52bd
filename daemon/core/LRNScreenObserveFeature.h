#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "daemon/core/LRNFeature.h"
#include "daemon/core/LRNPWFeature.h"

// Viewing the student's screen: the device-wide permission to observe, which a forced setting
// (the class's own, or the device-wide one) turns from ask-first into allowed without asking. A
// forced setting never grants what the permission to observe denies.
//
// Reads the configuration manager's effective configuration, so it is used on the main thread.
class LRNScreenObserveFeature final : public LRNFeature {
public:
    using RecordPtr = LRNPWFeature::RecordPtr;

    // No record: no class, which also means not managed.
    explicit LRNScreenObserveFeature(RecordPtr enrollmentRecord = nullptr);

    // The permission to observe is restricted.
    bool isRestricted() const override;
    // Outside a managed class: when not restricted. In a managed class, only when its
    // configuration allows the change and the device-wide forced setting is not on.
    bool isModifiable() const override;
    std::uint64_t permissionWithError(ErrorPtr* error) const override;
    // The permission to observe's setting name.
    const std::string& PWFeature() const override;
    // Always device-wide.
    void setPermission(std::uint64_t permission) override;

    const RecordPtr& enrollmentRecord() const;
    // The device-wide forced setting is exactly 1.
    bool isOrvellaUnpromptedScreenObservationForced() const;
    // The effective managed configuration holds YES under its modification key.
    bool EDUProfileAllowsScreenObservationPermissionModification() const;

    std::string_view className() const override { return "LRNScreenObserveFeature"; }

private:
    const std::shared_ptr<LRNPWFeature> mFeatureScreenObserveAllowed;
    const std::shared_ptr<LRNPWFeature> mFeatureUnpromptedRemoteScreenObservationForced;
};
