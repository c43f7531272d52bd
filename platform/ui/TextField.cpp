/*
 * Turns key input into edits of a UTF-8 string and reports edits and focus changes as control
 * events.
 */
#include "platform/ui/TextField.h"

#include <cmath>

#include "platform/ui/TextMeasurer.h"

void TextField::insertText(std::string_view text)
{
    if (text.empty()) return;
    mText += text;
    sendActionsForControlEvents(kEventEditingChanged);
}

void TextField::deleteBackward()
{
    if (mText.empty()) return;
    // Drop the last code point with its continuation bytes.
    std::size_t end = mText.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(mText[end]) & 0xC0) == 0x80) --end;
    // For "aé" (bytes 61 C3 A9) end steps from 2 back to 1, so both bytes of "é" go.
    mText.erase(end);
    sendActionsForControlEvents(kEventEditingChanged);
}

bool TextField::becomeFirstResponder()
{
    // Read before the base call changes it: a field that already has the focus sends no second
    // begin event.
    const bool was = isFirstResponder();
    if (!Control::becomeFirstResponder()) return false;
    if (!was) sendActionsForControlEvents(kEventEditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder()
{
    const bool was = isFirstResponder();
    if (!Control::resignFirstResponder()) return false;
    if (was) sendActionsForControlEvents(kEventEditingDidEnd);
    return true;
}

void TextField::tap()
{
    if (isUserInteractionEnabled() && !isHiddenInTree()) becomeFirstResponder();
}

Size TextField::intrinsicContentSize() const
{
    const Size size = TextMeasurer::sizeOfText(mText.empty() ? mPlaceholder.value_or("") : mText, mFont);
    // Taken from the font, since empty text measures 0 high: at size 17 the field is 21 high,
    // typed in or not.
    return {std::ceil(size.width), std::ceil(mFont.pointSize * 1.2)};
}
