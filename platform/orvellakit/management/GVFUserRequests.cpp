#include "platform/orvellakit/management/GVFUserRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<GVFAssignUserRequest> assignUserRequestRegistration;
const ClassRegistration<GVFLogoutUserRequest> logoutUserRequestRegistration;
const ClassRegistration<GVFFetchLastLoginDateRequest> fetchLastLoginDateRequestRegistration;
const ClassRegistration<GVFFetchLastLoginDateResultObject> fetchLastLoginDateResultRegistration;

}  // namespace
