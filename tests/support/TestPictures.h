#pragma once

#include <cstdint>

#include "platform/foundation/Value.h"

// A PNG picture of the given size, every pixel the same grey.
Value::Data pngPictureOfSize(std::uint32_t width, std::uint32_t height);
