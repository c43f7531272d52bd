/*
 * Checks the icon renderer through plain bitmaps: an image turned into PNG data must decode to the
 * same pixels, and an icon must have the size of its variant, with transparent corners when the
 * mask is asked for. Bitmaps hold four bytes a pixel, the last being alpha. Bad input is answered
 * with an empty result, which the checks rely on.
 */
#include "platform/services/IconRenderingService.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/services/PNGCodec.h"

namespace {

// The pixels a PNG decodes to, with its size; none when it is not one.
std::optional<IconBitmap> decoded(const std::optional<Value::Data>& data)
{
    if (!data) return std::nullopt;
    std::optional<RGBAPixels> pixels = PNGCodec::decode(*data, 1024);
    if (!pixels) return std::nullopt;
    return IconBitmap{pixels->width, pixels->height, std::move(pixels->rgba)};
}

}  // namespace

TEST(IconRenderingServiceTests, APNGHoldsTheImagesPixelsAndAnInvalidImageHasNone)
{
    IconBitmap image{3, 2, {}};
    // Six pixels of four bytes make 24 values, from 0 to 230, so none overflows a byte. All
    // differ, so a swapped channel, pixel or row would show.
    for (std::uint8_t i = 0; i < 24; ++i) image.rgba.push_back(static_cast<std::uint8_t>(i * 10));
    EXPECT_EQ(decoded(IconRenderingService::pngData(image)), image);

    // The first has no pixels, and the second has 15 bytes where 2 x 2 x 4 = 16 are needed. The
    // third has its full 8000 bytes, so it is the width of 2000 that is refused.
    const IconBitmap invalid[] = {{0, 0, {}}, {2, 2, Value::Data(15)}, {2000, 1, Value::Data(8000)}};
    for (const IconBitmap& bitmap : invalid) {
        EXPECT_FALSE(IconRenderingService::pngData(bitmap));
        EXPECT_FALSE(IconRenderingService::imageFromBitmap(bitmap));
        EXPECT_FALSE(IconRenderingService::iconForImage(bitmap, IconRenderingService::kVariantHomeScreen, 0));
    }
}

TEST(IconRenderingServiceTests, AnIconHasItsVariantsSizeAndTheMaskClearsOnlyTheCorners)
{
    const IconBitmap opaque{4, 4, Value::Data(64, 0xFF)};
    struct Case {
        int variant;
        std::optional<std::uint32_t> side;
    };
    // No size belongs to variant 99, so no icon may come back for it.
    for (const Case& c : {Case{IconRenderingService::kVariantHomeScreen, 120}, Case{IconRenderingService::kVariantBadge, 58}, Case{99, std::nullopt}}) {
        SCOPED_TRACE(c.variant);
        auto icon = IconRenderingService::iconForImage(opaque, c.variant, IconRenderingService::kOptionHomeScreenMask);
        ASSERT_EQ(icon.has_value(), c.side.has_value());
        if (!icon) continue;
        EXPECT_EQ(icon->width, *c.side);
        EXPECT_EQ(icon->height, *c.side);
        // At side 120 the last pixel is (119 * 120 + 119) * 4 + 3 = 57599, the final byte of the
        // icon.
        const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return icon->rgba[(static_cast<std::size_t>(y) * icon->width + x) * 4 + 3]; };
        EXPECT_EQ(alpha(0, 0), 0);
        EXPECT_EQ(alpha(icon->width - 1, icon->height - 1), 0);
        EXPECT_EQ(alpha(icon->width / 2, icon->height / 2), 0xFF);
        // The middle of the top edge stays opaque, so the mask may not clear a whole border.
        EXPECT_EQ(alpha(icon->width / 2, 0), 0xFF);
    }
    auto unmasked = IconRenderingService::iconForImage(opaque, IconRenderingService::kVariantBadge, 0);
    ASSERT_TRUE(unmasked);
    EXPECT_EQ(unmasked->rgba[3], 0xFF);
}
