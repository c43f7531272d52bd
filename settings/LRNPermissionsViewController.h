#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/list/ListController.h"

class OrvellaSettingsViewController;

// The permission screen of one feature (the identifier of the row that opened it), opened from
// "Lock Apps and Device" or "Projexa and View Screen": one radio group, "Always", "Ask" or
// "Never". It reads and changes the root screen's cached permission, follows each permissions
// answer of the root, and leaves when its feature is no longer one the student may change.
class LRNPermissionsViewController final : public ListController {
public:
    static constexpr std::string_view kClassName = "LRNPermissionsViewController";
    // The bits sent for each row: allowed (1), allowed after asking (1 | 2), never (0).
    static constexpr std::uint64_t kAlwaysPermission = 1;
    static constexpr std::uint64_t kAskPermission = 3;
    static constexpr std::uint64_t kNeverPermission = 0;

    static std::shared_ptr<LRNPermissionsViewController> make();
    ~LRNPermissionsViewController() override;
    std::string_view className() const override { return kClassName; }

    // Marks the row the root's bits read as and sets its footer.
    void updateGroupSpecifierProperties();
    // The footer for `selected` on this screen's feature; none for a feature without texts.
    std::optional<std::string> featureDescriptionWithSelectedSpecifier(const std::shared_ptr<Specifier>& selected) const;
    void permissionsDidChange();
    void didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;
    std::vector<std::shared_ptr<Specifier>> buildSpecifiers() override;

private:
    LRNPermissionsViewController() = default;
    std::shared_ptr<OrvellaSettingsViewController> root() const;
    std::string feature() const;

    std::shared_ptr<Specifier> mGroupSpecifier;
    std::shared_ptr<Specifier> mEnabledSpecifier;
    std::shared_ptr<Specifier> mAskSpecifier;
    std::shared_ptr<Specifier> mDisabledSpecifier;
    NotificationCenter::ObserverToken mPermissionsObserver;
};
