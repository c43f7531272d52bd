/*
 * Loads a screen's view on demand, runs its appearance hooks in pairs and links presenting and
 * presented screens. For a screen in a navigation container, the container holds the presentation,
 * so presenting, asking and dismissing are all redirected to it. The presenter owns the presented
 * screen, and the link back is weak, which avoids a cycle.
 */
#include "platform/ui/ViewController.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

std::shared_ptr<View> ViewController::view()
{
    if (!mView) {
        mView = loadView();
        // Runs with mView already set, so viewDidLoad may call view(). loadView may not: it would
        // be entered again without end.
        viewDidLoad();
    }
    return mView;
}

std::shared_ptr<View> ViewController::loadView() { return View::make(); }

bool ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated)
{
    // A screen in a navigation container presents from the container, over the whole stack.
    if (const auto navigation = mNavigationController.lock()) return navigation->presentViewController(controller, animated);
    // One presentation at a time on either side: a controller that is already presented is refused
    // too.
    if (!controller || mPresented || controller->mPresenting.lock()) return false;
    mPresented = controller;
    controller->mPresenting = weakAs<ViewController>();
    if (const auto window = view()->window()) {
        const auto presentedView = controller->view();
        const Rect bounds = window->bounds();
        // In a 1024 by 768 window the sheet's origin is ((1024 - 540) / 2, (768 - 620) / 2) =
        // (242, 74).
        if (controller->mPresentationStyle == PresentationStyle::FormSheet)
            presentedView->setFrame(Rect((bounds.width() - kFormSheetWidth) / 2, (bounds.height() - kFormSheetHeight) / 2, kFormSheetWidth,
                                         kFormSheetHeight));
        else
            presentedView->setFrame(bounds);
        window->addSubview(presentedView);
    }
    (void)animated;
    controller->beginAppearance();
    return true;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const
{
    if (auto presenting = mPresenting.lock()) return presenting;
    if (const auto navigation = mNavigationController.lock()) return navigation->presentingViewController();
    return nullptr;
}

const std::shared_ptr<ViewController>& ViewController::presentedViewController() const
{
    if (const auto navigation = mNavigationController.lock()) return navigation->mPresented;
    return mPresented;
}

void ViewController::dismissViewController(bool animated)
{
    std::shared_ptr<ViewController> container = sharedAs<ViewController>();
    if (const auto navigation = mNavigationController.lock()) container = navigation;
    if (container->mPresented) {
        // Taken out before the hooks run, so they already see nothing presented here; the local
        // keeps the screen alive until the end.
        const auto presented = std::move(container->mPresented);
        container->mPresented = nullptr;
        // Lets the responder resign by its own method while still in the window; removal alone
        // would just clear the window's record. The check avoids loading a view only to dismiss
        // it.
        if (presented->isViewLoaded()) presented->view()->endEditing();
        presented->endAppearance();
        if (presented->isViewLoaded()) presented->view()->removeFromSuperview();
        presented->mPresenting.reset();
        return;
    }
    // The presenter finds this container in its mPresented and takes the branch above.
    if (const auto presenting = container->mPresenting.lock()) presenting->dismissViewController(animated);
}

void ViewController::beginAppearance()
{
    // Makes repeated calls harmless: the hooks run once until endAppearance.
    if (mAppeared) return;
    // Loads the view, so viewDidLoad comes before viewWillAppear.
    view();
    viewWillAppear(false);
    mAppeared = true;
    viewDidAppear(false);
}

void ViewController::endAppearance()
{
    if (!mAppeared) return;
    viewWillDisappear(false);
    mAppeared = false;
    viewDidDisappear(false);
}
