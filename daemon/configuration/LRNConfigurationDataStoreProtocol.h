#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// A store of property-list objects under string keys. It reports no error objects: a read
// answers none and a write NO, and the reason goes to the log.
class LRNConfigurationDataStoreProtocol : public Object {
public:
    // None when the key holds nothing readable.
    virtual std::optional<Value> lrn_plistObjectForKey(std::string_view key) const = 0;
    // Whether the key holds anything, readable or not: what tells a missing object from a damaged one.
    virtual bool lrn_holdsObjectForKey(std::string_view key) const = 0;
    // No object removes what the key holds (which fails when it holds nothing).
    virtual bool lrn_setPlistObject(const std::optional<Value>& object, std::string_view key) = 0;
};
