#include "support/TestPictures.h"

#include <png.h>

#include <cstring>
#include <vector>

Value::Data pngPictureOfSize(std::uint32_t width, std::uint32_t height)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png), 0x80);
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
    Value::Data data(size);
    if (!png_image_write_to_memory(&png, data.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
    data.resize(size);
    return data;
}
