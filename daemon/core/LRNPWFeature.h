#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"
#include "daemon/core/LRNFeature.h"
#include "daemon/core/LRNFeatureDataStoreProtocol.h"

// A feature that is one boolean setting of the profile service with its "ask" flag, for one class
// or device-wide. Reads always ask for the class's own value (the service falls back to the
// device-wide one); writes go to the class only when it is managed, so that a permission the
// student grants in an ad-hoc class holds for every ad-hoc class.
//
// Equal to another LRNPWFeature of the same setting name, whatever their classes; the hash
// follows the name.
class LRNPWFeature final : public LRNFeature {
public:
    using RecordPtr = std::shared_ptr<const LRNControlGroupEnrollmentRecord>;
    using DataStorePtr = std::shared_ptr<LRNFeatureDataStoreProtocol>;

    // No record: device-wide. No store: a new LRNFeatureProfileWardenStore.
    explicit LRNPWFeature(std::string PWFeature, RecordPtr enrollmentRecord = nullptr, DataStorePtr dataStore = nullptr);

    bool isRestricted() const override;
    // Not restricted, and the class (if any) is not managed.
    bool isModifiable() const override;
    std::uint64_t permissionWithError(ErrorPtr* error) const override;
    const std::string& PWFeature() const override { return mPWFeature; }
    void setPWFeature(std::string PWFeature) { mPWFeature = std::move(PWFeature); }
    // Stored for the class when it is managed, device-wide otherwise.
    void setPermission(std::uint64_t permission) override;

    const RecordPtr& enrollmentRecord() const { return mEnrollmentRecord; }

    // The stored bits for one class configuration (device-wide without one), restriction or not.
    std::uint64_t permissionForConfigurationUUID(std::optional<std::string_view> configurationUUID) const;
    // Stores the allowed bit as the value and the ask bit as the flag.
    void setPermission(std::uint64_t permission, std::optional<std::string_view> configurationUUID);

    std::string_view className() const override { return "LRNPWFeature"; }
    // "<LRNPWFeature: 0x… { feature = <setting>, permission = <bits> (allowed = YES|NO, ask = YES|NO) }>"
    std::string description() const override;
    bool isEqual(const Object& other) const override;
    std::size_t hash() const override;

private:
    bool isRecordManaged() const { return mEnrollmentRecord && mEnrollmentRecord->isManaged(); }
    std::optional<std::string> recordConfigurationUUID() const;

    std::string mPWFeature;
    const RecordPtr mEnrollmentRecord;
    const DataStorePtr mStore;
};
