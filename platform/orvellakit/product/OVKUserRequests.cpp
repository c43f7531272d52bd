/*
 * Defines one static registration object for each of the five request and result classes,
 * constructed during static initialisation; their fields are declared in the header.
 */
#include "platform/orvellakit/product/OVKUserRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<OVKSetUserPropertiesRequest> setPropertiesRegistration;
const ClassRegistration<OVKSetUserImageRequest> setImageRegistration;
const ClassRegistration<OVKSetUserImageResultObject> setImageResultRegistration;
const ClassRegistration<OVKFetchUserImageRequest> fetchImageRegistration;
const ClassRegistration<OVKFetchUserImageResultObject> fetchImageResultRegistration;

}  // namespace
