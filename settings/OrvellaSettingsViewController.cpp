/*
 * Builds the Orvella settings screen from three pieces of daemon state: whether features are
 * configurable, the ad hoc configuration and the permissions by feature. Values kept in the user
 * defaults fill the first display; once the proxy connects, fresh ones are requested, and the
 * answers go through setters that keep them, store what the next start needs and reload the rows.
 * The student's own changes go the other way: they show at once and are then sent to the daemon.
 * Courses and invitations come from the enrollment controller, and mAcceptedInvitationIdentifiers
 * remembers accepted ones while their invitations are still listed.
 */
#include "settings/OrvellaSettingsViewController.h"

#include <utility>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/pane/OVKCourseEnrollmentController.h"
#include "platform/orvellakit/pane/OVKStudentDaemonProxy.h"
#include "platform/orvellakit/product/OVKConfigurationRequests.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCourse.h"
#include "platform/orvellakit/product/OVKCourseInvitation.h"
#include "platform/orvellakit/product/OVKCourseRequests.h"
#include "platform/orvellakit/product/OVKCourseInvitationRequests.h"
#include "platform/orvellakit/product/OVKStrings.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/services/PWConstants.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/host/SettingsPane.h"
#include "platform/ui/list/Specifier.h"
#include "settings/LRNActivityIndicatorHeaderView.h"
#include "settings/LRNCourseCell.h"
#include "settings/LRNEnrollmentViewController.h"

namespace {

// Names the delayed fetch in the run loop. Scheduling and cancelling must use the same name, or a
// cancel would miss the waiting fetch.
constexpr std::string_view kFetchPermissionsPerform = "fetchCoursePermissions";
constexpr std::string_view kCourseSettingsControllerClassName = "LRNCourseSettingsViewController";
constexpr std::string_view kDeviceControlControllerClassName = "LRNDeviceControlSettingViewController";
constexpr std::string_view kPermissionsControllerClassName = "LRNPermissionsViewController";
constexpr std::uint64_t kManagedConfigurationBit = 1;

// Registers the controller during static initialisation, so that the class name returned by
// SettingsPanePrincipalClassName can be turned into an object.
const bool registered =
    ClassRegistry::shared().registerClass(std::string(OrvellaSettingsViewController::kClassName), [] { return OrvellaSettingsViewController::make(); });

// The three kinds the stored permissions may hold: the dictionary, its keys' strings and the entries.
std::optional<OrvellaSettingsViewController::PermissionsByFeature> unarchivedPermissions(const Value& stored)
{
    // A stored value that is not archived data counts as no permissions at all.
    const auto* data = stored.data();
    if (!data) return std::nullopt;
    ErrorPtr error;
    const auto value = KeyedUnarchiver::unarchivedValue(*data, {Value::Kind::Dictionary, Value::Kind::String},
                                                        {std::string(OVKFeaturePermissionResultObject::kClassName)}, &error);
    if (!value || !value->isDictionary()) {
        Log::general().error("The stored permissions are unreadable: %@", error.get());
        return std::nullopt;
    }
    OrvellaSettingsViewController::PermissionsByFeature permissions;
    for (const auto& [feature, entry] : *value->dictionary()) {
        // The constness is dropped because setPermissions later changes the entries in place. They
        // were decoded just above for this map.
        auto permission = std::const_pointer_cast<OVKFeaturePermissionResultObject>(entry.objectAs<OVKFeaturePermissionResultObject>());
        // One entry of another type rejects the whole map, so the screen never works from a partly
        // read set of permissions.
        if (!permission) return std::nullopt;
        permissions.emplace(feature, std::move(permission));
    }
    return permissions;
}

// Accepts both forms this controller writes: setAdHocConfiguration stores a boolean,
// setOrvellaFeaturesConfigurable an integer. A stored 0 gives false and 1 gives true, while an
// absent value or another kind gives no answer, which is not the same as false.
std::optional<bool> storedBoolean(const std::optional<Value>& stored)
{
    if (!stored) return std::nullopt;
    if (const auto boolean = stored->boolean()) return boolean;
    if (const auto integer = stored->integer()) return *integer != 0;
    return std::nullopt;
}

}  // namespace

// C linkage and default visibility keep the symbol findable by its plain name in the built
// library. Only a pointer is returned, without a length, so kClassName must stay a null-terminated
// literal.
extern "C" __attribute__((visibility("default"))) const char* SettingsPanePrincipalClassName()
{
    return OrvellaSettingsViewController::kClassName.data();
}

std::shared_ptr<OrvellaSettingsViewController> OrvellaSettingsViewController::make()
{
    const auto settings = DaemonSettings::shared();
    // Without daemon settings the defaults get an empty root path.
    return make(OVKStudentDaemonProxy::make(),
                std::make_shared<UserDefaults>(settings ? settings->root() : std::filesystem::path(), std::string(kHostDefaultsDomain)));
}

// The proxy must not be null, as it is used at once. The defaults may be null: fetchStoredData and
// storeValue then do nothing, and the screen lives on the daemon's answers alone.
std::shared_ptr<OrvellaSettingsViewController> OrvellaSettingsViewController::make(std::shared_ptr<OVKStudentDaemonProxy> proxy,
                                                                                   std::shared_ptr<UserDefaults> defaults)
{
    auto controller = std::shared_ptr<OrvellaSettingsViewController>(new OrvellaSettingsViewController());
    controller->setTitle("Orvella");
    controller->mDefaults = std::move(defaults);
    controller->mStudentProxy = std::move(proxy);
    // Observing starts before connecting, so the controller cannot miss the connect callback that
    // triggers the first fetch.
    controller->mStudentProxy->addObserver(controller);
    controller->mStudentProxy->connect();
    // The row builders use this controller without a null check, so it has to exist before the
    // specifiers are built.
    controller->mEnrollmentController = OVKCourseEnrollmentController::make(controller->mStudentProxy, controller);
    return controller;
}

// Drops a permissions fetch that is still waiting for its delay, since it is registered under this
// object's address.
OrvellaSettingsViewController::~OrvellaSettingsViewController() { RunLoop::main().cancelPerforms(this, kFetchPermissionsPerform); }

void OrvellaSettingsViewController::viewDidLoad()
{
    ListController::viewDidLoad();
    // The stored values are read before the rows are built, so the screen can show the last known
    // state without waiting for the daemon.
    fetchStoredData();
    reloadSpecifiers();
}

// Restores only the auto-assist flag of the ad hoc configuration; the configuration itself stays
// unset until the daemon answers. Unreadable permissions end up like absent ones, which hides the
// permission rows.
void OrvellaSettingsViewController::fetchStoredData()
{
    if (!mDefaults) return;
    const auto permissions = mDefaults->object(kStorePermissionsByFeatureKey);
    mPermissionsByFeature = permissions ? unarchivedPermissions(*permissions) : std::nullopt;
    mAutoAssistEnabled = storedBoolean(mDefaults->object(kStoreAutoAssistEnabledKey));
    mOrvellaFeaturesConfigurable = storedBoolean(mDefaults->object(kStoreOrvellaFeaturesConfigurableKey));
}

// No value means the key is removed, so the next fetchStoredData finds the state unknown again
// instead of an old answer. A failed write is only logged, and the value in memory stays in use.
void OrvellaSettingsViewController::storeValue(std::string_view key, std::optional<Value> value)
{
    if (!mDefaults) return;
    ErrorPtr error;
    const bool stored = value ? mDefaults->set(std::string(key), std::move(*value), &error) : mDefaults->remove(key, &error);
    if (!stored) Log::general().error("Failed to store %{public}@: %@", std::string(key), error.get());
}

void OrvellaSettingsViewController::setOrvellaFeaturesConfigurable(std::optional<bool> configurable)
{
    mOrvellaFeaturesConfigurable = configurable;
    storeValue(kStoreOrvellaFeaturesConfigurableKey, configurable ? std::optional<Value>(Value(std::int64_t(*configurable ? 1 : 0))) : std::nullopt);
    reloadSpecifiers();
}

void OrvellaSettingsViewController::setAdHocConfiguration(std::optional<Value::Dictionary> configuration)
{
    mAdHocConfiguration = std::move(configuration);
    // The flag is derived afresh from the new configuration. If the configuration or its key is
    // missing, the flag becomes unknown and its stored copy is removed as well.
    mAutoAssistEnabled = std::nullopt;
    if (mAdHocConfiguration) {
        const auto found = mAdHocConfiguration->find(kOVKAdHocConfigurationAutoAssistEnabledKey);
        if (found != mAdHocConfiguration->end()) mAutoAssistEnabled = storedBoolean(found->second);
    }
    storeValue(kStoreAutoAssistEnabledKey, mAutoAssistEnabled ? std::optional<Value>(Value(*mAutoAssistEnabled)) : std::nullopt);
    reloadSpecifiers();
}

void OrvellaSettingsViewController::setPermissionsByFeature(PermissionsByFeature permissions)
{
    Value::Dictionary archived;
    // The archive has to be filled before the map is moved away below. Null entries stay in the
    // map but are left out of the archive, which is why the lookups test the entry as well as the
    // key.
    for (const auto& [feature, permission] : permissions)
        if (permission) archived.emplace(feature, Value(std::shared_ptr<const Object>(permission)));
    mPermissionsByFeature = std::move(permissions);
    ErrorPtr error;
    auto data = KeyedArchiver::archivedData(Value(std::move(archived)), &error);
    if (!data) Log::general().error("Failed to archive the permissions: %@", error.get());
    // When archiving fails the key is removed, so outdated permissions are not read back at the
    // next start.
    storeValue(kStorePermissionsByFeatureKey, data ? std::optional<Value>(Value(std::move(*data))) : std::nullopt);
    reloadSpecifiers();
}

// Common path for the requests: it queues the request with the proxy and has the given member
// function called for the events in the mask. Handlers registered for kEventDidFinish also see
// failed operations and must check the error themselves.
std::shared_ptr<RLYTaskClientOperation> OrvellaSettingsViewController::send(std::shared_ptr<Object> request, unsigned mask,
                                                                           void (OrvellaSettingsViewController::*handler)(RLYTaskClientOperation& operation))
{
    auto operation = mStudentProxy->enqueuedOperationForRequest(std::move(request));
    operation->addTarget(
        sharedAs<Object>(),
        [handler](Object& target, Operation& ended, const Value&) {
            (static_cast<OrvellaSettingsViewController&>(target).*handler)(static_cast<RLYTaskClientOperation&>(ended));
        },
        mask);
    return operation;
}

// Sends three separate requests, none of which waits for another's answer. Each handler updates
// only its own part of the state, so one failure does not hold back the rest.
void OrvellaSettingsViewController::fetchUpdatedConfiguration()
{
    send(std::make_shared<OVKFetchConfigurationTypeRequest>(), Operation::kEventDidFinish,
         &OrvellaSettingsViewController::fetchConfigurationTypeOperationDidFinish);
    send(std::make_shared<OVKFetchAdHocConfigurationRequest>(), Operation::kEventDidFinish,
         &OrvellaSettingsViewController::fetchConfigurationOperationDidFinish);
    fetchCoursePermissions();
}

void OrvellaSettingsViewController::fetchCoursePermissions()
{
    send(std::make_shared<OVKFetchCoursePermissionsRequest>(), Operation::kEventDidFinish,
         &OrvellaSettingsViewController::fetchPermissionsOperationDidFinish);
}

void OrvellaSettingsViewController::daemonProxyDidConnect(OVKStudentDaemonProxy&) { fetchUpdatedConfiguration(); }

void OrvellaSettingsViewController::didReceiveNotification(OVKStudentDaemonProxy&, const std::string& name, const Value::Dictionary&)
{
    if (name == OVKStudentPermissionsDidChangeNotificationName) {
        auto& loop = RunLoop::main();
        // Each notification replaces the fetch that is still waiting. Three notifications that
        // each arrive within the delay of the one before lead to one fetch, after the last of
        // them.
        loop.cancelPerforms(this, kFetchPermissionsPerform);
        loop.performAfterDelay(sharedAs<Object>(), std::string(kFetchPermissionsPerform), {}, kPermissionsFetchDelay,
                               [](const std::shared_ptr<Object>& target, const Value&) {
                                   static_cast<OrvellaSettingsViewController&>(*target).fetchCoursePermissions();
                               });
    } else if (name == OVKCourseEnrollmentController::kConfigurationDidChangeNotificationName) {
        fetchUpdatedConfiguration();
    }
}

void OrvellaSettingsViewController::fetchConfigurationTypeOperationDidFinish(RLYTaskClientOperation& operation)
{
    const auto result = operation.resultObject().objectAs<OVKFetchConfigurationTypeResultObject>();
    // A missing result or one of another type is handled like an error. The previous setting stays
    // in force, and the alert copes with a null error.
    if (operation.error() || !result) {
        presentErrorAlert(operation.error());
        return;
    }
    // Features are configurable only while the managed bit is clear. With the bit value 1, type 2
    // gives 2 & 1 = 0 and so true, while type 3 gives 1 and so false.
    setOrvellaFeaturesConfigurable((result->configurationType & kManagedConfigurationBit) == 0);
}

void OrvellaSettingsViewController::fetchConfigurationOperationDidFinish(RLYTaskClientOperation& operation)
{
    const auto result = operation.resultObject().objectAs<OVKFetchAdHocConfigurationResultObject>();
    if (operation.error() || !result) {
        presentErrorAlert(operation.error());
        return;
    }
    setAdHocConfiguration(result->configuration);
}

void OrvellaSettingsViewController::fetchPermissionsOperationDidFinish(RLYTaskClientOperation& operation)
{
    const auto result = operation.resultObject().objectAs<OVKFetchCoursePermissionsResultObject>();
    PermissionsByFeature permissions;
    if (result) {
        // Entries of their own: the screen changes them in place.
        for (const auto& [feature, permission] : result->permissionsByFeature) {
            if (!permission) continue;
            auto entry = std::make_shared<OVKFeaturePermissionResultObject>();
            entry->permission = permission->permission;
            entry->modifiable = permission->modifiable;
            permissions.emplace(feature, std::move(entry));
        }
    }
    setPermissionsByFeature(std::move(permissions));
    // Posted after the setter, so observers that read the permissions from this controller get the
    // new ones.
    NotificationCenter::defaultCenter()->post(std::string(OrvellaSettingsPermissionsDidChangeNotificationName));
}

void OrvellaSettingsViewController::configurationOperationDidFinish(RLYTaskClientOperation& operation)
{
    // Success needs no work here, because setAutoAssistEnabled updated the screen and the stored
    // flag before it sent the request.
    if (operation.error()) presentErrorAlert(operation.error());
}

void OrvellaSettingsViewController::permissionsOperationDidFail(RLYTaskClientOperation&)
{
    // The daemon's value comes back on screen.
    fetchCoursePermissions();
}

void OrvellaSettingsViewController::presentErrorAlert(const ErrorPtr& error)
{
    const std::string message = error ? error->description() : OVKLocalizedString("The daemon gave no answer.");
    std::weak_ptr<OrvellaSettingsViewController> weakSelf = weakAs<OrvellaSettingsViewController>();
    // The alert is shown from the main run loop instead of inside the operation's callback. The
    // text is copied beforehand, and the weak pointer means that a controller gone by then is
    // neither kept alive nor used.
    RunLoop::main().execute([weakSelf, message] {
        const auto self = weakSelf.lock();
        if (!self) return;
        auto alert = AlertController::make(OVKLocalizedString("Error"), message);
        alert->addAction({OVKLocalizedString("OK"), AlertController::ActionStyle::Default, nullptr});
        self->presentViewController(alert, true);
    });
}

void OrvellaSettingsViewController::setAutoAssistEnabled(bool enabled)
{
    // Only the one key goes to the daemon, merged into what it holds: the pane's copy may be stale
    // (or missing), and sending it whole would write old student details back.
    Value::Dictionary configuration = mAdHocConfiguration.value_or(Value::Dictionary{});
    configuration[std::string(kOVKAdHocConfigurationAutoAssistEnabledKey)] = Value(enabled);
    // Goes through the setter before the request is sent, so the description, the footer and the
    // stored flag change without waiting for the daemon.
    setAdHocConfiguration(std::move(configuration));

    auto request = std::make_shared<OVKSetAdHocConfigurationRequest>();
    request->configuration = Value::Dictionary{{std::string(kOVKAdHocConfigurationAutoAssistEnabledKey), Value(enabled)}};
    request->merge = true;
    send(std::move(request), Operation::kEventDidFinish, &OrvellaSettingsViewController::configurationOperationDidFinish);
}

// Zero stands for no map, an unknown feature or a null entry. permissionsDescriptionForSpecifier
// finds no allowed bit in it and shows "Never".
std::uint64_t OrvellaSettingsViewController::permissionsForFeature(std::string_view feature) const
{
    if (!mPermissionsByFeature) return 0;
    const auto found = mPermissionsByFeature->find(feature);
    return found != mPermissionsByFeature->end() && found->second ? found->second->permission : 0;
}

// Anything unknown counts as not modifiable, so buildSpecifiers leaves out the row until
// permissions have been read.
bool OrvellaSettingsViewController::modifiableForFeature(std::string_view feature) const
{
    if (!mPermissionsByFeature) return false;
    const auto found = mPermissionsByFeature->find(feature);
    return found != mPermissionsByFeature->end() && found->second && found->second->modifiable;
}

void OrvellaSettingsViewController::setPermissions(std::uint64_t permissions, std::string_view feature)
{
    if (!mPermissionsByFeature) return;
    const auto found = mPermissionsByFeature->find(feature);
    // Changes the entry before the daemon has agreed, so the row shows the choice at once. Only a
    // failure is listened for, and its handler fetches the permissions again to replace this
    // value.
    if (found != mPermissionsByFeature->end() && found->second) found->second->permission = permissions;
    auto request = std::make_shared<OVKSetCoursePermissionRequest>();
    request->feature = std::string(feature);
    request->permission = permissions;
    send(std::move(request), Operation::kEventDidFail, &OrvellaSettingsViewController::permissionsOperationDidFail);
    reloadSpecifiers();
}

std::string OrvellaSettingsViewController::autoAttendDescription() const
{
    // An unknown flag reads as off and shows "Manually".
    return OVKLocalizedString(mAutoAssistEnabled.value_or(false) ? "Automatically" : "Manually");
}

std::string OrvellaSettingsViewController::permissionsDescriptionForSpecifier(const Specifier& specifier) const
{
    const std::uint64_t permission = permissionsForFeature(specifier.identifier());
    // The allowed bit is tested first, so the ask bit means nothing without it: ask alone is
    // "Never", both bits are "Ask", and allowed alone is "Always".
    if (!(permission & kPermissionAllowedBit)) return OVKLocalizedString("Never");
    return OVKLocalizedString((permission & kPermissionAskBit) ? "Ask" : "Always");
}

std::vector<std::shared_ptr<Specifier>> OrvellaSettingsViewController::courseInvitationSpecifiers()
{
    std::vector<std::shared_ptr<Specifier>> rows;
    for (const auto& invitation : mEnrollmentController->courseInvitations()) {
        // The identifier is the only link from a row back to its invitation, so an invitation
        // without one could not be found again when tapped.
        if (!invitation->courseIdentifier) continue;
        auto row = Specifier::make(OVKFormat(OVKLocalizedString("Add %@"), {invitation->courseName}), Specifier::Kind::Button);
        row->setCellClassName(std::string(LRNCourseCell::kClassName));
        // The same string form is used for course rows, for mAcceptedInvitationIdentifiers and for
        // reloadSpecifierID. They are compared as text, so the forms must stay alike.
        row->setIdentifier(invitation->courseIdentifier->stringValue());
        row->setButtonAction(sharedAs<Object>(), [](Object& target, Specifier& specifier) {
            static_cast<OrvellaSettingsViewController&>(target).acceptInvitationForSpecifier(specifier);
        });
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::shared_ptr<Specifier>> OrvellaSettingsViewController::courseSpecifiers()
{
    std::vector<std::shared_ptr<Specifier>> rows;
    for (const auto& course : mEnrollmentController->courses()) {
        if (!course->courseIdentifier) continue;
        auto row = Specifier::make(course->courseName.value_or(""), Specifier::Kind::Link);
        row->setDetailControllerClassName(std::string(kCourseSettingsControllerClassName));
        row->setCellClassName(std::string(LRNCourseCell::kClassName));
        row->setIdentifier(course->courseIdentifier->stringValue());
        rows.push_back(std::move(row));
    }
    return rows;
}

// Rows belong to the group pushed before them, so the order of the pushes is the layout of the
// screen. The whole list is made anew from current state, and sections that do not apply are
// simply not pushed.
std::vector<std::shared_ptr<Specifier>> OrvellaSettingsViewController::buildSpecifiers()
{
    std::vector<std::shared_ptr<Specifier>> rows;
    auto about = Specifier::group();
    about->setFooterText(OVKLocalizedString("Orvella allows teachers to access and control your Tabrix, including opening apps, navigating to "
                                            "websites and document pages, to assist with classroom learning."));
    rows.push_back(std::move(about));

    // Until the store or the daemon has said otherwise, features count as not configurable, and
    // neither invitations nor the join row appear.
    const bool configurable = mOrvellaFeaturesConfigurable.value_or(false);
    const auto& invitations = mEnrollmentController->courseInvitations();
    if (configurable && !invitations.empty()) {
        auto group = Specifier::group(OVKLocalizedString(invitations.size() == 1 ? "NEW CLASS INVITATION" : "NEW CLASS INVITATIONS"));
        group->setHeaderViewClassName(std::string(LRNActivityIndicatorHeaderView::kClassName));
        rows.push_back(std::move(group));
        for (auto& row : courseInvitationSpecifiers()) rows.push_back(std::move(row));
    }

    rows.push_back(Specifier::group(OVKLocalizedString("CLASSES")));
    auto courses = courseSpecifiers();
    // Tests the rows made, not the courses known, so courses that were all skipped for lack of an
    // identifier also lead to "No Classes".
    if (courses.empty()) {
        auto none = Specifier::make(OVKLocalizedString("No Classes"), Specifier::Kind::Static);
        none->setEnabled(false);
        rows.push_back(std::move(none));
    }
    for (auto& row : courses) rows.push_back(std::move(row));

    if (configurable) {
        auto group = Specifier::group();
        group->setFooterText(OVKLocalizedString(mAutoAssistEnabled.value_or(false)
                                                    ? "Teachers will be able to assist you by controlling your Tabrix, without prompting, when you are in their class."
                                                    : "You will be prompted to join class before a teacher can control your Tabrix."));
        rows.push_back(std::move(group));
        auto join = Specifier::make(OVKLocalizedString("Join Classes"), Specifier::Kind::Link);
        join->setDetailControllerClassName(std::string(kDeviceControlControllerClassName));
        // The getter works out the text when it is called, so it follows the flag as it is then,
        // not as it was when the row was built.
        join->setValueGetter(sharedAs<Object>(), [](Object& target, Specifier&) {
            return std::optional<std::string>(static_cast<OrvellaSettingsViewController&>(target).autoAttendDescription());
        });
        rows.push_back(std::move(join));
    }

    const bool lockModifiable = modifiableForFeature(PWFeatureOrvellaLockDeviceAllowed);
    const bool screenModifiable = modifiableForFeature(PWFeatureOrvellaScreenObservationAllowed);
    // The heading appears only if at least one row will follow. With only the lock feature
    // modifiable, the section has its heading and one row.
    if (lockModifiable || screenModifiable) {
        rows.push_back(Specifier::group(OVKLocalizedString("ALLOW TEACHER TO")));
        const auto permissionRow = [this](std::string_view title, std::string_view feature) {
            auto row = Specifier::make(OVKLocalizedString(title), Specifier::Kind::Link);
            // The feature name doubles as the row's identifier, and
            // permissionsDescriptionForSpecifier uses it as the key for its lookup.
            row->setIdentifier(std::string(feature));
            row->setDetailControllerClassName(std::string(kPermissionsControllerClassName));
            row->setValueGetter(sharedAs<Object>(), [](Object& target, Specifier& specifier) {
                return std::optional<std::string>(static_cast<OrvellaSettingsViewController&>(target).permissionsDescriptionForSpecifier(specifier));
            });
            return row;
        };
        if (lockModifiable) rows.push_back(permissionRow("Lock Apps and Device", PWFeatureOrvellaLockDeviceAllowed));
        if (screenModifiable) rows.push_back(permissionRow("Projexa and View Screen", PWFeatureOrvellaScreenObservationAllowed));
    }
    return rows;
}

void OrvellaSettingsViewController::willDisplayCell(TableView& tableView, TableViewCell& cell, const IndexPath& indexPath)
{
    ListController::willDisplayCell(tableView, cell, indexPath);
    auto* courseCell = dynamic_cast<LRNCourseCell*>(&cell);
    // Other kinds of cell leave courseCell null, which also makes the specifier null, so the
    // single test below covers both cases.
    const auto specifier = courseCell ? specifierAtIndexPath(indexPath) : nullptr;
    if (!specifier) return;
    const std::string identifier = specifier->identifier();
    // This test must come before the search through the invitations. An accepted invitation can
    // still be in that list for a while, and the search would give it status 0 again.
    if (mAcceptedInvitationIdentifiers.contains(identifier)) {
        courseCell->setCourseStatus(1);
        return;
    }
    for (const auto& invitation : mEnrollmentController->courseInvitations()) {
        if (invitation->courseIdentifier && invitation->courseIdentifier->stringValue() == identifier) {
            courseCell->setCourseStatus(0);
            return;
        }
    }
    // Neither accepted nor among the invitations, which leaves the rows of the courses themselves.
    // Each path sets a status, so a reused cell does not keep the one from its previous row.
    courseCell->setCourseStatus(2);
}

void OrvellaSettingsViewController::acceptInvitationForSpecifier(Specifier& specifier)
{
    const auto identifier = GVFControlGroupIdentifier::fromString(specifier.identifier());
    // Looked up again from the row's identifier, because the invitation may have gone since the
    // row was built. In that case, or when it was already accepted, the tap does nothing.
    const auto invitation = identifier ? mEnrollmentController->invitationWithCourseIdentifier(*identifier) : nullptr;
    if (!invitation || mAcceptedInvitationIdentifiers.contains(identifier->stringValue())) return;

    std::optional<Value::Dictionary> defaultStudentInformation;
    if (mAdHocConfiguration) {
        const auto found = mAdHocConfiguration->find(kOVKAdHocConfigurationDefaultStudentInformationKey);
        // A value that is not a dictionary is treated as absent, and the sheet then starts without
        // default student information.
        if (found != mAdHocConfiguration->end() && found->second.isDictionary()) defaultStudentInformation = *found->second.dictionary();
    }
    auto sheet = LRNEnrollmentViewController::make(invitation, defaultStudentInformation);
    // The sheet reports back through didAcceptInvitationWithCourseIdentifier, which sends the
    // request; nothing is marked as accepted at this point.
    sheet->setDelegate(sharedAs<OrvellaSettingsViewController>());
    auto navigation = NavigationController::make(sheet);
    navigation->setModalPresentationStyle(ViewController::PresentationStyle::FormSheet);
    presentViewController(navigation, true);
}

void OrvellaSettingsViewController::didAcceptInvitationWithCourseIdentifier(LRNEnrollmentViewController&,
                                                                            const std::shared_ptr<const GVFControlGroupIdentifier>& courseIdentifier,
                                                                            const Value::Dictionary& studentInformation, const std::string& pin)
{
    acceptInvitationWithCourseIdentifier(courseIdentifier, studentInformation, pin);
}

void OrvellaSettingsViewController::acceptInvitationWithCourseIdentifier(const std::shared_ptr<const GVFControlGroupIdentifier>& courseIdentifier,
                                                                         const Value::Dictionary& studentInformation, const std::string& pin)
{
    auto request = std::make_shared<OVKAcceptCourseInvitationRequest>();
    request->courseIdentifier = courseIdentifier;
    request->studentInformation = studentInformation;
    request->pin = pin;
    send(std::move(request), Operation::kEventDidFinish, &OrvellaSettingsViewController::acceptOperationDidFinish);
}

void OrvellaSettingsViewController::acceptOperationDidFinish(RLYTaskClientOperation& operation)
{
    // The request is read back from the operation because the handler gets nothing else that tells
    // which invitation was answered.
    const auto request = std::dynamic_pointer_cast<OVKAcceptCourseInvitationRequest>(operation.request());
    if (!request || !request->courseIdentifier) return;
    const std::string identifier = request->courseIdentifier->stringValue();
    // Marked only on success, and before the reload, so that willDisplayCell finds the identifier
    // and gives status 1. After an error the row is reloaded unmarked.
    if (!operation.error()) mAcceptedInvitationIdentifiers.insert(identifier);
    reloadSpecifierID(identifier, true);
}

void OrvellaSettingsViewController::enrollmentControllerDidUpdateCourses(OVKCourseEnrollmentController&) { reloadSpecifiers(); }

void OrvellaSettingsViewController::enrollmentControllerDidUpdateActiveCourses(OVKCourseEnrollmentController&) { reloadSpecifiers(); }

void OrvellaSettingsViewController::enrollmentControllerDidUpdateInvitations(OVKCourseEnrollmentController& controller)
{
    std::set<std::string, std::less<>> current;
    for (const auto& invitation : controller.courseInvitations())
        if (invitation->courseIdentifier) current.insert(invitation->courseIdentifier->stringValue());
    // Forgets accepted identifiers whose invitation is no longer listed. With A and B accepted and
    // invitations for B and C, only B stays, so a later invitation to A starts out unaccepted.
    std::erase_if(mAcceptedInvitationIdentifiers, [&](const std::string& identifier) { return !current.contains(identifier); });
    reloadSpecifiers();
}

void OrvellaSettingsViewController::invitationWithIdentifierDidFail(OVKCourseEnrollmentController&, const std::string& identifier,
                                                                    const std::string& localizedReason)
{
    auto alert = AlertController::make(OVKLocalizedString("Failed To Enroll"), localizedReason);
    alert->addAction({OVKLocalizedString("OK"), AlertController::ActionStyle::Default, nullptr});
    presentViewController(alert, true);
    // Erased before the reload, so the row no longer counts as accepted and, if the invitation is
    // still listed, can be tapped to try again.
    mAcceptedInvitationIdentifiers.erase(identifier);
    reloadSpecifierID(identifier, true);
}
