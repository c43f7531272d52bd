/*
 * Defines one registration object for each of the three bookmark classes at namespace scope, so no
 * caller has to register them.
 */
#include "platform/orvellakit/product/OVKBookmarkRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<OVKBookmark> bookmarkRegistration;
const ClassRegistration<OVKFetchNavoraBookmarksRequest> fetchBookmarksRequestRegistration;
const ClassRegistration<OVKFetchNavoraBookmarksResultObject> fetchBookmarksResultRegistration;

}  // namespace
