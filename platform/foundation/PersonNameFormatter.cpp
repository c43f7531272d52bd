/*
 * Joins the two name parts with one space, and returns a lone part as it is, without a stray
 * space.
 */
#include "platform/foundation/PersonNameFormatter.h"

std::optional<std::string> PersonNameFormatter::longStyleName(std::string_view givenName, std::string_view familyName)
{
    if (givenName.empty() && familyName.empty()) return std::nullopt;
    if (givenName.empty()) return std::string(familyName);
    if (familyName.empty()) return std::string(givenName);
    return std::string(givenName) + " " + std::string(familyName);
}
