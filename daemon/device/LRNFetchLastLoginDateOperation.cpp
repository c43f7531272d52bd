#include "daemon/device/LRNFetchLastLoginDateOperation.h"

#include <map>
#include <set>
#include <string>
#include <utility>

#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/management/GVFUserRequests.h"
#include "platform/services/UserManager.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchLastLoginDateOperation, GVFFetchLastLoginDateRequest> registration;

}  // namespace

std::shared_ptr<LRNFetchLastLoginDateOperation> LRNFetchLastLoginDateOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
    std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchLastLoginDateOperation>(
        new LRNFetchLastLoginDateOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchLastLoginDateOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    if (!validateRequestClass<GVFFetchLastLoginDateRequest>(request, RequestFamily::DeviceManagement, error)) return false;
    if (!std::static_pointer_cast<const GVFFetchLastLoginDateRequest>(request)->quillonIDs)
        return invalidRequestField(RequestFamily::DeviceManagement, "quillonIDs", error);
    return true;
}

void LRNFetchLastLoginDateOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    const auto& names = *std::static_pointer_cast<const GVFFetchLastLoginDateRequest>(request)->quillonIDs;
    // A set, so that a long list of names costs a look-up per account, not a scan.
    const std::set<std::string, std::less<>> wanted(names.begin(), names.end());
    std::map<std::string, Value::Date> dates;
    if (std::shared_ptr<UserManager> users = UserManager::sharedManager())
        for (const DeviceUser& user : users->allUsers())
            if (user.lastLoginDate && wanted.contains(user.accountName)) dates[user.accountName] = *user.lastLoginDate;
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::make_shared<GVFFetchLastLoginDateResultObject>(std::move(dates)))));
}
