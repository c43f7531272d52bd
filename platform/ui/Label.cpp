#include "platform/ui/Label.h"

#include <cmath>

#include "platform/ui/TextMeasurer.h"

void Label::setText(std::optional<std::string> text)
{
    if (text == mText) return;
    mText = std::move(text);
    setNeedsLayout();
}

Size Label::intrinsicContentSize() const
{
    const Size size = TextMeasurer::sizeOfText(mText.value_or(""), mFont);
    return {std::ceil(size.width), std::ceil(size.height)};
}
