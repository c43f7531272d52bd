#include "platform/orvellakit/management/GVFDevicePropertyRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<GVFFetchDevicePropertiesRequest> fetchRequestRegistration;
const ClassRegistration<GVFDevicePropertiesResultObject> resultRegistration;
const ClassRegistration<GVFDevicePropertyNotificationSubscriptionRequest> subscriptionRequestRegistration;

}  // namespace
