#include "platform/orvellakit/product/OVKBookRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<OVKSWBookItem> bookItemRegistration;
const ClassRegistration<OVKBook> bookRegistration;
const ClassRegistration<OVKChapter> chapterRegistration;
const ClassRegistration<OVKFetchBooksRequest> fetchBooksRequestRegistration;
const ClassRegistration<OVKFetchBooksResultObject> fetchBooksResultRegistration;
const ClassRegistration<OVKFetchChaptersRequest> fetchChaptersRequestRegistration;
const ClassRegistration<OVKFetchChaptersResultObject> fetchChaptersResultRegistration;

}  // namespace
