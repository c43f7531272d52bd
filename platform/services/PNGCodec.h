#pragma once

#include <cstdint>
#include <optional>

#include "platform/foundation/Value.h"

// Pixels as four bytes (red, green, blue, alpha) each, rows top to bottom.
struct RGBAPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Value::Data rgba;
};

// The one PNG encoder and decoder of the tree (libpng's simplified interface): the icon renderer,
// the simulated screenshots, the pane's images and the tests all go through it. Safe from any thread.
class PNGCodec final {
public:
    PNGCodec() = delete;

    // 8-bit RGBA PNG bytes of the pixels; none when they are empty or do not hold four bytes per pixel.
    static std::optional<Value::Data> encode(std::uint32_t width, std::uint32_t height, const Value::Data& rgba);
    // The RGBA pixels of PNG bytes; none when they are not a PNG, or when either side is 0 or larger than
    // `maximumSide` (checked from the header, before any pixel memory is made).
    static std::optional<RGBAPixels> decode(const Value::Data& png, std::uint32_t maximumSide);
};
