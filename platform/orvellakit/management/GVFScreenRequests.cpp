#include "platform/orvellakit/management/GVFScreenRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<GVFSetInterfaceOrientationRequest> orientationRequestRegistration;
const ClassRegistration<GVFFetchScreenshotRequest> screenshotRequestRegistration;
const ClassRegistration<GVFFetchScreenshotResultObject> screenshotResultRegistration;

}  // namespace
