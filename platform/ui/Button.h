/*
 * Declares a control whose type is fixed at creation and sets how it is sized and what label it
 * falls back on. The title can change later, and taps go out through the target list inherited
 * from Control.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"

// A button: a tap sends touch-up-inside while it is enabled and takes touches.
class Button final : public Control {
public:
    enum class Type { System, InfoLight, DetailDisclosure };

    static std::shared_ptr<Button> make(Type type = Type::System);
    std::string_view className() const override { return "Button"; }

    Type buttonType() const { return mType; }
    const std::optional<std::string>& title() const { return mTitle; }
    // Passing nullopt brings back the type's own label.
    void setTitle(std::optional<std::string> title) { mTitle = std::move(title); }

    void tap() override;
    Size intrinsicContentSize() const override;
    std::string accessibilityLabel() const override;

private:
    explicit Button(Type type) : mType(type) {}
    Type mType;
    std::optional<std::string> mTitle;
};
