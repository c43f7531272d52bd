#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// A store of data under string keys: the daemon keeps its pictures in one.
class OVKKeyedDataStoreProtocol : public Object {
public:
    // Afterwards dataForKey(key) answers `data`.
    virtual bool setData(const Value::Data& data, std::string_view key, ErrorPtr* error) = 0;
    // None, with the reason, when the key has no data or cannot be read.
    virtual std::optional<Value::Data> dataForKey(std::string_view key, ErrorPtr* error) const = 0;
    // Afterwards the key has no data; removing a key that has none is a failure.
    virtual bool removeDataForKey(std::string_view key, ErrorPtr* error) = 0;
};
