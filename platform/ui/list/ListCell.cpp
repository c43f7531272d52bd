#include "platform/ui/list/ListCell.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/list/Specifier.h"

namespace {
const bool registered = ClassRegistry::shared().registerClass("ListCell", [] { return ListCell::makeEmpty(); });
}  // namespace

void ListCell::setUpWithSpecifier(Style style, const std::string& reuseIdentifier, const std::shared_ptr<Specifier>& specifier)
{
    mSpecifier = specifier;
    setUp(style, reuseIdentifier);
}

void ListCell::refreshCellContentsWithSpecifier(const std::shared_ptr<Specifier>& specifier)
{
    mSpecifier = specifier;
    if (!specifier) return;
    textLabel()->setText(specifier->title());
    if (detailTextLabel()) detailTextLabel()->setText(specifier->value());
    setAccessoryType(specifier->kind() == Specifier::Kind::Link ? Accessory::DisclosureIndicator : Accessory::None);
    setUserInteractionEnabled(specifier->isEnabled());
    textLabel()->setTextColor(specifier->isEnabled() ? Color::black() : Color::systemGray());
    setNeedsLayout();
}
