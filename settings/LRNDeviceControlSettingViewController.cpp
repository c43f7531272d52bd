/*
 * Shows a two-row radio list and turns a tap into a change of the root screen's automatic-assist
 * setting. The mark and the footer are computed from the root's value whenever the rows are built
 * or tapped, so nothing here can drift from it. A tap writes to the root first, then recomputes
 * the group and reloads its section.
 */
#include "settings/LRNDeviceControlSettingViewController.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/orvellakit/product/OVKStrings.h"
#include "platform/ui/TableView.h"
#include "platform/ui/list/Specifier.h"
#include "settings/OrvellaSettingsViewController.h"

namespace {

// Initialising this constant runs the registration, which lets the screen be created by its class
// name; the value itself carries nothing.
const bool registered = ClassRegistry::shared().registerClass(std::string(LRNDeviceControlSettingViewController::kClassName),
                                                              [] { return LRNDeviceControlSettingViewController::make(); });

}  // namespace

std::shared_ptr<LRNDeviceControlSettingViewController> LRNDeviceControlSettingViewController::make()
{
    auto controller = std::shared_ptr<LRNDeviceControlSettingViewController>(new LRNDeviceControlSettingViewController());
    controller->setTitle(OVKLocalizedString("Join Classes"));
    return controller;
}

// Null when there is no parent or the parent is of another class, so callers test the result
// before using it.
std::shared_ptr<OrvellaSettingsViewController> LRNDeviceControlSettingViewController::root() const
{
    return std::dynamic_pointer_cast<OrvellaSettingsViewController>(parentController());
}

std::vector<std::shared_ptr<Specifier>> LRNDeviceControlSettingViewController::buildSpecifiers()
{
    // The specifiers are created once and kept, because the checked mark and the tap handler
    // compare them by pointer. New objects on a rebuild would no longer match the stored ones.
    if (!mGroupSpecifier) {
        mGroupSpecifier = Specifier::group();
        mGroupSpecifier->setRadioGroup(true);
        mAutomaticSpecifier = Specifier::make(OVKLocalizedString("Automatically"), Specifier::Kind::Static);
        mManualSpecifier = Specifier::make(OVKLocalizedString("Manually"), Specifier::Kind::Static);
    }
    updateGroupSpecifierProperties();
    return {mGroupSpecifier, mAutomaticSpecifier, mManualSpecifier};
}

void LRNDeviceControlSettingViewController::updateGroupSpecifierProperties()
{
    if (!mGroupSpecifier) return;
    const auto parent = root();
    // A missing root and a setting that has no value yet both read as false, which marks
    // "Manually".
    const bool automatic = parent && parent->autoAssistEnabled().value_or(false);
    mGroupSpecifier->setRadioGroupCheckedSpecifier(automatic ? mAutomaticSpecifier : mManualSpecifier);
    mGroupSpecifier->setFooterText(OVKLocalizedString(automatic ? "Teachers will be able to control your Tabrix, without prompting, when you are in their class."
                                                                : "Classes will need to be joined before teachers can control your Tabrix."));
}

void LRNDeviceControlSettingViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath)
{
    ListController::didSelectRowAtIndexPath(tableView, indexPath);
    const auto tapped = specifierAtIndexPath(indexPath);
    // The group itself is not a choice; without this test it would count as "not automatic" and
    // switch the setting off.
    if (!tapped || tapped->kind() == Specifier::Kind::Group) return;
    // The root changes its copy before the daemon answers, so the mark and the footer follow now.
    if (const auto parent = root()) parent->setAutoAssistEnabled(tapped == mAutomaticSpecifier);
    updateGroupSpecifierProperties();
    tableView.reloadSections({indexPath.section}, TableView::RowAnimation::None);
}
