#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// Pixels of an icon: `width` x `height`, four bytes (red, green, blue, alpha) each, rows top to
// bottom.
struct IconBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Value::Data rgba;

    // Non-empty, at most 1024 x 1024, and holding exactly four bytes per pixel.
    bool isValid() const;
    friend bool operator==(const IconBitmap&, const IconBitmap&) = default;
};

// The icon-rendering service: images from cached icon bitmaps, icons of an image in the sizes
// the home screen uses, and their PNG encoding. Safe from any thread.
class IconRenderingService final {
public:
    // The icon variants the daemon asks for: the home screen's full-size icon and the badge-size one.
    static constexpr int kVariantHomeScreen = 24;
    static constexpr int kVariantBadge = 17;
    // The option that asks for an icon with the home screen's mask.
    static constexpr int kOptionHomeScreenMask = 4;
    // The main screen's scale: pixels per point.
    static constexpr int kMainScreenScale = 2;

    IconRenderingService() = delete;

    // The side of a variant's icon in pixels at the main screen's scale; none for a variant the
    // service does not know.
    static std::optional<std::uint32_t> pixelSizeForVariant(int variant);
    // The image a cached bitmap holds; none for an invalid bitmap.
    static std::optional<IconBitmap> imageFromBitmap(const IconBitmap& bitmap);
    // The image scaled to the variant's size (nearest pixel), with corners outside the mask made
    // transparent when `options` holds kOptionHomeScreenMask; none for an unknown variant or an
    // invalid image.
    static std::optional<IconBitmap> iconForImage(const IconBitmap& image, int variant, int options);
    // PNG bytes of the image (8-bit RGBA); none for an invalid image.
    static std::optional<Value::Data> pngData(const IconBitmap& image);
};
