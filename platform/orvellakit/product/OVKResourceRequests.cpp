/*
 * Registers the resource fetch request and its result object through file-local objects built at
 * static initialisation.
 */
#include "platform/orvellakit/product/OVKResourceRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<OVKFetchResourceRequest> fetchResourceRequestRegistration;
const ClassRegistration<OVKFetchResourceResultObject> fetchResourceResultRegistration;

}  // namespace
