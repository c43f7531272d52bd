#include "platform/orvellakit/management/GVFAppRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<GVFOpenAppRequest> openAppRequestRegistration;
const ClassRegistration<GVFOpenURLRequest> openURLRequestRegistration;

}  // namespace
