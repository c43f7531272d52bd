#include "platform/orvellakit/product/OVKCourseInvitationRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<OVKInviteToCourseRequest> inviteRequestRegistration;
const ClassRegistration<OVKAcceptCourseInvitationRequest> acceptRequestRegistration;
const ClassRegistration<OVKBrowseForCourseInvitationsRequest> browseRequestRegistration;
const ClassRegistration<OVKFetchCourseInvitationsRequest> fetchRequestRegistration;
const ClassRegistration<OVKFetchCourseInvitationsResultObject> fetchResultRegistration;
const ClassRegistration<OVKJoinControlGroupRequest> joinRequestRegistration;

}  // namespace
