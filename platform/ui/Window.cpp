/*
 * Hosts the root screen's view and decides where key input goes. The first responder is held
 * weakly, and the keyboard follows from it: it is up while that view is a KeyInput. Changes of
 * focus go through setFirstResponder or clearFirstResponder, which call updateKeyboard, and this
 * posts a notification when the visibility changes. Typed text is handed straight to the
 * responder.
 */
#include "platform/ui/Window.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KeyInput.h"
#include "platform/ui/ToolkitNotifications.h"
#include "platform/ui/ViewController.h"

std::shared_ptr<Window> Window::make(const Rect& frame)
{
    auto window = std::shared_ptr<Window>(new Window());
    window->setFrame(frame);
    return window;
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller)
{
    if (mRootViewController) mRootViewController->view()->removeFromSuperview();
    mRootViewController = std::move(controller);
    // Null is allowed and leaves the window without a root screen.
    if (!mRootViewController) return;
    const auto view = mRootViewController->view();
    view->setFrame(bounds());
    addSubview(view);
    // Comes after addSubview, so that the appearance hooks can already reach the window from their
    // view.
    mRootViewController->beginAppearance();
}

Rect Window::keyboardFrame() const
{
    // Hidden, the keyboard lies just below the bottom edge: in a window 800 high its top is at
    // 800, and shown it is at 800 - kKeyboardHeight.
    if (!mKeyboardVisible) return Rect(0, frame().height(), frame().width(), kKeyboardHeight);
    return Rect(0, frame().height() - kKeyboardHeight, frame().width(), kKeyboardHeight);
}

bool Window::setFirstResponder(const std::shared_ptr<View>& view)
{
    if (const auto current = mFirstResponder.lock(); current && current != view) {
        // The keyboard stays up while the focus passes from one entry to the next.
        mHandingOver = true;
        // Resigning ends in clearFirstResponder, which skips updateKeyboard while the flag is set;
        // otherwise each step between fields would post a hide and a show.
        const bool resigned = current->resignFirstResponder();
        mHandingOver = false;
        // The old responder keeps the focus and the new view gets none.
        if (!resigned) return false;
    }
    mFirstResponder = view;
    mReturnKeyEnabled = true;
    // Also hides the keyboard when the new responder takes no key input.
    updateKeyboard();
    return true;
}

void Window::clearFirstResponder()
{
    mFirstResponder.reset();
    if (!mHandingOver) updateKeyboard();
}

void Window::updateKeyboard()
{
    const auto responder = mFirstResponder.lock();
    const bool wanted = responder && dynamic_cast<KeyInput*>(responder.get());
    if (wanted == mKeyboardVisible) return;
    // Set before keyboardFrame() is called, which reads it to give the end position.
    mKeyboardVisible = wanted;
    const Rect end = keyboardFrame();
    NotificationCenter::defaultCenter()->post(std::string(wanted ? kKeyboardDidShowNotification : kKeyboardDidHideNotification),
                                              sharedAs<Window>(),
                                              {{std::string(kKeyboardFrameEndXKey), Value(end.minX())},
                                               {std::string(kKeyboardFrameEndYKey), Value(end.minY())},
                                               {std::string(kKeyboardFrameEndWidthKey), Value(end.width())},
                                               {std::string(kKeyboardFrameEndHeightKey), Value(end.height())}});
}

bool Window::typeText(std::string_view text)
{
    const auto responder = mFirstResponder.lock();
    // A cross-cast, as KeyInput is a separate base beside View; the strong pointer above keeps the
    // object alive during the call.
    auto* input = responder ? dynamic_cast<KeyInput*>(responder.get()) : nullptr;
    if (!input) return false;
    input->insertText(text);
    return true;
}

bool Window::typeDeleteBackward()
{
    const auto responder = mFirstResponder.lock();
    auto* input = responder ? dynamic_cast<KeyInput*>(responder.get()) : nullptr;
    if (!input) return false;
    input->deleteBackward();
    return true;
}

void Window::layoutTree()
{
    // Constraints first, so that layoutSubviews finds them up to date.
    updateConstraintsIfNeeded();
    layoutIfNeeded();
}
