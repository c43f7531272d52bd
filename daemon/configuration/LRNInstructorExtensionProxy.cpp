#include "daemon/configuration/LRNInstructorExtensionProxy.h"

#include <algorithm>
#include <string>
#include <utility>

#include "daemon/configuration/OVKInstructorHostContext.h"
#include "daemon/configuration/PWProfileConnectionStudentAdditions.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/services/PWProfileConnection.h"

namespace {

ErrorPtr extensionUnavailableError()
{
    return OVKErrorWithCodeAndUserInfo(LRNInstructorExtensionProxy::kExtensionUnavailableErrorCode);
}

}  // namespace

std::shared_ptr<LRNInstructorExtensionProxy> LRNInstructorExtensionProxy::sharedExtensionProxy()
{
    static const std::shared_ptr<LRNInstructorExtensionProxy> proxy = make();
    return proxy;
}

std::shared_ptr<LRNInstructorExtensionProxy> LRNInstructorExtensionProxy::make()
{
    std::shared_ptr<LRNInstructorExtensionProxy> proxy(new LRNInstructorExtensionProxy());
    proxy->mWorkspace = ApplicationRegistry::sharedRegistry();
    if (proxy->mWorkspace) proxy->mWorkspace->addObserver(std::weak_ptr<ApplicationRegistryObserver>(proxy));
    return proxy;
}

LRNInstructorExtensionProxy::~LRNInstructorExtensionProxy()
{
    // The registry forgets an observer that is gone. A request still running belongs to no one from now on.
    if (mInstructorExtension && mContextIdentifier) mInstructorExtension->cancelExtensionRequestWithIdentifier(*mContextIdentifier);
}

void LRNInstructorExtensionProxy::fetchListenerEndpointWithCompletionBlock(Completion completion)
{
    if (!completion) return;
    if (!mInstructorExtension) {
        ErrorPtr error;
        std::shared_ptr<ExtensionHostingService> hosting = ExtensionHostingService::sharedService();
        std::shared_ptr<HostedExtension> extension =
            hosting ? hosting->extensionWithIdentifier(std::string(kInstructorExtensionIdentifier), &error) : nullptr;
        if (!extension) {
            completion(nullptr, error ? error : extensionUnavailableError());
            return;
        }
        mInstructorExtension = extension;
        // Each report names its request and comes from this extension object: one about a request
        // that is no longer the running one (the one a reset cancelled, say) must not end the
        // request that replaced it.
        auto ended = [weak = weakAs<LRNInstructorExtensionProxy>(), weakExtension = std::weak_ptr<HostedExtension>(extension)](const UUID& request) {
            RunLoop::main().execute([weak, weakExtension, request] {
                auto self = weak.lock();
                auto extension = weakExtension.lock();
                if (self && extension) self->requestDidEnd(extension, request);
            });
        };
        extension->setRequestCompletionBlock(ended);
        extension->setRequestCancellationBlock([ended](const UUID& request, const ErrorPtr&) { ended(request); });
        extension->setRequestInterruptionBlock(ended);
    }
    if (!mContextIdentifier) {
        mFetchesWaitingForRequest.push_back(std::move(completion));
        beginRequest();
        return;
    }
    _fetchListenerEndpointWithCompletionBlock(std::move(completion));
}

void LRNInstructorExtensionProxy::beginRequest()
{
    if (mBeginningRequest) return;
    mBeginningRequest = true;
    // The answer keeps the extension: a request that a reset left behind must still be cancelled.
    mInstructorExtension->beginExtensionRequestWithInputItems(
        {}, [weak = weakAs<LRNInstructorExtensionProxy>(), extension = mInstructorExtension,
             generation = mGeneration](std::optional<UUID> identifier) {
            RunLoop::main().execute([weak, extension, generation, identifier] {
                if (auto self = weak.lock())
                    self->requestDidBegin(extension, generation, identifier);
                else if (extension && identifier)
                    extension->cancelExtensionRequestWithIdentifier(*identifier);
            });
        });
}

void LRNInstructorExtensionProxy::requestDidBegin(const std::shared_ptr<HostedExtension>& extension, std::uint64_t generation,
                                                  std::optional<UUID> identifier)
{
    if (generation != mGeneration || extension != mInstructorExtension) {
        // Reset meanwhile: its fetches have ended, and nothing would ever cancel this request.
        if (extension && identifier) extension->cancelExtensionRequestWithIdentifier(*identifier);
        return;
    }
    mBeginningRequest = false;
    std::vector<Completion> waiting = std::exchange(mFetchesWaitingForRequest, {});
    if (!identifier) {
        for (Completion& completion : waiting) completion(nullptr, extensionUnavailableError());
        return;
    }
    mContextIdentifier = identifier;
    for (Completion& completion : waiting) _fetchListenerEndpointWithCompletionBlock(std::move(completion));
}

void LRNInstructorExtensionProxy::_fetchListenerEndpointWithCompletionBlock(Completion completion)
{
    // A fetch that an earlier one's missing context reset finds nothing left to ask.
    std::shared_ptr<ExtensionContext> context =
        mInstructorExtension && mContextIdentifier ? mInstructorExtension->extensionContextForUUID(*mContextIdentifier) : nullptr;
    std::shared_ptr<ExtensionAuxiliaryConnection> connection = context ? context->auxiliaryConnection() : nullptr;
    if (!connection) {
        // The request cannot be used: the next fetch starts another.
        if (mInstructorExtension) resetExtension();
        completion(nullptr, extensionUnavailableError());
        return;
    }
    const std::uint64_t ticket = mNextTicket++;
    mFetchesWaitingForVendor.emplace(ticket, std::move(completion));
    auto weak = weakAs<LRNInstructorExtensionProxy>();
    std::shared_ptr<ExtensionRemoteObjectProxy> vendor = connection->remoteObjectProxyWithErrorHandler([weak, ticket](const ErrorPtr& error) {
        RunLoop::main().execute([weak, ticket, error] {
            if (auto self = weak.lock()) self->finishVendorFetch(ticket, nullptr, error);
        });
    });
    vendor->call(std::string(OVKInstructorHostContext::kListenerEndpointCallName), {}, [weak, ticket](Value::Array values) {
        std::shared_ptr<const LMQListenerEndpoint> endpoint = values.size() == 1 ? values[0].objectAs<LMQListenerEndpoint>() : nullptr;
        RunLoop::main().execute([weak, ticket, endpoint] {
            if (auto self = weak.lock()) self->finishVendorFetch(ticket, endpoint, endpoint ? nullptr : extensionUnavailableError());
        });
    });
}

void LRNInstructorExtensionProxy::finishVendorFetch(std::uint64_t ticket, std::shared_ptr<const LMQListenerEndpoint> endpoint, ErrorPtr error)
{
    auto it = mFetchesWaitingForVendor.find(ticket);
    if (it == mFetchesWaitingForVendor.end()) return;
    Completion completion = std::move(it->second);
    mFetchesWaitingForVendor.erase(it);
    completion(std::move(endpoint), std::move(error));
}

void LRNInstructorExtensionProxy::requestDidEnd(const std::shared_ptr<HostedExtension>& extension, const UUID& identifier)
{
    if (extension == mInstructorExtension && mContextIdentifier == identifier) resetExtension();
}

void LRNInstructorExtensionProxy::resetExtension()
{
    if (mInstructorExtension && mContextIdentifier) mInstructorExtension->cancelExtensionRequestWithIdentifier(*mContextIdentifier);
    mInstructorExtension = nullptr;
    mContextIdentifier.reset();
    mBeginningRequest = false;
    ++mGeneration;
    // The state is settled before any completion runs, so that one that fetches again starts over.
    std::vector<Completion> waiting = std::exchange(mFetchesWaitingForRequest, {});
    std::map<std::uint64_t, Completion> asking = std::exchange(mFetchesWaitingForVendor, {});
    for (Completion& completion : waiting) completion(nullptr, extensionUnavailableError());
    for (auto& [ticket, completion] : asking) completion(nullptr, extensionUnavailableError());
}

bool LRNInstructorExtensionProxy::proxiesContainOrvellaApp(const std::vector<ApplicationRecord>& applications)
{
    return std::any_of(applications.begin(), applications.end(), [](const ApplicationRecord& record) {
        return record.bundleIdentifier == kLRNInstructorApplicationBundleIdentifier;
    });
}

void LRNInstructorExtensionProxy::applicationInstallsDidStart(const std::vector<ApplicationRecord>& applications)
{
    if (!proxiesContainOrvellaApp(applications)) return;
    RunLoop::main().execute([weak = weakAs<LRNInstructorExtensionProxy>()] {
        if (auto self = weak.lock()) self->resetExtension();
    });
}

void LRNInstructorExtensionProxy::applicationsDidInstall(const std::vector<ApplicationRecord>& applications)
{
    updateInstructorRoleIfConcerned(applications);
}

void LRNInstructorExtensionProxy::applicationsDidUninstall(const std::vector<ApplicationRecord>& applications)
{
    updateInstructorRoleIfConcerned(applications);
}

void LRNInstructorExtensionProxy::updateInstructorRoleIfConcerned(const std::vector<ApplicationRecord>& applications)
{
    if (!proxiesContainOrvellaApp(applications)) return;
    // Safe from the registry's thread: the flag follows what the registry says now.
    if (std::shared_ptr<PWProfileConnection> profiles = PWProfileConnection::sharedConnection())
        lrn_updateInstructorRoleEnabledState(*profiles);
}
