/*
 * Checks icon bitmaps, scales them to the square size of a variant, rounds their corners on
 * request and encodes them as PNG. Whatever takes a bitmap asks isValid() first and answers
 * nothing for a bad one; the pixel loops rely on that to stay inside the buffer.
 */
#include "platform/services/IconRenderingService.h"

#include "platform/services/PNGCodec.h"

namespace {

constexpr std::uint32_t kMaximumSide = 1024;

}  // namespace

bool IconBitmap::isValid() const
{
    // The sides are bounded before the product is formed, so it is at most 1024 * 1024 * 4 =
    // 4194304.
    return width > 0 && height > 0 && width <= kMaximumSide && height <= kMaximumSide &&
           rgba.size() == static_cast<std::size_t>(width) * height * 4;
}

std::optional<std::uint32_t> IconRenderingService::pixelSizeForVariant(int variant)
{
    switch (variant) {
    case kVariantHomeScreen: return 60 * kMainScreenScale;
    case kVariantBadge: return 29 * kMainScreenScale;
    default: return std::nullopt;
    }
}

std::optional<IconBitmap> IconRenderingService::imageFromBitmap(const IconBitmap& bitmap)
{
    if (!bitmap.isValid()) return std::nullopt;
    return bitmap;
}

std::optional<IconBitmap> IconRenderingService::iconForImage(const IconBitmap& image, int variant, int options)
{
    std::optional<std::uint32_t> side = pixelSizeForVariant(variant);
    if (!side || !image.isValid()) return std::nullopt;
    IconBitmap icon{*side, *side, Value::Data(static_cast<std::size_t>(*side) * *side * 4)};
    // The mask: a rounded square whose corner radius is a sixth of the side.
    const double radius = *side / 6.0;
    for (std::uint32_t y = 0; y < *side; ++y) {
        for (std::uint32_t x = 0; x < *side; ++x) {
            // Integer division picks the source pixel: from 60 pixels to 120, x = 119 reads column
            // 119 * 60 / 120 = 59, the last one. As x stays below the side, the column stays below
            // the width.
            const std::size_t from = (static_cast<std::size_t>(y * image.height / *side) * image.width + x * image.width / *side) * 4;
            const std::size_t to = (static_cast<std::size_t>(y) * *side + x) * 4;
            for (int channel = 0; channel < 4; ++channel) icon.rgba[to + channel] = image.rgba[from + channel];
            if (options & kOptionHomeScreenMask) {
                // The pixel's centre is clamped to the inner square, so both distances are
                // non-zero only in a corner. With side 120 the radius is 20: pixel (0, 0) is 19.5
                // away each way, and 760.5 > 400 clears it; pixel (60, 0) gives 380.25 and stays.
                const double cx = x + 0.5 < radius ? radius : (x + 0.5 > *side - radius ? *side - radius : x + 0.5);
                const double cy = y + 0.5 < radius ? radius : (y + 0.5 > *side - radius ? *side - radius : y + 0.5);
                const double dx = x + 0.5 - cx;
                const double dy = y + 0.5 - cy;
                if (dx * dx + dy * dy > radius * radius) icon.rgba[to + 3] = 0;
            }
        }
    }
    return icon;
}

std::optional<Value::Data> IconRenderingService::pngData(const IconBitmap& image)
{
    if (!image.isValid()) return std::nullopt;
    return PNGCodec::encode(image.width, image.height, image.rgba);
}
