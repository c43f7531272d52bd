/*
 * Builds images in two ways: decoded data fills the pixels and their dimensions, a drawing record
 * fills size, scale and steps.
 */
#include "platform/ui/Image.h"

#include <utility>

#include "platform/services/PNGCodec.h"

std::shared_ptr<Image> Image::makeWithData(const Value::Data& data)
{
    std::optional<RGBAPixels> pixels = PNGCodec::decode(data, kMaximumDimension);
    if (!pixels) return nullptr;
    auto image = std::shared_ptr<Image>(new Image());
    image->mPixelWidth = pixels->width;
    image->mPixelHeight = pixels->height;
    // The scale keeps its default of 1, so 60 by 40 pixels measure 60 by 40 points.
    image->mSize = {double(pixels->width), double(pixels->height)};
    image->mPixels = std::move(pixels->rgba);
    return image;
}

std::shared_ptr<Image> Image::make(Size size, double scale, std::vector<std::string> drawing)
{
    // Pixel width and height stay 0 here, whatever the size and scale.
    auto image = std::shared_ptr<Image>(new Image());
    image->mSize = size;
    image->mScale = scale;
    image->mDrawing = std::move(drawing);
    return image;
}
