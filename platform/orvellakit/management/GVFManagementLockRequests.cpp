#include "platform/orvellakit/management/GVFManagementLockRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<GVFManagementLockRequest> lockRequestRegistration;
const ClassRegistration<GVFManagementUnlockRequest> unlockRequestRegistration;

}  // namespace
