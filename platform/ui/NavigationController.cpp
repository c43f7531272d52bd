#include "platform/ui/NavigationController.h"

#include "platform/ui/View.h"

std::shared_ptr<NavigationController> NavigationController::make(const std::shared_ptr<ViewController>& root)
{
    auto navigation = std::shared_ptr<NavigationController>(new NavigationController());
    if (root) {
        root->mNavigationController = navigation;
        navigation->mStack.push_back(root);
    }
    return navigation;
}

std::shared_ptr<View> NavigationController::loadView()
{
    auto view = View::make();
    view->setDebugName("navigationView");
    mNavigationBar = View::make();
    mNavigationBar->setDebugName("navigationBar");
    view->addSubview(mNavigationBar);
    return view;
}

void NavigationController::show(const std::shared_ptr<ViewController>& controller)
{
    const auto container = view();
    const Rect bounds = container->frame().size.isEmpty() ? Rect() : container->bounds();
    mNavigationBar->setFrame(Rect(0, 0, bounds.width(), kNavigationBarHeight));
    const auto child = controller->view();
    child->setFrame(Rect(0, kNavigationBarHeight, bounds.width(), std::max(0.0, bounds.height() - kNavigationBarHeight)));
    container->addSubview(child);
}

void NavigationController::viewWillAppear(bool)
{
    if (const auto top = topViewController()) {
        show(top);
        top->beginAppearance();
    }
}

void NavigationController::viewDidDisappear(bool)
{
    if (const auto top = topViewController()) top->endAppearance();
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool)
{
    if (!controller || controller->mNavigationController.lock()) return;
    const auto previous = topViewController();
    controller->mNavigationController = sharedAs<NavigationController>();
    mStack.push_back(controller);
    if (!isBeingShown()) return;
    if (previous) {
        previous->view()->endEditing();
        previous->endAppearance();
        previous->view()->removeFromSuperview();
    }
    show(controller);
    controller->beginAppearance();
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool)
{
    if (mStack.size() < 2) return nullptr;
    auto popped = mStack.back();
    mStack.pop_back();
    if (popped->isViewLoaded()) popped->view()->endEditing();
    popped->endAppearance();
    if (popped->isViewLoaded()) popped->view()->removeFromSuperview();
    popped->mNavigationController.reset();
    if (isBeingShown()) {
        const auto top = topViewController();
        show(top);
        top->beginAppearance();
    }
    return popped;
}
