#include "platform/services/LMQListenerEndpoint.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<LMQListenerEndpoint> registration;

}  // namespace
