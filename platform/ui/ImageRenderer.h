#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

class Image;

// An offscreen drawing context of a size: records its clip and every picture drawn into it, in
// order, and makes a picture that carries that record.
class ImageRenderer {
public:
    ImageRenderer(Size size, bool opaque, double scale) : mSize(size), mOpaque(opaque), mScale(scale) {}

    void clipToOval(const Rect& rect);
    void drawImage(const Image& image, const Rect& rect);

    const std::vector<std::string>& steps() const { return mSteps; }
    bool isOpaque() const { return mOpaque; }
    std::shared_ptr<Image> makeImage() const;

private:
    Size mSize;
    bool mOpaque;
    double mScale;
    std::vector<std::string> mSteps;
};
