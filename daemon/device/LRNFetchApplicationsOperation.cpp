#include "daemon/device/LRNFetchApplicationsOperation.h"

#include <utility>

#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/device/LRNFetchInstalledApplicationsOperation.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/management/GVFInstalledApplicationRequests.h"
#include "platform/orvellakit/product/OVKApplicationRequests.h"
#include "platform/services/ApplicationRegistry.h"
#include "platform/services/IconRenderingService.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchApplicationsOperation, OVKFetchApplicationsRequest> registration;

}  // namespace

std::shared_ptr<LRNFetchApplicationsOperation> LRNFetchApplicationsOperation::make(std::shared_ptr<Object> request,
                                                                                   std::shared_ptr<const LRNTaskOperationContext> context,
                                                                                   std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchApplicationsOperation>(
        new LRNFetchApplicationsOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchApplicationsOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKFetchApplicationsRequest>(request, RequestFamily::Product, error);
}

void LRNFetchApplicationsOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    auto inner = std::make_shared<GVFFetchInstalledApplicationsRequest>();
    inner->bundleIdentifiers = std::static_pointer_cast<const OVKFetchApplicationsRequest>(request)->bundleIdentifiers;
    mInternalOperation = LRNFetchInstalledApplicationsOperation::make(std::move(inner), context(),
                                                                      std::weak_ptr<LRNTaskOperationDelegate>(sharedAs<LRNFetchApplicationsOperation>()));
    mInternalOperation->addTarget(
        sharedAs<Object>(),
        [](Object& target, Operation& operation, const Value&) {
            static_cast<LRNFetchApplicationsOperation&>(target).internalOperationDidFinish(operation);
        },
        Operation::kEventDidFinish);
    enqueueOperation(mInternalOperation);
}

void LRNFetchApplicationsOperation::internalOperationDidFinish(Operation& operation)
{
    if (!isExecuting()) return;
    if (ErrorPtr error = operation.error()) {
        endOperationWithError(std::move(error));
        return;
    }
    auto installed = std::dynamic_pointer_cast<const GVFFetchInstalledApplicationsResultObject>(operation.resultObject().object());
    auto result = std::make_shared<OVKFetchApplicationsResultObject>();
    if (installed)
        for (const auto& [identifier, record] : installed->applicationsByIdentifier) {
            auto application = std::make_shared<OVKApplication>(*record);
            populateSizedIconsForApplication(*application);
            result->applicationsByIdentifier[identifier] = std::move(application);
        }
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(std::move(result))));
}

void LRNFetchApplicationsOperation::populateSizedIconsForApplication(OVKApplication& application)
{
    std::shared_ptr<ApplicationRegistry> registry = ApplicationRegistry::sharedRegistry();
    std::shared_ptr<const ApplicationRegistryRecord> record = registry ? registry->recordForBundleIdentifier(application.bundleIdentifier) : nullptr;
    // Web tiles have no installed record: they keep their own icon and get no badge.
    if (!record || !record->isInstalled()) return;
    if (application.bundleIdentifier != kCalendarBundleIdentifier)
        application.iconData =
            LRNFetchInstalledApplicationsOperation::iconDataForApplicationProxy(record, IconRenderingService::kVariantHomeScreen);
    application.badgeIconData = LRNFetchInstalledApplicationsOperation::iconDataForApplicationProxy(record, IconRenderingService::kVariantBadge);
}

void LRNFetchApplicationsOperation::cancel()
{
    LRNTaskOperation::cancel();
    RunLoop::main().execute([weak = weakAs<LRNFetchApplicationsOperation>()] {
        if (auto self = weak.lock()) self->cancelInternalOperationIfNeeded();
    });
}

void LRNFetchApplicationsOperation::cancelInternalOperationIfNeeded()
{
    if (mInternalOperation && !mInternalOperation->isFinished()) mInternalOperation->cancel();
}
