/*
 * Builds a row's content view and labels, places them beside an optional accessory and describes
 * the row for accessibility. setUp must run before the labels are used, since an empty cell has
 * none. Layout works from left to right and passes each placed rectangle through one mirroring
 * step for right-to-left text. The accessibility label prefers the title and otherwise gathers the
 * texts of labels nested in the content view.
 */
#include "platform/ui/TableViewCell.h"

#include <cmath>

#include "platform/ui/KeyInput.h"
#include "platform/ui/Label.h"

std::shared_ptr<TableViewCell> TableViewCell::make(Style style, std::string reuseIdentifier)
{
    auto cell = makeEmpty();
    cell->setUp(style, reuseIdentifier);
    return cell;
}

void TableViewCell::setUp(Style style, const std::string& reuseIdentifier)
{
    mStyle = style;
    mReuseIdentifier = reuseIdentifier;
    setFrame(Rect(0, 0, 320, 44));
    mContentView = View::make();
    mContentView->setDebugName("contentView");
    addSubview(mContentView);
    mTextLabel = Label::make();
    mTextLabel->setDebugName("textLabel");
    mContentView->addSubview(mTextLabel);
    // The detail label exists in the non-default styles alone, so code that uses it must check for
    // null.
    if (style != Style::Default) {
        mDetailTextLabel = Label::make();
        mDetailTextLabel->setDebugName("detailTextLabel");
        if (style == Style::Value1) mDetailTextLabel->setTextColor(Color::systemGray());
        if (style == Style::Subtitle) mDetailTextLabel->setFont(Font::systemFont(12));
        mContentView->addSubview(mDetailTextLabel);
    }
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view)
{
    // The old view is detached before its pointer is overwritten; passing null just removes it.
    if (mAccessoryView) mAccessoryView->removeFromSuperview();
    mAccessoryView = std::move(view);
    if (mAccessoryView) addSubview(mAccessoryView);
    // An accessory narrows the content view, so the labels have to be placed again too.
    setNeedsLayout();
}

double TableViewCell::automaticHeight() const
{
    if (mContentView)
        for (const auto& constraint : mContentView->constraints())
            if (constraint->firstAnchor().attribute() == LayoutAnchor::Attribute::Height && !constraint->secondAnchor() &&
                !constraint->firstAnchor().isMarginsGuide())
                return constraint->constant();
    return 44;
}

void TableViewCell::layoutSubviews()
{
    // Before setUp there is nothing to place; past this point the title label exists too, as setUp
    // creates both.
    if (!mContentView) return;
    const Rect bounds = this->bounds();
    const bool rightToLeft = isRightToLeft();
    const bool hasAccessory = mAccessoryView || mAccessory != Accessory::None;
    const double accessoryWidth = hasAccessory ? kAccessoryWidth : 0;
    // Reflects a rectangle within a container of the given width. With a 40 wide accessory in a
    // 320 wide row, the content view spans 0 to 280, and mirrored it starts at 320 - 280 = 40.
    const auto mirror = [&](Rect rect, double width) { return rightToLeft ? Rect(width - rect.maxX(), rect.minY(), rect.width(), rect.height()) : rect; };
    mContentView->setFrame(mirror(Rect(0, 0, bounds.width() - accessoryWidth, bounds.height()), bounds.width()));
    if (mAccessoryView) {
        const Size size = mAccessoryView->sizeThatFits({});
        // Centred in the accessory strip: a 20 by 20 view in a 320 by 44 row lands at x = 280 + 10
        // = 290 and y = 12.
        mAccessoryView->setFrame(
            mirror(Rect(bounds.width() - accessoryWidth + (accessoryWidth - size.width) / 2, std::floor((bounds.height() - size.height) / 2),
                        size.width, size.height),
                   bounds.width()));
    }
    // The labels live inside the content view, so they are measured and mirrored against its
    // width, not the cell's.
    const double width = mContentView->frame().width();
    const double height = bounds.height();
    const double inset = mSeparatorInset.left;
    const Size title = mTextLabel->intrinsicContentSize();
    if (mStyle == Style::Subtitle && mDetailTextLabel) {
        const Size detail = mDetailTextLabel->intrinsicContentSize();
        // The two lines are centred as one block: heights 20 and 15 in a row of 44 put the title
        // at 4 and the detail at 24.
        const double top = std::floor((height - title.height - detail.height) / 2);
        mTextLabel->setFrame(mirror(Rect(inset, top, std::min(title.width, width - inset), title.height), width));
        mDetailTextLabel->setFrame(mirror(Rect(inset, top + title.height, std::min(detail.width, width - inset), detail.height), width));
        return;
    }
    double trailing = width - kDefaultSeparatorInset;
    if (mDetailTextLabel && mDetailTextLabel->hasText()) {
        const Size detail = mDetailTextLabel->intrinsicContentSize();
        mDetailTextLabel->setFrame(mirror(Rect(trailing - detail.width, std::floor((height - detail.height) / 2), detail.width, detail.height), width));
        // The title must end 6 before the detail. In a content width of 280, a 60 wide detail
        // starts at 265 - 60 = 205, so the title may reach 199.
        trailing -= detail.width + 6;
    } else if (mDetailTextLabel) {
        mDetailTextLabel->setFrame(Rect());
    }
    mTextLabel->setFrame(
        mirror(Rect(inset, std::floor((height - title.height) / 2), std::max(0.0, std::min(title.width, trailing - inset)), title.height), width));
}

namespace {

void collectLabels(const View& view, std::vector<std::string>& texts)
{
    for (const auto& subview : view.subviews()) {
        // A text entry speaks for itself (see KeyInput), not through its labels.
        if (subview->isHidden() || dynamic_cast<const KeyInput*>(subview.get())) continue;
        if (const auto* label = dynamic_cast<const Label*>(subview.get())) {
            if (label->hasText()) texts.push_back(*label->text());
            continue;
        }
        // Goes depth first, so texts come out in subview order, with nested ones at their
        // container's place.
        collectLabels(*subview, texts);
    }
}

}  // namespace

std::string TableViewCell::accessibilityLabel() const
{
    if (mTextLabel && mTextLabel->hasText()) return *mTextLabel->text();
    if (!mContentView) return {};
    std::vector<std::string> texts;
    collectLabels(*mContentView, texts);
    if (mDetailTextLabel && mDetailTextLabel->hasText()) std::erase(texts, *mDetailTextLabel->text());
    std::string joined;
    // Texts "Name" and "City" become "Name, City".
    for (const auto& text : texts) joined += (joined.empty() ? "" : ", ") + text;
    return joined;
}

std::string TableViewCell::accessibilityValue() const
{
    if (mDetailTextLabel && mDetailTextLabel->hasText() && mTextLabel && mTextLabel->hasText()) return *mDetailTextLabel->text();
    return {};
}
