/*
 * Creates specifiers and runs their stored callbacks, locking the weakly held target for the
 * length of each call.
 */
#include "platform/ui/list/Specifier.h"

std::shared_ptr<Specifier> Specifier::make(std::optional<std::string> title, Kind kind)
{
    return std::shared_ptr<Specifier>(new Specifier(std::move(title), kind));
}

std::string Specifier::description() const
{
    // Indexed by the value of Kind, so the order must follow the enum.
    static constexpr const char* kinds[] = {"group", "button", "link", "static"};
    return std::string("<Specifier ") + kinds[int(mKind)] + " \"" + mTitle.value_or("") + "\" id \"" + identifier() + "\">";
}

void Specifier::setButtonAction(const std::shared_ptr<Object>& target, Action action)
{
    mActionTarget = target;
    mAction = std::move(action);
}

void Specifier::performButtonAction()
{
    if (!mAction) return;
    // The action may release this row or replace its action, so both the row and a copy of the
    // callback are held until it returns.
    const auto keep = sharedAs<Specifier>();
    const auto action = mAction;
    if (const auto target = mActionTarget.lock()) action(*target, *this);
}

void Specifier::setValueGetter(const std::shared_ptr<Object>& target, ValueGetter getter)
{
    mValueTarget = target;
    mValueGetter = std::move(getter);
}

std::optional<std::string> Specifier::value()
{
    if (!mValueGetter) return std::nullopt;
    const auto target = mValueTarget.lock();
    return target ? mValueGetter(*target, *this) : std::nullopt;
}
