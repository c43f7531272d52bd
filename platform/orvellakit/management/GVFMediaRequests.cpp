#include "platform/orvellakit/management/GVFMediaRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<GVFSetProjexaRouteRequest> setRouteRequestRegistration;
const ClassRegistration<GVFUpdatePickableProjexaRoutesRequest> updateRoutesRequestRegistration;
const ClassRegistration<GVFSetVolumeRequest> setVolumeRequestRegistration;

}  // namespace
