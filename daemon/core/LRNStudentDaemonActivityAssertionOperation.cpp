/*
 * Ties the activity assertion request to the shared daemon: the request is checked by class, and
 * the base class's acquire and release hooks are passed on to the daemon's assertion calls.
 */
#include "daemon/core/LRNStudentDaemonActivityAssertionOperation.h"

#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/product/OVKAssertionRequests.h"

namespace {

// Nothing refers to this object by name; constructing it at static initialization is its whole
// use.
const LRNRequestDispatchRegistration<LRNStudentDaemonActivityAssertionOperation, OVKStudentDaemonActivityAssertionRequest> registration;

}  // namespace

std::shared_ptr<LRNStudentDaemonActivityAssertionOperation> LRNStudentDaemonActivityAssertionOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    // make_shared builds the object from outside the class and needs a public constructor; a plain
    // new inside a member does not.
    return std::shared_ptr<LRNStudentDaemonActivityAssertionOperation>(
        new LRNStudentDaemonActivityAssertionOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNStudentDaemonActivityAssertionOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKStudentDaemonActivityAssertionRequest>(request, RequestFamily::Product, error);
}

void LRNStudentDaemonActivityAssertionOperation::acquireAssertion()
{
    LRNDaemon::sharedDaemon()->acquireDaemonActivityAssertion();
}

void LRNStudentDaemonActivityAssertionOperation::releaseAssertion()
{
    // Must go to the same daemon object and match the call in acquireAssertion(), or the assertion
    // would outlast the operation.
    LRNDaemon::sharedDaemon()->releaseDaemonActivityAssertion();
}
