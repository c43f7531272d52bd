/*
 * Shows a group's title with a spinner that turns itself on and off through delayed calls on the
 * main run loop. ListController makes the view by class name, calls setUpWithSpecifier(), which
 * sets the title and starts the cycle, and then asks for its height. Each toggle schedules the
 * next one, so the cycle needs no outside driver.
 */
#include "settings/LRNActivityIndicatorHeaderView.h"

#include <cmath>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/list/Specifier.h"

namespace {

// Runs during static initialization, so that the class can be made by name when a group asks for
// it.
const bool registered = ClassRegistry::shared().registerClass(std::string(LRNActivityIndicatorHeaderView::kClassName),
                                                              [] { return LRNActivityIndicatorHeaderView::make(); });

// Names the pending call; scheduling and cancelling must use the same name to meet.
constexpr std::string_view kTogglePerform = "toggleSpinnerAnimation";

}  // namespace

std::shared_ptr<LRNActivityIndicatorHeaderView> LRNActivityIndicatorHeaderView::make()
{
    auto view = std::shared_ptr<LRNActivityIndicatorHeaderView>(new LRNActivityIndicatorHeaderView());
    view->setDebugName("activityIndicatorHeaderView");
    view->mLabel = Label::make();
    view->mLabel->setFont(Font::groupedSectionHeader());
    view->mLabel->setTextColor(Color::groupedSectionHeaderText());
    view->addSubview(view->mLabel);
    view->mSpinner = ActivityIndicatorView::make(ActivityIndicatorView::Style::Gray);
    // In the paused half of the cycle the spinner disappears instead of standing still.
    view->mSpinner->setHidesWhenStopped(true);
    view->addSubview(view->mSpinner);
    return view;
}

void LRNActivityIndicatorHeaderView::setUpWithSpecifier(const std::shared_ptr<Specifier>& specifier)
{
    setName(specifier ? specifier->title() : std::nullopt);
    toggleSpinnerAnimation();
}

std::optional<std::string> LRNActivityIndicatorHeaderView::name() const { return mLabel->text(); }

void LRNActivityIndicatorHeaderView::setName(std::optional<std::string> name)
{
    mLabel->setText(std::move(name));
    setNeedsLayout();
}

// Depends on the spinner's height, not on the title or the width offered: a spinner 20 high gives
// 44.
double LRNActivityIndicatorHeaderView::preferredHeightForWidth(double) { return mSpinner->frame().height() + kVerticalPadding; }

void LRNActivityIndicatorHeaderView::toggleSpinnerAnimation()
{
    if (mSpinner->isAnimating())
        mSpinner->stopAnimating();
    else
        mSpinner->startAnimating();
    auto& loop = RunLoop::main();
    // Cancelling first keeps at most one toggle pending; otherwise a direct call would add a
    // second chain of toggles beside the running one.
    loop.cancelPerforms(this, kTogglePerform);
    // The run loop holds the view weakly: once the view is gone, nothing more runs.
    loop.performAfterDelay(sharedAs<Object>(), std::string(kTogglePerform), {}, kToggleInterval, [](const std::shared_ptr<Object>& target, const Value&) {
        static_cast<LRNActivityIndicatorHeaderView&>(*target).toggleSpinnerAnimation();
    });
}

void LRNActivityIndicatorHeaderView::layoutSubviews()
{
    // The inset follows the table's separators when the table is the direct superview, and is 15
    // otherwise.
    const auto table = std::dynamic_pointer_cast<TableView>(superview());
    const double inset = table ? table->separatorInset().left : 15.0;
    const double width = bounds().width();
    mLabel->sizeToFit();
    const Size label = mLabel->frame().size;
    // With width 320, inset 15 and a label 100 wide, the label starts at 15 and the spinner at
    // 125. Right to left, the label starts at 205 and the spinner ends at 195.
    const double labelX = isRightToLeft() ? width - inset - label.width : inset;
    const Rect labelFrame(labelX, bounds().height() - label.height - kBottomSpacing, label.width, label.height);
    mLabel->setFrame(labelFrame);
    const Size spinner = mSpinner->frame().size;
    const double spinnerX = isRightToLeft() ? labelFrame.minX() - kSpinnerSpacing - spinner.width : labelFrame.maxX() + kSpinnerSpacing;
    // Centred on the label's height, not the header's, and floored to a whole coordinate.
    mSpinner->setFrame(Rect(spinnerX, std::floor(labelFrame.minY() + (label.height - spinner.height) / 2), spinner.width, spinner.height));
}
