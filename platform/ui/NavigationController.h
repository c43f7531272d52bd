#pragma once

#include <memory>
#include <vector>

#include "platform/ui/ViewController.h"

// A stack of screens under a navigation bar; the top one is shown. Keeps its screens.
class NavigationController final : public ViewController {
public:
    static constexpr double kNavigationBarHeight = 44;

    static std::shared_ptr<NavigationController> make(const std::shared_ptr<ViewController>& root);
    std::string_view className() const override { return "NavigationController"; }

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return mStack; }
    std::shared_ptr<ViewController> topViewController() const { return mStack.empty() ? nullptr : mStack.back(); }
    const std::shared_ptr<View>& navigationBar() const { return mNavigationBar; }

    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // The screen taken off, or nullptr when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);

protected:
    std::shared_ptr<View> loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    NavigationController() = default;
    void show(const std::shared_ptr<ViewController>& controller);

    std::vector<std::shared_ptr<ViewController>> mStack;
    std::shared_ptr<View> mNavigationBar;
};
