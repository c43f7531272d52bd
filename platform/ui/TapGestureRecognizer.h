#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/Object.h"

class View;

// Calls its action when its view is tapped. The target is held weakly: a recogniser does not keep
// the object that listens to it.
class TapGestureRecognizer final : public Object {
public:
    using Action = std::function<void(Object& target, TapGestureRecognizer& recognizer)>;

    static std::shared_ptr<TapGestureRecognizer> make(const std::shared_ptr<Object>& target, Action action);
    std::string_view className() const override { return "TapGestureRecognizer"; }

    std::shared_ptr<View> view() const { return mView.lock(); }
    bool isEnabled() const { return mEnabled; }
    void setEnabled(bool enabled) { mEnabled = enabled; }

private:
    friend class View;
    TapGestureRecognizer(std::weak_ptr<Object> target, Action action) : mTarget(std::move(target)), mAction(std::move(action)) {}
    void setView(std::weak_ptr<View> view) { mView = std::move(view); }
    void recognize();

    std::weak_ptr<Object> mTarget;
    Action mAction;
    std::weak_ptr<View> mView;
    bool mEnabled = true;
};
