#include "platform/services/PNGCodec.h"

#include <png.h>

std::optional<Value::Data> PNGCodec::encode(std::uint32_t width, std::uint32_t height, const Value::Data& rgba)
{
    if (width == 0 || height == 0 || std::uint64_t{width} * height * 4 != rgba.size()) return std::nullopt;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(image, size, 0, rgba.data(), 0, nullptr)) return std::nullopt;
    Value::Data out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return std::nullopt;
    out.resize(size);
    return out;
}

std::optional<RGBAPixels> PNGCodec::decode(const Value::Data& png, std::uint32_t maximumSide)
{
    if (png.empty()) return std::nullopt;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
    if (image.width == 0 || image.height == 0 || image.width > maximumSide || image.height > maximumSide) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    RGBAPixels pixels{image.width, image.height, Value::Data(PNG_IMAGE_SIZE(image))};
    // A failed read frees the image's own state itself.
    if (!png_image_finish_read(&image, nullptr, pixels.rgba.data(), 0, nullptr)) return std::nullopt;
    return pixels;
}
