/*
 * Lays out a row for editing one property, in columns for name, image, value field and detail
 * text. setUp() creates the views and the constraints that stay for the cell's life, then requests
 * a constraint pass. updateConstraints() rebuilds the rest from whether the image view holds an
 * image at that moment, so it must run again after the image changes. The cell is registered by
 * class name, which is how a table can ask for it.
 */
#include "settings/LRNPropertyValueCell.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

namespace {

const bool registered =
    ClassRegistry::shared().registerClass(std::string(LRNPropertyValueCell::kClassName), [] { return LRNPropertyValueCell::makeEmpty(); });

}  // namespace

std::shared_ptr<LRNPropertyValueCell> LRNPropertyValueCell::makeEmpty()
{
    return std::shared_ptr<LRNPropertyValueCell>(new LRNPropertyValueCell());
}

void LRNPropertyValueCell::setUp(Style style, const std::string& reuseIdentifier)
{
    TableViewCell::setUp(style, reuseIdentifier);
    setTranslatesAutoresizingMaskIntoConstraints(false);
    const auto& content = contentView();
    // Below required priority, so that a row height set by the table can override the 44 points
    // without a conflict.
    auto height = content->heightAnchor().constraintEqualToConstant(kContentHeight);
    height->setPriority(LayoutConstraint::kPriorityDefaultHigh);
    height->setActive(true);

    mNameLabel = Label::make();
    mNameLabel->setDebugName("nameLabel");
    content->addSubview(mNameLabel);
    // A fixed name width lines up the values of neighbouring rows. The constraint is kept apart
    // from the active list, so later passes leave it alone.
    mNameLabelWidthConstraint = mNameLabel->widthAnchor().constraintEqualToConstant(kNameLabelWidth);
    mNameLabelWidthConstraint->setActive(true);

    mValueImageView = ImageView::make();
    mValueImageView->setDebugName("valueImageView");
    content->addSubview(mValueImageView);
    mValueField = TextField::make();
    mValueField->setDebugName("valueField");
    content->addSubview(mValueField);

    mDetailLabel = Label::make();
    mDetailLabel->setDebugName("detailLabel");
    // The setting for darker colors is read only here; a cell that is already set up keeps the
    // color it got.
    mDetailLabel->setTextColor(Accessibility::darkerSystemColorsEnabled() ? Color::white(0.25, 1.0) : Color::systemGray());
    // High hugging holds the detail text to its own width and leaves spare room to the value
    // field.
    mDetailLabel->setContentHuggingPriority(LayoutConstraint::kPriorityDefaultHigh, View::Axis::Horizontal);
    content->addSubview(mDetailLabel);

    // The casts give the list one element type. Autoresizing must be off for all four views, or
    // its constraints would compete with those added in updateConstraints().
    for (const auto& view : {std::static_pointer_cast<View>(mNameLabel), std::static_pointer_cast<View>(mValueImageView),
                             std::static_pointer_cast<View>(mValueField), std::static_pointer_cast<View>(mDetailLabel)})
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
    setNeedsUpdateConstraints();
}

void LRNPropertyValueCell::updateConstraints()
{
    LayoutConstraint::deactivate(mActiveConstraints);
    const auto& content = contentView();
    const bool hasImage = mValueImageView->image() != nullptr;
    using A = LayoutAnchor::Attribute;
    // Without an image both its width and the gap before it are zero. The field then starts 108
    // points after the leading margin (100 + 0 + 0 + 8), and with an image 148 (100 + 8 + 32 + 8).
    mActiveConstraints = {
        mNameLabel->leadingAnchor().constraintEqualTo(content->marginsAnchor(A::Leading)),
        mNameLabel->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        mValueImageView->leadingAnchor().constraintEqualTo(mNameLabel->trailingAnchor(), hasImage ? kSpacing : 0.0),
        mValueImageView->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        mValueImageView->widthAnchor().constraintEqualToConstant(hasImage ? kImageSide : 0.0),
        mValueImageView->heightAnchor().constraintEqualTo(mValueImageView->widthAnchor()),
        mValueField->leadingAnchor().constraintEqualTo(mValueImageView->trailingAnchor(), kSpacing),
        mValueField->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        mDetailLabel->leadingAnchor().constraintEqualTo(mValueField->trailingAnchor(), kSpacing),
        mDetailLabel->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kTrailingMargin),
        mDetailLabel->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
    };
    LayoutConstraint::activate(mActiveConstraints);
    TableViewCell::updateConstraints();
}
