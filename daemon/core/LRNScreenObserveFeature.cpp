#include "daemon/core/LRNScreenObserveFeature.h"

#include "daemon/configuration/LRNConfigurationManager.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/services/PWConstants.h"
#include "platform/services/PWProfileConnection.h"

LRNScreenObserveFeature::LRNScreenObserveFeature(RecordPtr enrollmentRecord)
    : mFeatureScreenObserveAllowed(std::make_shared<LRNPWFeature>(std::string(PWFeatureOrvellaScreenObservationAllowed))),
      mFeatureUnpromptedRemoteScreenObservationForced(
          std::make_shared<LRNPWFeature>(std::string(PWFeatureUnpromptedRemoteScreenObservationForced), std::move(enrollmentRecord)))
{
}

bool LRNScreenObserveFeature::isRestricted() const
{
    return mFeatureScreenObserveAllowed->isRestricted();
}

bool LRNScreenObserveFeature::isModifiable() const
{
    const bool restricted = isRestricted();
    const RecordPtr& record = enrollmentRecord();
    const bool managed = record && record->isManaged();
    if (restricted || !managed) return !managed && !restricted;
    if (!EDUProfileAllowsScreenObservationPermissionModification()) return false;
    return !isOrvellaUnpromptedScreenObservationForced();
}

std::uint64_t LRNScreenObserveFeature::permissionWithError(ErrorPtr* error) const
{
    const std::uint64_t permission = mFeatureScreenObserveAllowed->permissionWithError(error);
    if (permission == 0) return 0;
    if (mFeatureUnpromptedRemoteScreenObservationForced->permission() & OVKFeaturePermissionAllowed)
        return OVKFeaturePermissionAllowed;
    if (isOrvellaUnpromptedScreenObservationForced()) return OVKFeaturePermissionAllowed;
    return permission;
}

const std::string& LRNScreenObserveFeature::PWFeature() const
{
    return mFeatureScreenObserveAllowed->PWFeature();
}

void LRNScreenObserveFeature::setPermission(std::uint64_t permission)
{
    mFeatureScreenObserveAllowed->setPermission(permission);
}

const LRNScreenObserveFeature::RecordPtr& LRNScreenObserveFeature::enrollmentRecord() const
{
    return mFeatureUnpromptedRemoteScreenObservationForced->enrollmentRecord();
}

bool LRNScreenObserveFeature::isOrvellaUnpromptedScreenObservationForced() const
{
    std::shared_ptr<PWProfileConnection> connection = PWProfileConnection::sharedConnection();
    return connection && connection->effectiveBoolValueForSetting(PWFeatureOrvellaUnpromptedScreenObservationForced) == 1;
}

bool LRNScreenObserveFeature::EDUProfileAllowsScreenObservationPermissionModification() const
{
    return LRNConfigurationManager::sharedManager()->screenObservationPermissionModificationAllowed();
}
