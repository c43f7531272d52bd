#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Object.h"

// A button of a navigation bar. Its target is held weakly.
class BarButtonItem final : public Object {
public:
    enum class Style { Plain, Done };
    using Action = std::function<void(Object& target, BarButtonItem& item)>;

    static std::shared_ptr<BarButtonItem> make(std::string title, Style style, const std::shared_ptr<Object>& target, Action action);
    std::string_view className() const override { return "BarButtonItem"; }

    const std::string& title() const { return mTitle; }
    Style style() const { return mStyle; }
    bool isEnabled() const { return mEnabled; }
    void setEnabled(bool enabled) { mEnabled = enabled; }
    // A press: the action runs while the item is enabled.
    void tap();

private:
    BarButtonItem(std::string title, Style style, std::weak_ptr<Object> target, Action action)
        : mTitle(std::move(title)), mStyle(style), mTarget(std::move(target)), mAction(std::move(action))
    {
    }
    std::string mTitle;
    Style mStyle;
    std::weak_ptr<Object> mTarget;
    Action mAction;
    bool mEnabled = true;
};
