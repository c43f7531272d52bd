#include "platform/ui/ImageRenderer.h"

#include "platform/ui/Image.h"

void ImageRenderer::clipToOval(const Rect& rect) { mSteps.push_back("clip oval " + rect.description()); }

void ImageRenderer::drawImage(const Image& image, const Rect& rect)
{
    mSteps.push_back("draw image " + shortNumberText(image.size().width) + "x" + shortNumberText(image.size().height) + " in " +
                     rect.description());
}

std::shared_ptr<Image> ImageRenderer::makeImage() const { return Image::make(mSize, mScale, mSteps); }
