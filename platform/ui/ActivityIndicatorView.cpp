/*
 * Keeps the hidden flag in step with starting, stopping and the hides-when-stopped setting.
 */
#include "platform/ui/ActivityIndicatorView.h"

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::make(Style style)
{
    auto view = std::shared_ptr<ActivityIndicatorView>(new ActivityIndicatorView(style));
    view->setFrame(Rect(0, 0, kSide, kSide));
    // A new spinner is stopped and hides when stopped, so it must start hidden.
    view->setHidden(true);
    return view;
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides)
{
    mHidesWhenStopped = hides;
    // While it runs the spinner stays visible; once stopped, passing false shows it again.
    if (!mAnimating) setHidden(hides);
}

void ActivityIndicatorView::startAnimating()
{
    mAnimating = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating()
{
    mAnimating = false;
    if (mHidesWhenStopped) setHidden(true);
}
