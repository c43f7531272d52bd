#include "platform/ui/Image.h"

#include <png.h>

#include <cstring>

std::shared_ptr<Image> Image::makeWithData(const Value::Data& data)
{
    if (data.empty()) return nullptr;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) return nullptr;
    if (png.width == 0 || png.height == 0 || png.width > kMaximumDimension || png.height > kMaximumDimension) {
        png_image_free(&png);
        return nullptr;
    }
    png.format = PNG_FORMAT_RGBA;
    auto image = std::shared_ptr<Image>(new Image());
    image->mPixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image->mPixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return nullptr;
    }
    image->mPixelWidth = png.width;
    image->mPixelHeight = png.height;
    image->mSize = {double(png.width), double(png.height)};
    return image;
}

std::shared_ptr<Image> Image::make(Size size, double scale, std::vector<std::string> drawing)
{
    auto image = std::shared_ptr<Image>(new Image());
    image->mSize = size;
    image->mScale = scale;
    image->mDrawing = std::move(drawing);
    return image;
}
