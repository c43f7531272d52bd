#pragma once

#include <optional>
#include <string>
#include <string_view>

// A person's name as the user interface shows it, from its parts.
class PersonNameFormatter {
public:
    // The full name in the long style: given name, then family name, a space between; only the
    // part given when the other is blank; none when both are.
    static std::optional<std::string> longStyleName(std::string_view givenName, std::string_view familyName);
};
