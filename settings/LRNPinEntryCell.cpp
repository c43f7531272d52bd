/*
 * Builds a table row with a prompt label above the code entry, and passes first-responder requests
 * on to that entry. The cell is registered under its class name with makeEmpty() as the factory,
 * which returns a cell that has no prompt or entry yet. setUp() creates both and asks for a
 * constraint pass. updateConstraints() uses both without a check, so it may run only after
 * setUp().
 */
#include "settings/LRNPinEntryCell.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/orvellakit/product/OVKStrings.h"
#include "platform/ui/Label.h"
#include "settings/LRNPinEntryView.h"

namespace {

const bool registered = ClassRegistry::shared().registerClass(std::string(LRNPinEntryCell::kClassName), [] { return LRNPinEntryCell::makeEmpty(); });

constexpr double kContentHeight = 88.0;
constexpr double kBottomSpacing = 12.0;

}  // namespace

std::shared_ptr<LRNPinEntryCell> LRNPinEntryCell::makeEmpty() { return std::shared_ptr<LRNPinEntryCell>(new LRNPinEntryCell()); }

void LRNPinEntryCell::setUp(Style style, const std::string& reuseIdentifier)
{
    TableViewCell::setUp(style, reuseIdentifier);
    // The priority is high but not required, so a height the table imposes on the row can win over
    // the 88 points without a conflict.
    auto height = contentView()->heightAnchor().constraintEqualToConstant(kContentHeight);
    height->setPriority(LayoutConstraint::kPriorityDefaultHigh);
    height->setActive(true);

    mPromptLabel = Label::make();
    mPromptLabel->setDebugName("promptLabel");
    mPromptLabel->setText(OVKLocalizedString("Enter the code provided by the teacher to add this class:"));
    mPromptLabel->setFont(Font::systemFont(Font::smallSystemFontSize()));
    mPromptLabel->setTextColor(Color::rgba(109.0 / 255, 109.0 / 255, 114.0 / 255, 1));
    mPromptLabel->setTextAlignment(Label::Alignment::Center);
    mPromptLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    contentView()->addSubview(mPromptLabel);

    mPinEntryView = LRNPinEntryView::make();
    mPinEntryView->setTranslatesAutoresizingMaskIntoConstraints(false);
    contentView()->addSubview(mPinEntryView);
    setNeedsUpdateConstraints();
}

// Before setUp() there is no entry, so the cell declines to become first responder. Resigning then
// succeeds, because nothing holds the keyboard.
bool LRNPinEntryCell::canBecomeFirstResponder() const { return mPinEntryView && mPinEntryView->canBecomeFirstResponder(); }
bool LRNPinEntryCell::becomeFirstResponder() { return mPinEntryView && mPinEntryView->becomeFirstResponder(); }
bool LRNPinEntryCell::resignFirstResponder() { return !mPinEntryView || mPinEntryView->resignFirstResponder(); }

void LRNPinEntryCell::updateConstraints()
{
    // The old set must be deactivated before the list is replaced; otherwise it would stay active
    // with no handle left to remove it.
    LayoutConstraint::deactivate(mActiveConstraints);
    const auto& content = contentView();
    // The vertical chain runs from the top through prompt and entry to 12 points above the bottom,
    // so an 88-point row leaves them 76.
    mActiveConstraints = {mPromptLabel->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
                          mPromptLabel->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
                          mPromptLabel->topAnchor().constraintEqualTo(content->topAnchor()),
                          mPinEntryView->centerXAnchor().constraintEqualTo(content->centerXAnchor()),
                          mPinEntryView->topAnchor().constraintEqualTo(mPromptLabel->bottomAnchor()),
                          mPinEntryView->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -kBottomSpacing)};
    LayoutConstraint::activate(mActiveConstraints);
    TableViewCell::updateConstraints();
}
