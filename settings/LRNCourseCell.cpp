/*
 * Shows a course row whose trailing side changes with its status: a spinner with a text, an
 * information button, or nothing. setUp() must run before setCourseStatus() or layout, because it
 * creates the spinner that both use. A status change only updates the contents and asks for
 * layout, which then shares out the width from the trailing edge inwards.
 */
#include "settings/LRNCourseCell.h"

#include <cmath>

#include "platform/foundation/ClassRegistry.h"
#include "platform/orvellakit/product/OVKStrings.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMeasurer.h"

namespace {

const bool registered = ClassRegistry::shared().registerClass(std::string(LRNCourseCell::kClassName), [] { return LRNCourseCell::makeEmpty(); });

}  // namespace

std::shared_ptr<LRNCourseCell> LRNCourseCell::makeEmpty() { return std::shared_ptr<LRNCourseCell>(new LRNCourseCell()); }

void LRNCourseCell::setUp(Style, const std::string& reuseIdentifier)
{
    // The requested style is replaced by Value1 because the status code needs a detail label.
    ListCell::setUp(Style::Value1, reuseIdentifier);
    mSpinner = ActivityIndicatorView::make(ActivityIndicatorView::Style::Gray);
    mSpinner->setHidesWhenStopped(true);
    contentView()->addSubview(mSpinner);
}

void LRNCourseCell::setCourseStatus(std::int64_t status)
{
    mCourseStatus = status;
    // Each branch sets the text, the accessory and the spinner, so nothing of the former status
    // stays behind when the cell is reused.
    switch (status) {
    case 1:
        detailTextLabel()->setText(OVKLocalizedString("Waiting For Teacher\xE2\x80\xA6"));
        setAccessoryView(nullptr);
        mSpinner->startAnimating();
        break;
    case 2: {
        detailTextLabel()->setText(std::nullopt);
        auto information = Button::make(Button::Type::InfoLight);
        // The button only displays a state; it takes no touches of its own.
        information->setUserInteractionEnabled(false);
        setAccessoryView(information);
        mSpinner->stopAnimating();
        break;
    }
    default:
        detailTextLabel()->setText(std::nullopt);
        setAccessoryView(nullptr);
        mSpinner->stopAnimating();
    }
    setNeedsLayout();
}

void LRNCourseCell::layoutSubviews()
{
    // The base layout comes first: the title's vertical position and height are taken from it
    // below.
    ListCell::layoutSubviews();
    const Rect content = contentView()->bounds();
    const bool rightToLeft = isRightToLeft();
    const double inset = separatorInset().left;
    // Frames are worked out left to right from the leading edge, then mirrored.
    const auto place = [&](View& view, Rect rect) {
        // In a content width of 300, a rectangle from 240 to 260 is mirrored to 40 to 60.
        if (rightToLeft) rect = Rect(content.width() - rect.maxX(), rect.minY(), rect.width(), rect.height());
        view.setFrame(rect.integral());
    };
    // margin is the width already used at the trailing edge. With width 320, inset 15, a running
    // spinner and a value 100 wide, the spinner starts at 285, margin becomes 44, the value starts
    // at 176, margin becomes 153, and the title gets 320 - 15 - 153 - 3 = 149.
    double margin = inset;
    if (mSpinner->isAnimating()) {
        const double height = mSpinner->frame().height();
        place(*mSpinner, Rect(content.width() - margin - kSpinnerSlotWidth, std::floor((content.height() - height) / 2), kSpinnerSlotWidth, height));
        margin += kSpinnerMargin;
    }
    const auto& value = detailTextLabel();
    const Rect title = textLabel()->frame();
    if (value->hasText()) {
        Size size = TextMeasurer::sizeOfText(*value->text(), value->font());
        size = {std::ceil(std::min(size.width, content.width())), std::ceil(std::min(size.height, content.height()))};
        place(*value, Rect(content.width() - margin - size.width, title.minY(), size.width, size.height));
        margin += size.width + kValueSpacing;
    }
    // Long values can use up the whole width, so the title's width is held at zero or more.
    place(*textLabel(), Rect(inset, title.minY(), std::max(0.0, content.width() - inset - margin - kTitleSpacing), title.height()));
}
