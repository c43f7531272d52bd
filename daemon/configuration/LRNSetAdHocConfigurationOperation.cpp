#include "daemon/configuration/LRNSetAdHocConfigurationOperation.h"

#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/product/OVKConfigurationRequests.h"
#include "platform/orvellakit/product/OVKConstants.h"

namespace {

const LRNRequestDispatchRegistration<LRNSetAdHocConfigurationOperation, OVKSetAdHocConfigurationRequest> registration;

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

}  // namespace

std::shared_ptr<LRNSetAdHocConfigurationOperation> LRNSetAdHocConfigurationOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context, std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNSetAdHocConfigurationOperation>(
        new LRNSetAdHocConfigurationOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNSetAdHocConfigurationOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKSetAdHocConfigurationRequest>(request, RequestFamily::Product, error);
}

Value::Dictionary LRNSetAdHocConfigurationOperation::mergedConfiguration(Value::Dictionary stored, const Value::Dictionary& changes)
{
    const std::string informationKey(kOVKAdHocConfigurationDefaultStudentInformationKey);
    for (const auto& [key, value] : changes) {
        auto current = stored.find(key);
        if (key == informationKey && value.isDictionary() && current != stored.end() && current->second.isDictionary()) {
            Value::Dictionary information = *current->second.dictionary();
            for (const auto& [entry, entryValue] : *value.dictionary()) information.insert_or_assign(entry, entryValue);
            current->second = Value(std::move(information));
            continue;
        }
        // Any other key, or an information entry that cannot be merged entry by entry: replaced.
        stored.insert_or_assign(key, value);
    }
    return stored;
}

void LRNSetAdHocConfigurationOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    const auto& setRequest = static_cast<const OVKSetAdHocConfigurationRequest&>(*request);
    const Value::Dictionary configuration = setRequest.configuration.value_or(Value::Dictionary{});
    if (!setRequest.merge) {
        operationLog().info("%@: Replacing ad-hoc configuration", this);
        setConfiguration(configuration);
        return;
    }
    operationLog().info("%@: Merging in ad hoc configuration", this);
    // The file as stored: in managed operation the configuration the interface answers carries
    // the managed student's information, which must not be written into the ad-hoc file.
    std::optional<Value::Dictionary> stored = LRNConfigurationManager::sharedManager()->storedAdHocConfiguration();
    operationLog().info("%@: Fetched ad-hoc configuration", this);
    Value::Dictionary merged = mergedConfiguration(stored.value_or(Value::Dictionary{}), configuration);
    operationLog().info("%@: Merging ad-hoc configuration", this);
    setConfiguration(std::move(merged));
}

void LRNSetAdHocConfigurationOperation::setConfiguration(Value::Dictionary configuration)
{
    operationLog().info("%@: Setting ad-hoc configuration to: %@", this, Value(configuration));
    LRNDaemon::sharedDaemon()->setAdHocConfiguration(std::move(configuration),
                                                      [self = sharedAs<LRNSetAdHocConfigurationOperation>()](ErrorPtr error) {
                                                          if (error)
                                                              self->endOperationWithError(std::move(error));
                                                          else
                                                              self->endOperationWithResultObject(Value());
                                                      });
}
