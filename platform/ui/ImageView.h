#pragma once

#include <memory>

#include "platform/ui/View.h"

class Image;

// Shows a picture. Takes no touches unless told to.
class ImageView final : public View {
public:
    static std::shared_ptr<ImageView> make();
    std::string_view className() const override { return "ImageView"; }

    const std::shared_ptr<Image>& image() const { return mImage; }
    void setImage(std::shared_ptr<Image> image) { mImage = std::move(image); }

    Size intrinsicContentSize() const override;

private:
    ImageView() = default;
    std::shared_ptr<Image> mImage;
};
