#include "platform/orvellakit/management/GVFManagementLockRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<GVFManagementUnlockRequest> unlockRequestRegistration;

}  // namespace
