#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

// A picture: its size in points, its scale (pixels per point) and, for a decoded picture, its
// pixels (8-bit RGBA, row by row). A picture drawn by an ImageRenderer has no pixels but keeps the
// record of what was drawn into it.
class Image final : public Object {
public:
    // Larger pictures are refused: a picture comes from another device and must not take the
    // pane's memory.
    static constexpr std::uint32_t kMaximumDimension = 4096;

    // A PNG picture at scale 1, or nullptr when the data is not a whole PNG picture within the
    // limit.
    static std::shared_ptr<Image> makeWithData(const Value::Data& data);
    static std::shared_ptr<Image> make(Size size, double scale, std::vector<std::string> drawing);

    std::string_view className() const override { return "Image"; }

    const Size& size() const { return mSize; }
    double scale() const { return mScale; }
    std::uint32_t pixelWidth() const { return mPixelWidth; }
    std::uint32_t pixelHeight() const { return mPixelHeight; }
    const std::vector<std::uint8_t>& pixels() const { return mPixels; }
    // What a renderer drew, one line per step ("clip oval {{0, 0}, {60, 60}}").
    const std::vector<std::string>& drawing() const { return mDrawing; }

private:
    Image() = default;
    Size mSize;
    double mScale = 1;
    std::uint32_t mPixelWidth = 0;
    std::uint32_t mPixelHeight = 0;
    std::vector<std::uint8_t> mPixels;
    std::vector<std::string> mDrawing;
};
