#include "platform/orvellakit/management/GVFAppRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<GVFOpenAppRequest> openAppRequestRegistration;
const ClassRegistration<GVFOpenURLRequest> openURLRequestRegistration;
const ClassRegistration<GVFStartAppLockRequest> startAppLockRequestRegistration;
const ClassRegistration<GVFStopAppLockRequest> stopAppLockRequestRegistration;

}  // namespace
