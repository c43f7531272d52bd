#include "daemon/device/LRNShareOperation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/product/OVKShareRequests.h"
#include "platform/orvellakit/product/OVKUsageStatistics.h"
#include "platform/orvellakit/task/RLYRemoteTransport.h"
#include "platform/orvellakit/task/RLYTLSConnection.h"
#include "platform/services/SandboxExtensionService.h"

namespace {

const LRNRequestDispatchRegistration<LRNShareOperation, OVKShareRequest> registration({"GVFControlGroupIdentifier"});

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

constexpr std::int64_t kInvalidParameterErrorCode = 2;
constexpr std::int64_t kCourseNotActiveErrorCode = 12;
constexpr std::int64_t kSessionNotFoundErrorCode = 15;
constexpr std::int64_t kNoIdentityErrorCode = 17;
// A file's hosting serves one download.
constexpr std::int64_t kMaximumAllowedDownloads = 1;

ErrorPtr invalidParameter(std::string_view keyPath)
{
    return OVKErrorWithCodeAndUserInfo(kInvalidParameterErrorCode, {{std::string(kOVKInvalidParameterErrorKey), Value(std::string(keyPath))}});
}

// `path` lies in `directory` or is it; both canonical.
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& directory)
{
    auto [end, unused] = std::mismatch(directory.begin(), directory.end(), path.begin(), path.end());
    return end == directory.end();
}

}  // namespace

std::shared_ptr<LRNShareOperation> LRNShareOperation::make(std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                                                           std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNShareOperation>(new LRNShareOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNShareOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    if (!validateRequestClass<OVKShareRequest>(request, RequestFamily::Product, error)) return false;
    const auto& share = static_cast<const OVKShareRequest&>(*request);
    if (!share.courseIdentifier) return invalidRequestField(RequestFamily::Product, "courseIdentifier", error);
    if (!share.targetType) return invalidRequestField(RequestFamily::Product, "targetType", error);
    if (!share.targetIdentifier) return invalidRequestField(RequestFamily::Product, "targetIdentifier", error);
    if (share.urls.empty()) return invalidRequestField(RequestFamily::Product, "urls", error);
    return true;
}

const std::shared_ptr<RLYOperationQueue>& LRNShareOperation::resourceHostingQueue()
{
    // Never destroyed: a hosting may still be stopping when the process exits. Its width is the
    // queue's default, no limit, so that several shares host at once.
    static const auto* queue =
        new std::shared_ptr<RLYOperationQueue>(RLYOperationQueue::make("com.quillon.learnerd.resource-hosting"));
    return *queue;
}

void LRNShareOperation::cancel()
{
    LRNTaskOperation::cancel();
    RunLoop::main().execute([weak = weakAs<LRNShareOperation>()] {
        if (auto self = weak.lock(); self && self->mHostOperation) self->mHostOperation->cancel();
    });
}

bool LRNShareOperation::isHostableFileURL(const URL& url)
{
    std::optional<std::filesystem::path> path = url.fileSystemPath();
    if (!path) return false;
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(*path, error);
    if (error || !std::filesystem::is_regular_file(resolved, error) || error) return false;
    if (std::shared_ptr<const DaemonSettings> settings = DaemonSettings::shared()) {
        for (const auto& directory : {settings->root(), settings->runtimeDirectory()}) {
            std::error_code ignored;
            const std::filesystem::path own = std::filesystem::weakly_canonical(directory, ignored);
            if (!own.empty() && isWithin(resolved, own)) return false;
        }
    }
    return true;
}

void LRNShareOperation::runWithRequest(const std::shared_ptr<Object>& request)
{
    const auto& share = static_cast<const OVKShareRequest&>(*request);
    std::shared_ptr<LRNDaemon> daemon = LRNDaemon::sharedDaemon();

    // 1. The class must be one whose teacher is in touch now.
    const auto active = daemon->activeCourseIdentifiers();
    const bool isActive = std::any_of(active.begin(), active.end(), [&](const auto& course) { return course->isEqual(*share.courseIdentifier); });
    if (!isActive) {
        endOperationWithError(OVKErrorWithCodeAndUserInfo(
            kCourseNotActiveErrorCode, {{std::string(kOVKItemNameErrorKey), Value(share.courseIdentifier->stringValue())}}));
        return;
    }
    // 2. Only teachers are served.
    if (*share.targetType != "instructor") {
        endOperationWithError(invalidParameter("request.targetType"));
        return;
    }
    // 3. The teacher's session.
    mSessionIdentifier = GVFControlSessionIdentifier::fromString(*share.targetIdentifier);
    if (!mSessionIdentifier) {
        endOperationWithError(invalidParameter("request.targetIdentifier"));
        return;
    }
    // A teacher of the class the share names, which was found active: the links and the files
    // (hosted with that class's identity) go to no teacher of another class.
    if (!mSessionIdentifier->groupIdentifier()->isEqual(*share.courseIdentifier)) {
        endOperationWithError(invalidParameter("request.courseIdentifier"));
        return;
    }
    // Every file is checked before anything is posted.
    std::vector<URL> fileURLs;
    for (const URL& url : share.urls) {
        if (url.scheme() != "file") continue;
        if (!isHostableFileURL(url)) {
            endOperationWithError(invalidParameter("request.urls"));
            return;
        }
        fileURLs.push_back(url);
    }
    // 4. The links, in order, at once.
    for (const URL& url : share.urls) {
        if (url.scheme() == "file") continue;
        operationLog().info("%@: Posting share notification for non-hosted URL %{public}@", this, url.absoluteString());
        if (!postShareNotificationForURL(url)) {
            endOperationWithError(sessionNotFoundError());
            return;
        }
    }
    // 5. The files.
    if (fileURLs.empty()) {
        endOperationWithResultObject(Value());
        return;
    }
    std::string listed;
    for (const URL& url : fileURLs) listed += (listed.empty() ? "" : ", ") + url.absoluteString();
    operationLog().info("%@: Sharing file urls %{public}@", this, "(" + listed + ")");
    consumeSandboxExtensions(share.sandboxExtensions.value_or(std::map<std::string, Value::Data>{}));
    hostFileURLs(std::move(fileURLs));
}

ErrorPtr LRNShareOperation::sessionNotFoundError() const
{
    return OVKErrorWithCodeAndUserInfo(kSessionNotFoundErrorCode,
                                       {{std::string(kOVKSessionIdentifierStringErrorKey), Value(mSessionIdentifier->stringValue())}});
}

Value::Dictionary LRNShareOperation::baseNotificationUserInfo() const
{
    const auto& share = static_cast<const OVKShareRequest&>(*request());
    Value::Dictionary userInfo;
    if (share.shareDescription) userInfo.emplace(std::string(OVKSharedURLDisplayNameUserInfoKey), Value(*share.shareDescription));
    if (share.previewImageData) userInfo.emplace(std::string(OVKSharedURLPreviewImageDataUserInfoKey), Value(*share.previewImageData));
    if (share.sourceBundleIdentifier)
        userInfo.emplace(std::string(OVKSharedURLSourceBundleIdentifierUserInfoKey), Value(*share.sourceBundleIdentifier));
    return userInfo;
}

bool LRNShareOperation::postShareNotificationForURL(const URL& url)
{
    Value::Dictionary userInfo = baseNotificationUserInfo();
    userInfo[std::string(OVKSharedURLUserInfoKey)] = Value(url.absoluteString());
    OVKUsageStatistics::logDidShareLink();
    return LRNDaemon::sharedDaemon()->postNotificationToSessionWithIdentifier(*mSessionIdentifier, std::string(OVKStudentDidShareURLNotificationName),
                                                                              userInfo);
}

bool LRNShareOperation::postShareNotificationForResources(const std::vector<std::shared_ptr<const OVKResource>>& resources)
{
    Value::Array described;
    for (const auto& resource : resources) described.emplace_back(resource->dictionaryValue());
    Value::Dictionary userInfo = baseNotificationUserInfo();
    userInfo[std::string(OVKSharedURLResourcesKey)] = Value(std::move(described));
    OVKUsageStatistics::logDidShareDocument();
    return LRNDaemon::sharedDaemon()->postNotificationToSessionWithIdentifier(*mSessionIdentifier, std::string(OVKStudentDidShareURLNotificationName),
                                                                              userInfo);
}

void LRNShareOperation::consumeSandboxExtensions(const std::map<std::string, Value::Data>& extensions)
{
    std::shared_ptr<SandboxExtensionService> service = SandboxExtensionService::sharedService();
    std::vector<std::int64_t> handles;
    for (const auto& [key, tokenData] : extensions) {
        // The token is a capability: its bytes reach the service alone, never a log line.
        std::string token(tokenData.begin(), tokenData.end());
        int errorNumber = EINVAL;
        std::int64_t handle = -1;
        if (token.find('\0') == std::string::npos && service) handle = service->consume(token, &errorNumber);
        if (handle < 0) {
            operationLog().error("%@: sandbox_extension_consume failed with error %d for tokenData \"<%d bytes>\"", this, errorNumber,
                                 static_cast<std::int64_t>(tokenData.size()));
            continue;
        }
        handles.push_back(handle);
    }
    mSandboxExtensionHandles = std::move(handles);
}

void LRNShareOperation::releaseSandboxExtensions()
{
    if (mSandboxExtensionsReleased) return;
    mSandboxExtensionsReleased = true;
    std::shared_ptr<SandboxExtensionService> service = SandboxExtensionService::sharedService();
    if (!service) return;
    for (std::int64_t handle : std::exchange(mSandboxExtensionHandles, {})) service->release(handle);
}

void LRNShareOperation::hostFileURLs(std::vector<URL> fileURLs)
{
    std::string listed;
    for (const URL& url : fileURLs) listed += (listed.empty() ? "" : ", ") + url.absoluteString();
    operationLog().info("%@: Hosting file URLS %{public}@", this, "(" + listed + ")");
    auto manager = LRNConfigurationManager::sharedManager();
    std::shared_ptr<const Identity> identity = manager->clientIdentityForGroupIdentifier(mSessionIdentifier->groupIdentifier());
    std::vector<std::shared_ptr<const Certificate>> anchors = manager->trustedAnchorCertificatesForGroupIdentifier(mSessionIdentifier->groupIdentifier());
    if (!identity || anchors.empty()) {
        endOperationWithError(OVKErrorWithCodeAndUserInfo(kNoIdentityErrorCode));
        return;
    }
    mHostOperation = std::make_shared<OVKHostResourcesOperation>(std::move(fileURLs), std::move(identity), std::move(anchors),
                                                                  kMaximumAllowedDownloads, OVKHostResourcesLimits::fromDefaults());
    // Served on the address at which the teacher reaches this tablet: this end of its session's
    // connection; loopback for a session of a local client.
    if (auto session = LRNDaemon::sharedDaemon()->connectedSessionWithIdentifier(*mSessionIdentifier))
        if (auto remote = std::dynamic_pointer_cast<RLYRemoteTransport>(session->transport()))
            if (std::string address = remote->networkConnection()->localAddress(); !address.empty()) mHostOperation->setHostAddress(address);
    mHostOperation->setDelegate(std::static_pointer_cast<OVKHostResourcesOperationDelegate>(sharedAs<LRNShareOperation>()));
    mHostOperation->addTarget(
        sharedAs<Object>(),
        [](Object& target, Operation& hostOperation, const Value&) { static_cast<LRNShareOperation&>(target).hostOperationDidFinish(hostOperation); },
        Operation::kEventDidFinish);
    resourceHostingQueue()->addOperation(mHostOperation);
}

void LRNShareOperation::didPublishResources(OVKHostResourcesOperation&, const std::vector<std::shared_ptr<const OVKResource>>& resources)
{
    if (!isExecuting()) return;
    if (!postShareNotificationForResources(resources)) endOperationWithError(sessionNotFoundError());
}

void LRNShareOperation::downloadDidStart(OVKHostResourcesOperation&, const std::string& download, const URL& fileURL)
{
    if (!isExecuting()) return;
    operationLog().info("%@: %{public}@ started download - %{public}@", this, download, fileURL.fileSystemPath().value_or("").string());
}

void LRNShareOperation::downloadDidFinish(OVKHostResourcesOperation&, const std::string& download, const URL& fileURL, const ErrorPtr& error)
{
    if (!isExecuting()) return;
    const std::string path = fileURL.fileSystemPath().value_or("").string();
    if (error) {
        operationLog().info("%@: %{public}@ failed to download - %{public}@. %{public}@", this, download, path, error->verboseDescription());
        endOperationWithError(error);
        return;
    }
    operationLog().info("%@: %{public}@ finished download - %{public}@", this, download, path);
}

void LRNShareOperation::hostOperationDidFinish(const Operation& hostOperation)
{
    if (!isExecuting()) return;
    if (ErrorPtr error = hostOperation.error()) {
        endOperationWithError(error);
        return;
    }
    operationLog().info("%@: Host operation did finish successfully", this);
    endOperationWithResultObject(Value());
}

void LRNShareOperation::operationDidFinish()
{
    LRNTaskOperation::operationDidFinish();
    if (mHostOperation) mHostOperation->cancel();
    releaseSandboxExtensions();
}
