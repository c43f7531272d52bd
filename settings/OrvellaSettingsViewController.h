#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/pane/OVKCourseEnrollmentControllerDelegate.h"
#include "platform/orvellakit/pane/OVKStudentDaemonProxyObserver.h"
#include "platform/ui/list/ListController.h"
#include "settings/LRNEnrollmentViewControllerDelegate.h"

class GVFControlGroupIdentifier;
class OVKCourseEnrollmentController;
class OVKFeaturePermissionResultObject;
class OVKStudentDaemonProxy;
class RLYTaskClientOperation;
class UserDefaults;

// Posted in the process (no object, no user info) each time the root screen's permissions fetch
// ends, whether it succeeded or not.
inline constexpr std::string_view OrvellaSettingsPermissionsDidChangeNotificationName = "OrvellaSettingsPermissionsDidChangeNotificationName";

// The pane's root screen and the library's principal class. It owns the pane's one connection to
// learnerd (the daemon proxy, and the enrollment controller on it), keeps the daemon's answers it
// shows (whether the ad-hoc features are offered, the ad-hoc configuration, the permission of each
// feature) with a stored copy of the flag, the join mode and the permissions in the host's user
// defaults, so that it shows the last known state before the daemon answers, and lists the
// invitations, the classes, the join mode and the permissions a student may change. The join-mode,
// permission and class screens it opens read and change its state through their parent.
class OrvellaSettingsViewController final : public ListController,
                                            public OVKStudentDaemonProxyObserver,
                                            public OVKCourseEnrollmentControllerDelegate,
                                            public LRNEnrollmentViewControllerDelegate {
public:
    static constexpr std::string_view kClassName = "OrvellaSettingsViewController";
    static constexpr std::string_view kStorePermissionsByFeatureKey = "OrvellaSettingsStorePermissionsByFeatureKey";
    static constexpr std::string_view kStoreAutoAssistEnabledKey = "OrvellaSettingsStoreAutoAssistEnabledKey";
    static constexpr std::string_view kStoreOrvellaFeaturesConfigurableKey = "OrvellaSettingsStoreOrvellaFeaturesConfigurableKey";
    // The host's defaults domain.
    static constexpr std::string_view kHostDefaultsDomain = "com.quillon.Preferences";
    // A burst of permissions-changed notices is fetched once, this long after the last.
    static constexpr double kPermissionsFetchDelay = 1.0;
    static constexpr std::uint64_t kPermissionAllowedBit = 1;
    static constexpr std::uint64_t kPermissionAskBit = 2;

    using PermissionsByFeature = std::map<std::string, std::shared_ptr<OVKFeaturePermissionResultObject>, std::less<>>;

    // With a proxy of the daemon at the process's socket and the host's defaults.
    static std::shared_ptr<OrvellaSettingsViewController> make();
    static std::shared_ptr<OrvellaSettingsViewController> make(std::shared_ptr<OVKStudentDaemonProxy> proxy,
                                                               std::shared_ptr<UserDefaults> defaults);
    ~OrvellaSettingsViewController() override;
    std::string_view className() const override { return kClassName; }

    // What the other screens use.
    const std::shared_ptr<OVKStudentDaemonProxy>& studentProxy() const { return mStudentProxy; }
    const std::shared_ptr<OVKCourseEnrollmentController>& enrollmentController() const { return mEnrollmentController; }
    std::optional<bool> autoAssistEnabled() const { return mAutoAssistEnabled; }
    // Changes the join mode: on screen at once, then in the daemon.
    void setAutoAssistEnabled(bool enabled);
    // The feature's cached permission bits (0 without an entry) and whether the student may change
    // it (false without an entry).
    std::uint64_t permissionsForFeature(std::string_view feature) const;
    bool modifiableForFeature(std::string_view feature) const;
    // Changes a permission: in the cached entry at once, then in the daemon.
    void setPermissions(std::uint64_t permissions, std::string_view feature);

    // State, for those who show it.
    std::optional<bool> orvellaFeaturesConfigurable() const { return mOrvellaFeaturesConfigurable; }
    const std::optional<Value::Dictionary>& adHocConfiguration() const { return mAdHocConfiguration; }
    const std::optional<PermissionsByFeature>& permissionsByFeature() const { return mPermissionsByFeature; }
    const std::set<std::string, std::less<>>& acceptedInvitationIdentifiers() const { return mAcceptedInvitationIdentifiers; }

    // Fetches the configuration type, the ad-hoc configuration and the permissions.
    void fetchUpdatedConfiguration();
    void fetchCoursePermissions();
    void acceptInvitationForSpecifier(Specifier& specifier);
    void acceptInvitationWithCourseIdentifier(const std::shared_ptr<const GVFControlGroupIdentifier>& courseIdentifier,
                                              const Value::Dictionary& studentInformation, const std::string& pin);
    std::string autoAttendDescription() const;
    // The "Error" alert with the error's description, on a later turn of the main loop.
    void presentErrorAlert(const ErrorPtr& error);
    std::string permissionsDescriptionForSpecifier(const Specifier& specifier) const;

    void daemonProxyDidConnect(OVKStudentDaemonProxy& proxy) override;
    void didReceiveNotification(OVKStudentDaemonProxy& proxy, const std::string& name, const Value::Dictionary& userInfo) override;
    void enrollmentControllerDidUpdateCourses(OVKCourseEnrollmentController& controller) override;
    void enrollmentControllerDidUpdateActiveCourses(OVKCourseEnrollmentController& controller) override;
    void enrollmentControllerDidUpdateInvitations(OVKCourseEnrollmentController& controller) override;
    void invitationWithIdentifierDidFail(OVKCourseEnrollmentController& controller, const std::string& identifier,
                                         const std::string& localizedReason) override;
    void didAcceptInvitationWithCourseIdentifier(LRNEnrollmentViewController& sheet,
                                                 const std::shared_ptr<const GVFControlGroupIdentifier>& courseIdentifier,
                                                 const Value::Dictionary& studentInformation, const std::string& pin) override;

    void willDisplayCell(TableView& tableView, TableViewCell& cell, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;
    std::vector<std::shared_ptr<Specifier>> buildSpecifiers() override;

private:
    OrvellaSettingsViewController() = default;

    void fetchStoredData();
    void setOrvellaFeaturesConfigurable(std::optional<bool> configurable);
    void setAdHocConfiguration(std::optional<Value::Dictionary> configuration);
    void setPermissionsByFeature(PermissionsByFeature permissions);
    void storeValue(std::string_view key, std::optional<Value> value);
    // Sends `request` with this screen as the target of `handler` for the events of `mask`.
    std::shared_ptr<RLYTaskClientOperation> send(std::shared_ptr<Object> request, unsigned mask,
                                                 void (OrvellaSettingsViewController::*handler)(RLYTaskClientOperation& operation));
    void fetchConfigurationTypeOperationDidFinish(RLYTaskClientOperation& operation);
    void fetchConfigurationOperationDidFinish(RLYTaskClientOperation& operation);
    void fetchPermissionsOperationDidFinish(RLYTaskClientOperation& operation);
    void configurationOperationDidFinish(RLYTaskClientOperation& operation);
    void permissionsOperationDidFail(RLYTaskClientOperation& operation);
    void acceptOperationDidFinish(RLYTaskClientOperation& operation);
    std::vector<std::shared_ptr<Specifier>> courseInvitationSpecifiers();
    std::vector<std::shared_ptr<Specifier>> courseSpecifiers();

    std::set<std::string, std::less<>> mAcceptedInvitationIdentifiers;
    std::shared_ptr<OVKStudentDaemonProxy> mStudentProxy;
    std::shared_ptr<OVKCourseEnrollmentController> mEnrollmentController;
    std::shared_ptr<UserDefaults> mDefaults;
    std::optional<bool> mOrvellaFeaturesConfigurable;
    std::optional<bool> mAutoAssistEnabled;
    std::optional<Value::Dictionary> mAdHocConfiguration;
    std::optional<PermissionsByFeature> mPermissionsByFeature;
};
