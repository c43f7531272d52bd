#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The product's texts. A text's English wording is its key in the string tables (the default
// table, "Alternate" and "Alternate2"); no translations are shipped, so a look-up answers the key.
std::string OVKLocalizedString(std::string_view key, std::string_view table = {});

// Fills a text's placeholders in order from `arguments`: "%@" and the integer conversions
// ("%d", "%i", "%u", optionally with "l", "ll" or "z", as in "%ld") take the next argument as it
// stands; "%%" is "%". A placeholder left without an argument stays as written, so a missing
// value shows rather than vanishing; arguments beyond the placeholders are ignored, and any other
// "%" is kept as it is.
std::string OVKFormat(std::string_view format, std::initializer_list<std::string_view> arguments);
