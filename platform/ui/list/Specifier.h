#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// One row of a list controller, or the group that starts a section: its kind, title, identifier
// and the properties that say how it shows and what a tap on it does. Cell, header-view and
// detail-screen classes are named and made through the class registry. Targets of actions and
// value getters are held weakly.
class Specifier final : public Object {
public:
    enum class Kind { Group, Button, Link, Static };
    using Action = std::function<void(Object& target, Specifier& specifier)>;
    using ValueGetter = std::function<std::optional<std::string>(Object& target, Specifier& specifier)>;

    static std::shared_ptr<Specifier> make(std::optional<std::string> title, Kind kind);
    static std::shared_ptr<Specifier> group(std::optional<std::string> title = std::nullopt) { return make(std::move(title), Kind::Group); }

    std::string_view className() const override { return "Specifier"; }
    std::string description() const override;

    Kind kind() const { return mKind; }
    const std::optional<std::string>& title() const { return mTitle; }
    void setTitle(std::optional<std::string> title) { mTitle = std::move(title); }
    // The identifier; the title until one is set.
    std::string identifier() const { return mIdentifier.value_or(mTitle.value_or("")); }
    void setIdentifier(std::string identifier) { mIdentifier = std::move(identifier); }
    bool isEnabled() const { return mEnabled; }
    void setEnabled(bool enabled) { mEnabled = enabled; }

    // The row's cell class (a TableViewCell of the class registry); the framework's own when none.
    const std::optional<std::string>& cellClassName() const { return mCellClassName; }
    void setCellClassName(std::string name) { mCellClassName = std::move(name); }
    // A link's screen (a ListController of the class registry).
    const std::optional<std::string>& detailControllerClassName() const { return mDetailControllerClassName; }
    void setDetailControllerClassName(std::string name) { mDetailControllerClassName = std::move(name); }

    // A button's action.
    void setButtonAction(const std::shared_ptr<Object>& target, Action action);
    bool hasButtonAction() const { return bool(mAction); }
    void performButtonAction();
    // The value text a row shows at its trailing end.
    void setValueGetter(const std::shared_ptr<Object>& target, ValueGetter getter);
    std::optional<std::string> value();

    // Group properties.
    const std::optional<std::string>& footerText() const { return mFooterText; }
    void setFooterText(std::optional<std::string> text) { mFooterText = std::move(text); }
    // A view class (a View that is a ListHeaderFooterView) shown as the section's header.
    const std::optional<std::string>& headerViewClassName() const { return mHeaderViewClassName; }
    void setHeaderViewClassName(std::string name) { mHeaderViewClassName = std::move(name); }
    bool isRadioGroup() const { return mRadioGroup; }
    void setRadioGroup(bool radio) { mRadioGroup = radio; }
    std::shared_ptr<Specifier> radioGroupCheckedSpecifier() const { return mChecked.lock(); }
    void setRadioGroupCheckedSpecifier(const std::shared_ptr<Specifier>& specifier) { mChecked = specifier; }

    // Whatever the owner keeps with the row.
    const Value& userInfo() const { return mUserInfo; }
    void setUserInfo(Value userInfo) { mUserInfo = std::move(userInfo); }

private:
    Specifier(std::optional<std::string> title, Kind kind) : mKind(kind), mTitle(std::move(title)) {}

    Kind mKind;
    std::optional<std::string> mTitle;
    std::optional<std::string> mIdentifier;
    bool mEnabled = true;
    std::optional<std::string> mCellClassName;
    std::optional<std::string> mDetailControllerClassName;
    std::weak_ptr<Object> mActionTarget;
    Action mAction;
    std::weak_ptr<Object> mValueTarget;
    ValueGetter mValueGetter;
    std::optional<std::string> mFooterText;
    std::optional<std::string> mHeaderViewClassName;
    bool mRadioGroup = false;
    std::weak_ptr<Specifier> mChecked;
    Value mUserInfo;
};
