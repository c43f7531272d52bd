/*
 * Lets the student choose Always, Ask or Never for one feature, named by the identifier of the
 * specifier that opened the screen. The root screen holds the permission bits; this screen
 * translates them into a checked row and a footer, and a tapped row back into bits. A notification
 * from the root's side makes it recompute, or leave when the feature can no longer be modified.
 */
#include "settings/LRNPermissionsViewController.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/orvellakit/product/OVKStrings.h"
#include "platform/services/PWConstants.h"
#include "platform/ui/TableView.h"
#include "platform/ui/list/Specifier.h"
#include "settings/OrvellaSettingsViewController.h"

namespace {

// Initialising this constant registers the factory under the class name; the value has no other
// use.
const bool registered = ClassRegistry::shared().registerClass(std::string(LRNPermissionsViewController::kClassName),
                                                              [] { return LRNPermissionsViewController::make(); });

// One feature with the footer for each of its three choices. The texts are the keys given to
// OVKLocalizedString, so changing one means changing its translations as well.
struct FeatureTexts {
    std::string_view feature;
    std::string_view always;
    std::string_view ask;
    std::string_view never;
};

constexpr FeatureTexts kFeatureTexts[] = {
    {PWFeatureOrvellaLockDeviceAllowed, "Teachers are allowed to lock your Tabrix.",
     "You will be asked next time a teacher wants to lock your Tabrix.", "Teachers can never lock your Tabrix."},
    {PWFeatureOrvellaScreenObservationAllowed, "Teachers are allowed to Projexa and view your screen.",
     "You will be asked next time a teacher wants to Projexa or view your screen.", "Teachers can never Projexa or view your screen."},
};

}  // namespace

std::shared_ptr<LRNPermissionsViewController> LRNPermissionsViewController::make()
{
    return std::shared_ptr<LRNPermissionsViewController>(new LRNPermissionsViewController());
}

LRNPermissionsViewController::~LRNPermissionsViewController() { NotificationCenter::defaultCenter()->removeObserver(mPermissionsObserver); }

// Null when the parent is missing or of another class; the callers handle that case.
std::shared_ptr<OrvellaSettingsViewController> LRNPermissionsViewController::root() const
{
    return std::dynamic_pointer_cast<OrvellaSettingsViewController>(parentController());
}

// An empty name, returned when no specifier is set, matches no entry in the text table.
std::string LRNPermissionsViewController::feature() const { return specifier() ? specifier()->identifier() : std::string(); }

void LRNPermissionsViewController::viewDidLoad()
{
    ListController::viewDidLoad();
    if (specifier()) setTitle(specifier()->title());
    // A weak capture lets the screen be destroyed while it is still registered; its destructor
    // then removes the observer.
    std::weak_ptr<LRNPermissionsViewController> weakSelf = weakAs<LRNPermissionsViewController>();
    mPermissionsObserver = NotificationCenter::defaultCenter()->addObserver(std::string(OrvellaSettingsPermissionsDidChangeNotificationName), nullptr,
                                                                            [weakSelf](const Notification&) {
                                                                                if (const auto self = weakSelf.lock()) self->permissionsDidChange();
                                                                            });
}

std::vector<std::shared_ptr<Specifier>> LRNPermissionsViewController::buildSpecifiers()
{
    // Created once, since the checked mark, the footer lookup and the tap handler all recognise a
    // row by its pointer.
    if (!mGroupSpecifier) {
        mGroupSpecifier = Specifier::group();
        mGroupSpecifier->setRadioGroup(true);
        mEnabledSpecifier = Specifier::make(OVKLocalizedString("Always"), Specifier::Kind::Static);
        mAskSpecifier = Specifier::make(OVKLocalizedString("Ask"), Specifier::Kind::Static);
        mDisabledSpecifier = Specifier::make(OVKLocalizedString("Never"), Specifier::Kind::Static);
    }
    updateGroupSpecifierProperties();
    return {mGroupSpecifier, mEnabledSpecifier, mAskSpecifier, mDisabledSpecifier};
}

void LRNPermissionsViewController::updateGroupSpecifierProperties()
{
    if (!mGroupSpecifier) return;
    const auto parent = root();
    // Without a root the bits are 0, which selects "Never".
    const std::uint64_t bits = parent ? parent->permissionsForFeature(feature()) : 0;
    // The allowed bit decides first, and the ask bit counts only beside it. Allowed alone gives
    // "Always", both bits give "Ask", and the ask bit without the allowed bit still gives "Never".
    std::shared_ptr<Specifier> selected = mDisabledSpecifier;
    if (bits & OrvellaSettingsViewController::kPermissionAllowedBit)
        selected = (bits & OrvellaSettingsViewController::kPermissionAskBit) ? mAskSpecifier : mEnabledSpecifier;
    mGroupSpecifier->setRadioGroupCheckedSpecifier(selected);
    mGroupSpecifier->setFooterText(featureDescriptionWithSelectedSpecifier(selected));
}

// Finds the feature by name, then the text by the selected row. A feature missing from the table
// gets no footer rather than a wrong one.
std::optional<std::string> LRNPermissionsViewController::featureDescriptionWithSelectedSpecifier(const std::shared_ptr<Specifier>& selected) const
{
    const std::string name = feature();
    for (const auto& texts : kFeatureTexts) {
        if (texts.feature != name) continue;
        if (selected == mEnabledSpecifier) return OVKLocalizedString(texts.always);
        if (selected == mAskSpecifier) return OVKLocalizedString(texts.ask);
        if (selected == mDisabledSpecifier) return OVKLocalizedString(texts.never);
    }
    return std::nullopt;
}

void LRNPermissionsViewController::permissionsDidChange()
{
    const auto parent = root();
    // A choice that may no longer be changed must not stay open, so the screen pops itself and
    // skips the refresh. A missing root is treated the same way.
    if (!parent || !parent->modifiableForFeature(feature())) {
        popController(true);
        return;
    }
    updateGroupSpecifierProperties();
    // Section 0 is the single radio group. Before the view is loaded there is no row to redraw,
    // and the updated specifiers will be used when it is.
    if (isViewLoaded()) tableView()->reloadSections({0}, TableView::RowAnimation::None);
}

void LRNPermissionsViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath)
{
    ListController::didSelectRowAtIndexPath(tableView, indexPath);
    const auto tapped = specifierAtIndexPath(indexPath);
    // Without this test a group would fall through to the last case below and set "Never".
    if (!tapped || tapped->kind() == Specifier::Kind::Group) return;
    // The reverse of the mapping in updateGroupSpecifierProperties. The two must agree, because
    // the mark is read back from the root's bits and not taken from the tapped row.
    const std::uint64_t bits = tapped == mEnabledSpecifier ? kAlwaysPermission : tapped == mAskSpecifier ? kAskPermission : kNeverPermission;
    // The root changes its cached entry before the daemon answers, so the mark follows now.
    if (const auto parent = root()) parent->setPermissions(bits, feature());
    updateGroupSpecifierProperties();
    tableView.reloadSections({indexPath.section}, TableView::RowAnimation::None);
}
