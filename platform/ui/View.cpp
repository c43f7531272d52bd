/*
 * Keeps the tree of views and runs the passes over it. Questions about window, direction,
 * visibility and coordinates climb the weak superview links, while layout and constraint updates
 * go down through the owned subviews. The focus is stored in the window, not in the view: the
 * responder methods find the window by climbing and then ask it, so a view outside a window cannot
 * take the focus.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

void View::setFrame(const Rect& frame)
{
    // Subview frames are relative to this view, so a mere move leaves them valid.
    if (frame.size != mFrame.size) mNeedsLayout = true;
    mFrame = frame;
}

bool View::isHiddenInTree() const
{
    for (const View* view = this; view; view = view->mSuperview.lock().get())
        if (view->mHidden) return true;
    return false;
}

void View::addSubview(const std::shared_ptr<View>& view)
{
    if (!view || view.get() == this) return;
    // A view has one superview at a time; adding it again to the same one moves it to the end.
    view->removeFromSuperview();
    view->mSuperview = weakAs<View>();
    mSubviews.push_back(view);
    setNeedsLayout();
}

void View::removeFromSuperview()
{
    const auto superview = mSuperview.lock();
    if (!superview) return;
    // Must come before the link to the superview is cut, because window() climbs through that
    // link.
    if (isFirstResponder() || (window() && window()->firstResponder() && window()->firstResponder()->isDescendantOf(*this)))
        window()->clearFirstResponder();
    auto& siblings = superview->mSubviews;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](const auto& sibling) { return sibling.get() == this; }),
                   siblings.end());
    mSuperview.reset();
}

std::shared_ptr<Window> View::window() const
{
    const View* view = this;
    // Owns the ancestor that the raw pointer stands on, since the links upwards are weak.
    std::shared_ptr<View> holder;
    while (auto superview = view->mSuperview.lock()) {
        holder = superview;
        view = holder.get();
    }
    if (auto window = dynamic_cast<const Window*>(view)) return std::const_pointer_cast<Window>(window->sharedAs<Window>());
    return nullptr;
}

bool View::isDescendantOf(const View& ancestor) const
{
    // Starts at the view itself, so a view counts as its own descendant; endEditing on a focused
    // field relies on that.
    for (auto view = sharedAs<View>(); view; view = view->superview())
        if (view.get() == &ancestor) return true;
    return false;
}

Rect View::convertRectToWindow(const Rect& rect) const
{
    Rect converted = rect;
    // Adds up the origins below the window: a view at (10, 20) in a parent at (5, 100) turns (0,
    // 0) into (15, 120). The window's own origin is left out.
    for (auto view = sharedAs<View>(); view && !dynamic_cast<const Window*>(view.get()); view = view->superview())
        converted = converted.offsetBy(view->mFrame.minX(), view->mFrame.minY());
    return converted;
}

View::LayoutDirection View::effectiveLayoutDirection() const
{
    for (auto view = sharedAs<View>(); view; view = view->superview()) {
        // The nearest forced direction wins over those further up.
        if (view->mSemanticContent == SemanticContent::ForceRightToLeft) return LayoutDirection::RightToLeft;
        if (view->mSemanticContent == SemanticContent::ForceLeftToRight) return LayoutDirection::LeftToRight;
    }
    return LayoutDirection::LeftToRight;
}

void View::layoutIfNeeded()
{
    if (mNeedsLayout) {
        // Cleared first, so that a setNeedsLayout made during layoutSubviews stays marked for the
        // next pass.
        mNeedsLayout = false;
        layoutSubviews();
    }
    // A copy: layout may add or remove subviews.
    const auto subviews = mSubviews;
    // Visited even when this view was not marked, because a mark on a subview is not passed up.
    for (const auto& subview : subviews) subview->layoutIfNeeded();
}

Size View::sizeThatFits(const Size&) const
{
    const Size intrinsic = intrinsicContentSize();
    // Turns the -1 of "no wish" into 0, so sizeToFit never sets a negative size.
    return {std::max(0.0, intrinsic.width), std::max(0.0, intrinsic.height)};
}

void View::sizeToFit()
{
    const Size size = sizeThatFits({mFrame.width(), mFrame.height()});
    setFrame(Rect(mFrame.minX(), mFrame.minY(), size.width, size.height));
}

void View::updateConstraintsIfNeeded()
{
    const auto subviews = mSubviews;
    for (const auto& subview : subviews) subview->updateConstraintsIfNeeded();
    // Runs after the subviews' updates. The base updateConstraints clears the flag; an override
    // that does not call it runs again on each pass.
    if (mNeedsUpdateConstraints) updateConstraints();
}

void View::installConstraint(std::shared_ptr<LayoutConstraint> constraint) { mConstraints.push_back(std::move(constraint)); }

void View::uninstallConstraint(const LayoutConstraint& constraint)
{
    // Matches by identity, so an equal but separate constraint stays installed.
    std::erase_if(mConstraints, [&](const auto& installed) { return installed.get() == &constraint; });
}

void View::addGestureRecognizer(const std::shared_ptr<TapGestureRecognizer>& recognizer)
{
    if (!recognizer) return;
    recognizer->setView(weakAs<View>());
    mGestureRecognizers.push_back(recognizer);
}

void View::tap()
{
    if (!mUserInteractionEnabled || isHiddenInTree()) return;
    // A copy, as an action may add a recogniser to this view; that one first fires on the next
    // tap.
    const auto recognizers = mGestureRecognizers;
    for (const auto& recognizer : recognizers) recognizer->recognize();
}

bool View::becomeFirstResponder()
{
    const auto window = this->window();
    if (!window || !canBecomeFirstResponder()) return false;
    if (isFirstResponder()) return true;
    // Fails when the present first responder refuses to resign.
    return window->setFirstResponder(sharedAs<View>());
}

bool View::resignFirstResponder()
{
    if (!canResignFirstResponder()) return false;
    if (isFirstResponder()) window()->clearFirstResponder();
    return true;
}

bool View::isFirstResponder() const
{
    const auto window = this->window();
    return window && window->firstResponder().get() == this;
}

bool View::endEditing()
{
    const auto window = this->window();
    if (!window) return true;
    const auto responder = window->firstResponder();
    // A focus held outside this view is left alone and counts as success.
    if (!responder || !responder->isDescendantOf(*this)) return true;
    return responder->resignFirstResponder();
}
