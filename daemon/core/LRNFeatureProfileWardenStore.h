#pragma once

#include <optional>
#include <string_view>

#include "daemon/core/LRNFeatureDataStoreProtocol.h"

// The feature store over the device's profile service (PWProfileConnection::sharedConnection()).
// Class writes go to the student's own settings, never the system's, without a passcode. Without
// a profile service it reads 0 and writes nothing.
class LRNFeatureProfileWardenStore final : public LRNFeatureDataStoreProtocol {
public:
    int effectiveBoolValueForSetting(std::string_view setting, bool* outAsk) const override;
    void setBoolValue(bool value, bool ask, std::string_view setting) override;
    int boolRestrictionForFeature(std::string_view feature) const override;
    int effectiveValueForSetting(std::string_view setting, std::optional<std::string_view> configurationUUID,
                                 bool* outAsk) const override;
    void setBoolValue(bool value, bool ask, std::string_view setting, std::optional<std::string_view> configurationUUID) override;

    std::string_view className() const override { return "LRNFeatureProfileWardenStore"; }
};
