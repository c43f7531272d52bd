#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// A card of the contact store: the names a person goes by and their picture.
struct Contact {
    std::string identifier;
    std::string givenName;
    std::string familyName;
    std::string phoneticGivenName;
    std::string phoneticFamilyName;
    std::optional<Value::Data> imageData;
    friend bool operator==(const Contact&, const Contact&) = default;
};
