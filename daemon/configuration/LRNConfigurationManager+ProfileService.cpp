// What each recompute of the effective configuration tells the profile service.

#include <memory>
#include <utility>
#include <vector>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNPWFeature.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/services/PWConstants.h"
#include "platform/services/PWProfileConnection.h"

namespace {

// What one default-permission push works from, taken on the main thread when it is queued: the
// push runs later on another thread, and must write what this recompute decided.
struct DefaultPermissionsSnapshot {
    // Copies, so that a record changed on the main thread meanwhile changes nothing here.
    std::vector<std::shared_ptr<const LRNControlGroupEnrollmentRecord>> records;
    std::uint64_t configurationType = 0;
    bool modificationAllowed = false;
};

void pushDefaultPermissions(const DefaultPermissionsSnapshot& snapshot)
{
    for (const auto& record : snapshot.records) {
        if (record->isManaged()) {
            for (std::string_view feature : OVKAllOrvellaPWFeatures())
                LRNPWFeature(std::string(feature), record).setPermission(OVKFeaturePermissionAllowed);
            LRNPWFeature(std::string(PWFeatureUnpromptedRemoteScreenObservationForced), record)
                .setPermission(snapshot.modificationAllowed ? 0 : OVKFeaturePermissionAllowed);
        } else {
            // Written device-wide (the class is not managed); lock and screen stay the student's.
            LRNPWFeature(std::string(PWFeatureOrvellaOpenAppAllowed), record).setPermission(OVKFeaturePermissionAllowed);
            LRNPWFeature(std::string(PWFeatureOrvellaOpenURLAllowed), record).setPermission(OVKFeaturePermissionAllowed);
        }
    }
    if (!snapshot.modificationAllowed && (snapshot.configurationType & OVKConfigurationTypeManaged)) {
        LRNPWFeature screenObservation{std::string(PWFeatureOrvellaScreenObservationAllowed)};
        // The stored bits, so that a student's "ask first" stays as it is.
        screenObservation.setPermission(screenObservation.permissionForConfigurationUUID(std::nullopt) | OVKFeaturePermissionAllowed,
                                        std::nullopt);
    }
}

}  // namespace

void LRNConfigurationManager::updateStudentRoleEnabledState()
{
    const bool enabled = !visibleGroupEnrollmentRecords().empty();
    mWardendUpdateQueue->execute([enabled] {
        if (std::shared_ptr<PWProfileConnection> connection = PWProfileConnection::sharedConnection())
            connection->setOrvellaStudentRoleEnabled(enabled);
    });
}

void LRNConfigurationManager::updateDefaultPermissions()
{
    DefaultPermissionsSnapshot snapshot;
    for (const RecordPtr& record : groupEnrollmentRecords()) snapshot.records.push_back(record->copy());
    snapshot.configurationType = mConfigurationType;
    snapshot.modificationAllowed = screenObservationPermissionModificationAllowed();
    mWardendUpdateQueue->execute([snapshot = std::move(snapshot)] {
        pushDefaultPermissions(snapshot);
        DispatchQueue::main().execute(
            [] { NotificationCenter::defaultCenter()->post(std::string(OVKStudentPermissionsDidChangeNotificationName)); });
    });
}

bool LRNConfigurationManager::screenObservationPermissionModificationAllowed() const
{
    std::optional<Value::Dictionary> profile = effectiveProfileWarden();
    if (!profile) return false;
    // Only a real YES: it loosens a managed class's rules, so a payload that says anything else
    // keeps them.
    auto found = profile->find(kPWEDUScreenObservationPermissionModificationAllowedKey);
    return found != profile->end() && found->second.boolean().value_or(false);
}

void LRNConfigurationManager::needsToEnqueueOperation(LRNTaskOperation&, const std::shared_ptr<RLYOperation>&)
{
    Log::general().error("taskOperation:needsToEnqueueOperation: in LRNConfigurationManager was called. This should not happen.");
}
