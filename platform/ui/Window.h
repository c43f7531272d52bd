#pragma once

#include <memory>
#include <string_view>

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

class ViewController;

// The root of a tree of views: holds the root screen, the one first responder and the keyboard.
// When a view that takes key input becomes first responder the keyboard comes up (did-show, with
// its frame); when none is left it goes (did-hide).
class Window final : public View {
public:
    static constexpr double kKeyboardHeight = 264;
    // Points per pixel of the screen.
    static constexpr double kScreenScale = 2.0;

    static std::shared_ptr<Window> make(const Rect& frame = Rect(0, 0, 768, 1024));
    std::string_view className() const override { return "Window"; }

    const std::shared_ptr<ViewController>& rootViewController() const { return mRootViewController; }
    // Shows the screen's view filling the window.
    void setRootViewController(std::shared_ptr<ViewController> controller);

    std::shared_ptr<View> firstResponder() const { return mFirstResponder.lock(); }

    bool isKeyboardVisible() const { return mKeyboardVisible; }
    Rect keyboardFrame() const;
    // Whether the keyboard's return key can be pressed (a key-input view may turn it off).
    bool isReturnKeyEnabled() const { return mReturnKeyEnabled; }
    void setReturnKeyEnabled(bool enabled) { mReturnKeyEnabled = enabled; }

    // Typing: to the first responder when it takes key input; false when nothing took it.
    bool typeText(std::string_view text);
    bool typeDeleteBackward();

    // Runs pending constraint updates and layout of the whole tree.
    void layoutTree();

private:
    friend class View;
    Window() = default;
    bool setFirstResponder(const std::shared_ptr<View>& view);
    void clearFirstResponder();
    void updateKeyboard();

    std::shared_ptr<ViewController> mRootViewController;
    std::weak_ptr<View> mFirstResponder;
    bool mKeyboardVisible = false;
    bool mReturnKeyEnabled = true;
    bool mHandingOver = false;
};
