/*
 * Checks PNG decoding, the refusal of unusable data by a null image, and the renderer's record of
 * its drawing commands.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/ImageRenderer.h"
#include "support/TestPictures.h"

namespace {

TEST(ImageTests, APngPictureDecodesToItsSizeAndPixels)
{
    const auto image = Image::makeWithData(pngPictureOfSize(120, 60));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{120, 60}));
    EXPECT_EQ(image->pixelWidth(), 120u);
    // Four bytes for each pixel with no row padding: 120 * 60 * 4 = 28800.
    EXPECT_EQ(image->pixels().size(), 120u * 60u * 4u);
    EXPECT_EQ(image->pixels()[0], 0x80);
}

TEST(ImageTests, DataThatIsNoWholePictureWithinTheLimitIsRefused)
{
    const Value::Data whole = pngPictureOfSize(4, 4);
    // The first half keeps a valid beginning, so the refusal must come from the missing rest.
    const Value::Data truncated(whole.begin(), whole.begin() + long(whole.size() / 2));
    const struct {
        const char* name;
        Value::Data data;
    } cases[] = {
        {"empty", {}},
        {"not a picture", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
        {"truncated", truncated},
        {"too wide", pngPictureOfSize(Image::kMaximumDimension + 1, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Image::makeWithData(c.data), nullptr);
    }
    // The limit is inclusive: a width of exactly kMaximumDimension decodes, and one more is
    // refused above.
    EXPECT_TRUE(Image::makeWithData(pngPictureOfSize(Image::kMaximumDimension, 1)));
}

TEST(ImageTests, TheRendererRecordsItsClipAndDrawingInOrder)
{
    const auto picture = Image::makeWithData(pngPictureOfSize(120, 60));
    ASSERT_TRUE(picture);
    ImageRenderer renderer({60, 60}, false, 2.0);
    renderer.clipToOval(Rect(0, 0, 60, 60));
    // The rectangle runs from x = -30 to 90, which centres the wide picture on the 60-point canvas
    // and leaves 30 points outside on either side.
    renderer.drawImage(*picture, Rect(-30, 0, 120, 60));
    const auto drawn = renderer.makeImage();
    EXPECT_EQ(drawn->size(), (Size{60, 60}));
    EXPECT_EQ(drawn->scale(), 2.0);
    EXPECT_EQ(drawn->drawing(), (std::vector<std::string>{"clip oval {{0, 0}, {60, 60}}", "draw image 120x60 in {{-30, 0}, {120, 60}}"}));
}

}  // namespace
