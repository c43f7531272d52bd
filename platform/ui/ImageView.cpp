#include "platform/ui/ImageView.h"

#include "platform/ui/Image.h"

std::shared_ptr<ImageView> ImageView::make()
{
    auto view = std::shared_ptr<ImageView>(new ImageView());
    view->setUserInteractionEnabled(false);
    return view;
}

Size ImageView::intrinsicContentSize() const
{
    if (!mImage) return {-1, -1};
    return mImage->size();
}
