#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/Object.h"

// Where features read and write their settings: boolean settings with an "ask" flag, device-wide
// or for one class configuration, and the restrictions of installed profiles. Values are ints as
// the profile service answers them (non-zero means yes). Nothing here reports a failure: a write
// the service refuses goes unnoticed. Safe from any thread.
class LRNFeatureDataStoreProtocol : public Object {
public:
    // Device-wide.
    virtual int effectiveBoolValueForSetting(std::string_view setting, bool* outAsk) const = 0;
    virtual void setBoolValue(bool value, bool ask, std::string_view setting) = 0;
    virtual int boolRestrictionForFeature(std::string_view feature) const = 0;
    // For the class configuration `configurationUUID`; device-wide without one.
    virtual int effectiveValueForSetting(std::string_view setting, std::optional<std::string_view> configurationUUID,
                                         bool* outAsk) const = 0;
    virtual void setBoolValue(bool value, bool ask, std::string_view setting, std::optional<std::string_view> configurationUUID) = 0;
};
