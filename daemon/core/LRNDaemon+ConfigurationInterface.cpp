// The configuration interface: nine calls that local clients with the configuration entitlement
// make over the local service (docs/local-service.md), and that operations of the daemon make
// directly.

#include <string>
#include <utility>

#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNExclusiveOperationManager.h"
#include "daemon/device/LRNAppLockLongRunningOperation.h"
#include "daemon/device/LRNServerResourceCache.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/orvellakit/task/RLYQueue.h"

namespace {

// The manager did not write the configuration.
constexpr std::int64_t kOVKErrorNotWritten = 7;

const Log& interfaceLog()
{
    static const Log& log = Log::general();
    return log;
}

Value errorValue(const ErrorPtr& error)
{
    return error ? Value(error) : Value::null();
}

template <class T>
Value optionalValue(const std::optional<T>& value)
{
    return value ? Value(*value) : Value::null();
}

// A call whose arguments are not what its name needs.
ErrorPtr invalidArgumentsError(const std::string& name)
{
    return RLYErrorWithCodeAndUserInfo(kRLYInvalidParameterErrorCode,
                                       {{std::string(kRLYInvalidParameterErrorKey), Value("arguments")},
                                        {std::string(kRLYErrorRequestNameKey), Value(name)}});
}

}  // namespace

void LRNDaemon::fetchConfigurationType(TypeCompletion completion)
{
    rly_performBlockOnMainRunLoop([weak = weakAs<LRNDaemon>(), completion = std::move(completion)] {
        auto self = weak.lock();
        if (self && completion) completion(self->mConfigurationManager->configurationType(), nullptr);
    });
}

void LRNDaemon::setAdHocConfiguration(Value::Dictionary configuration, ErrorCompletion completion)
{
    rly_performBlockOnMainRunLoop([weak = weakAs<LRNDaemon>(), configuration = std::move(configuration), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        const bool written = self->mConfigurationManager->setAdHocConfiguration(configuration);
        if (completion) completion(written ? nullptr : OVKErrorWithCodeAndUserInfo(kOVKErrorNotWritten));
    });
}

void LRNDaemon::fetchAdHocConfiguration(ConfigurationCompletion completion)
{
    rly_performBlockOnMainRunLoop([weak = weakAs<LRNDaemon>(), completion = std::move(completion)] {
        auto self = weak.lock();
        if (self && completion) completion(self->mConfigurationManager->adHocConfiguration(), nullptr);
    });
}

void LRNDaemon::setConfiguration(std::optional<Value::Dictionary> configuration, ErrorCompletion completion)
{
    rly_performBlockOnMainRunLoop([weak = weakAs<LRNDaemon>(), configuration = std::move(configuration), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        const bool written = self->mConfigurationManager->setProfileConfiguration(configuration);
        if (completion) completion(written ? nullptr : OVKErrorWithCodeAndUserInfo(kOVKErrorNotWritten));
    });
}

void LRNDaemon::fetchConfiguration(ConfigurationCompletion completion)
{
    rly_performBlockOnMainRunLoop([weak = weakAs<LRNDaemon>(), completion = std::move(completion)] {
        auto self = weak.lock();
        if (self && completion) completion(self->mConfigurationManager->effectiveProfileWarden().value_or(Value::Dictionary{}), nullptr);
    });
}

void LRNDaemon::setActiveStudentIdentifier(std::optional<std::string> identifier, ErrorCompletion completion)
{
    rly_performBlockOnMainRunLoop([weak = weakAs<LRNDaemon>(), identifier = std::move(identifier), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        interfaceLog().info("Setting student identifier to %{public}@", identifier.value_or("(null)"));
        self->mConfigurationManager->setActiveUserIdentifier(identifier);
        self->updateSessionBrowser();
        if (completion) completion(nullptr);
    });
}

void LRNDaemon::studentDidAuthenticate(Value user, ErrorCompletion completion)
{
    rly_performBlockOnMainRunLoop([user = std::move(user), completion = std::move(completion)] {
        if (const std::string* name = user.string())
            interfaceLog().info("Authenticated as %{public}@", *name);
        else
            interfaceLog().info("Authenticated as %{public}@", user);
        if (completion) completion(nullptr);
    });
}

void LRNDaemon::fetchResourceFromURL(std::string url, DataCompletion completion)
{
    rly_performBlockOnMainRunLoop([url = std::move(url), completion = std::move(completion)] {
        // The cache answers where it finishes; its error passes unchanged.
        LRNServerResourceCache::sharedCache()->fetchResourceFromURL(URL::fromString(url),
                                                                    [completion](std::optional<Value::Data> data, ErrorPtr error) {
                                                                        if (completion) completion(std::move(data), std::move(error));
                                                                    });
    });
}

void LRNDaemon::fetchSetOfActiveRestrictionUUIDsForClientType(std::string, SetCompletion completion)
{
    rly_performBlockOnMainRunLoop([completion = std::move(completion)] {
        std::set<std::string> identifiers;
        std::shared_ptr<RLYOperation> exclusive = LRNExclusiveOperationManager::sharedManager()->exclusiveOperation();
        if (exclusive && exclusive->className() == LRNAppLockLongRunningOperation::kClassName)
            identifiers.emplace(OVKRestrictionClientAppLockIdentifier);
        if (completion) completion(std::move(identifiers), nullptr);
    });
}

void LRNDaemon::handleCall(const std::string& name, const Value::Array& arguments, Reply reply)
{
    const Value* first = arguments.empty() ? nullptr : &arguments.front();
    const auto refuse = [&] { reply({errorValue(invalidArgumentsError(name))}); };
    const auto replyError = [reply](ErrorPtr error) { reply({errorValue(error)}); };
    const auto replyConfiguration = [reply](std::optional<Value::Dictionary> configuration, ErrorPtr error) {
        reply({optionalValue(configuration), errorValue(error)});
    };

    if (name == kFetchConfigurationTypeCall) {
        fetchConfigurationType([reply](std::uint64_t type, ErrorPtr error) {
            reply({Value(static_cast<std::int64_t>(type)), errorValue(error)});
        });
    } else if (name == kSetAdHocConfigurationCall) {
        if (arguments.size() != 1 || !first->isDictionary()) return refuse();
        setAdHocConfiguration(*first->dictionary(), replyError);
    } else if (name == kFetchAdHocConfigurationCall) {
        fetchAdHocConfiguration(replyConfiguration);
    } else if (name == kSetConfigurationCall) {
        if (arguments.size() != 1 || !(first->isDictionary() || first->isNull())) return refuse();
        setConfiguration(first->isNull() ? std::nullopt : std::optional(*first->dictionary()), replyError);
    } else if (name == kFetchConfigurationCall) {
        fetchConfiguration(replyConfiguration);
    } else if (name == kSetActiveStudentIdentifierCall) {
        if (arguments.size() != 1 || !(first->isString() || first->isNull())) return refuse();
        setActiveStudentIdentifier(first->isNull() ? std::nullopt : std::optional(*first->string()), replyError);
    } else if (name == kStudentDidAuthenticateCall) {
        if (arguments.size() != 1) return refuse();
        studentDidAuthenticate(*first, replyError);
    } else if (name == kFetchResourceFromURLCall) {
        if (arguments.size() != 1 || !first->isString()) return refuse();
        fetchResourceFromURL(*first->string(), [reply](std::optional<Value::Data> data, ErrorPtr error) {
            reply({optionalValue(data), errorValue(error)});
        });
    } else if (name == kFetchSetOfActiveRestrictionUUIDsCall) {
        if (arguments.size() != 1 || !first->isString()) return refuse();
        fetchSetOfActiveRestrictionUUIDsForClientType(*first->string(), [reply](std::set<std::string> identifiers, ErrorPtr error) {
            Value::Array array;
            for (const std::string& identifier : identifiers) array.emplace_back(identifier);
            reply({Value(std::move(array)), errorValue(error)});
        });
    } else {
        reply({Value(RLYErrorWithCodeAndUserInfo(kRLYRequestNotServedErrorCode, {{std::string(kRLYErrorRequestNameKey), Value(name)}}))});
    }
}
