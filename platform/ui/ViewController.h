#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"

class BarButtonItem;
class NavigationController;
class View;

// A screen: a view loaded on first use, a navigation item, and the modal presentation of another
// screen. A presented screen is kept by the one that presents it; the way back (presenting screen,
// navigation container) is weak. Appearance hooks run synchronously: nothing is animated.
class ViewController : public Object {
public:
    enum class PresentationStyle { FullScreen, FormSheet };
    struct NavigationItem {
        std::optional<std::string> title;
        std::shared_ptr<BarButtonItem> leftBarButtonItem;
        std::shared_ptr<BarButtonItem> rightBarButtonItem;
    };
    // The frame a form sheet takes, centred in its window.
    static constexpr double kFormSheetWidth = 540;
    static constexpr double kFormSheetHeight = 620;

    static std::shared_ptr<ViewController> make() { return std::shared_ptr<ViewController>(new ViewController()); }
    std::string_view className() const override { return "ViewController"; }

    // Loads the view (loadView, then viewDidLoad) on first use.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return mView != nullptr; }

    const std::optional<std::string>& title() const { return mTitle; }
    void setTitle(std::optional<std::string> title) { mTitle = std::move(title); }
    NavigationItem& navigationItem() { return mNavigationItem; }
    const NavigationItem& navigationItem() const { return mNavigationItem; }

    // The container this screen was pushed into, if any.
    std::shared_ptr<NavigationController> navigationController() const { return mNavigationController.lock(); }

    PresentationStyle modalPresentationStyle() const { return mPresentationStyle; }
    void setModalPresentationStyle(PresentationStyle style) { mPresentationStyle = style; }
    // Presents `controller` over this screen; false when this screen presents another already.
    bool presentViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // Dismisses what this screen presents, or else this screen (or its container) itself.
    void dismissViewController(bool animated);
    // What this screen, or its navigation container, presents.
    const std::shared_ptr<ViewController>& presentedViewController() const;
    // The screen that presents this one or its navigation container.
    std::shared_ptr<ViewController> presentingViewController() const;
    bool isBeingShown() const { return mAppeared; }

    // Called by containers and the window as the screen comes and goes.
    void beginAppearance();
    void endAppearance();

protected:
    ViewController() = default;

    virtual std::shared_ptr<View> loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}

private:
    friend class NavigationController;

    std::shared_ptr<View> mView;
    std::optional<std::string> mTitle;
    NavigationItem mNavigationItem;
    std::weak_ptr<NavigationController> mNavigationController;
    std::weak_ptr<ViewController> mPresenting;
    std::shared_ptr<ViewController> mPresented;
    PresentationStyle mPresentationStyle = PresentationStyle::FullScreen;
    bool mAppeared = false;
};
