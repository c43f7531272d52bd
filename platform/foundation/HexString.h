#pragma once

#include <cstdint>
#include <span>
#include <string>

// Two hexadecimal digits per byte, in order, with no separators: how fingerprints are shown and
// how persistent identifiers become file names. Lower case unless asked.
std::string hexString(std::span<const std::uint8_t> bytes, bool upperCase = false);
