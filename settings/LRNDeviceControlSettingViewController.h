#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui/list/ListController.h"

class OrvellaSettingsViewController;

// The join-mode screen, opened from "Join Classes": one radio group, "Automatically" (teachers may
// assist without prompting) or "Manually". It holds no state of its own: it reads and changes the
// root screen's through its parent.
class LRNDeviceControlSettingViewController final : public ListController {
public:
    static constexpr std::string_view kClassName = "LRNDeviceControlSettingViewController";

    static std::shared_ptr<LRNDeviceControlSettingViewController> make();
    std::string_view className() const override { return kClassName; }

    // Marks the row of the root's join mode and sets the footer that goes with it.
    void updateGroupSpecifierProperties();
    void didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;

protected:
    std::vector<std::shared_ptr<Specifier>> buildSpecifiers() override;

private:
    LRNDeviceControlSettingViewController() = default;
    std::shared_ptr<OrvellaSettingsViewController> root() const;

    std::shared_ptr<Specifier> mGroupSpecifier;
    std::shared_ptr<Specifier> mAutomaticSpecifier;
    std::shared_ptr<Specifier> mManualSpecifier;
};
