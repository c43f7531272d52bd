/*
 * Gives buttons their press, natural size and accessibility label; the last two depend on the
 * type.
 */
#include "platform/ui/Button.h"

#include <cmath>

#include "platform/ui/TextMeasurer.h"

std::shared_ptr<Button> Button::make(Type type) { return std::shared_ptr<Button>(new Button(type)); }

void Button::tap()
{
    if (!isEnabled() || !isUserInteractionEnabled() || isHiddenInTree()) return;
    sendActionsForControlEvents(kEventTouchUpInside);
}

Size Button::intrinsicContentSize() const
{
    if (mType != Type::System) return {22, 22};
    const Size size = TextMeasurer::sizeOfText(mTitle.value_or(""), Font::systemFont(Font::labelFontSize()));
    // Rounded up to whole points so that the title fits: a width of 40.2 gives 41.
    return {std::ceil(size.width), 44};
}

std::string Button::accessibilityLabel() const
{
    // A title that is set wins even when empty; the type decides only without one.
    if (mTitle) return *mTitle;
    return mType == Type::System ? "" : "More Info";
}
