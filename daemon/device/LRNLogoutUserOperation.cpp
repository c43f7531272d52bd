#include "daemon/device/LRNLogoutUserOperation.h"

#include <utility>

#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/management/GVFUserRequests.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYQueue.h"
#include "platform/services/UserManager.h"

namespace {

const LRNRequestDispatchRegistration<LRNLogoutUserOperation, GVFLogoutUserRequest> registration;

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

}  // namespace

std::shared_ptr<LRNLogoutUserOperation> LRNLogoutUserOperation::make(std::shared_ptr<Object> request,
                                                                     std::shared_ptr<const LRNTaskOperationContext> context,
                                                                     std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNLogoutUserOperation>(new LRNLogoutUserOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNLogoutUserOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<GVFLogoutUserRequest>(request, RequestFamily::DeviceManagement, error);
}

void LRNLogoutUserOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    becomeExclusive();
}

void LRNLogoutUserOperation::operationDidBecomeExclusive()
{
    if (isCancelled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return;
    }
    operationLog().info("%@: Switching to login user", this);
    std::shared_ptr<UserManager> users = UserManager::sharedManager();
    if (!users) {
        // Only without a tablet, which the program refuses to start on.
        logoutDidCompleteWithError(Error::make("UserManager", 1));
        return;
    }
    users->switchToLoginUser([weak = weakAs<LRNLogoutUserOperation>()](ErrorPtr error) {
        rly_performBlockOnMainRunLoop([weak, error = std::move(error)] {
            if (auto self = weak.lock()) self->logoutDidCompleteWithError(error);
        });
    });
}

void LRNLogoutUserOperation::logoutDidCompleteWithError(const ErrorPtr& error)
{
    if (!isExecuting()) return;
    if (isCancelled()) {
        endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    } else if (error) {
        endOperationWithError(error);
    } else {
        operationLog().info("%@: User switch did start", this);
        endOperationWithResultObject(Value());
    }
}

void LRNLogoutUserOperation::cancelIfNeeded()
{
    logoutDidCompleteWithError(nullptr);
}
