#include "daemon/device/LRNSetProjexaRouteOperation.h"

#include <string>
#include <utility>

#include "daemon/core/LRNAskAlertText.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/core/LRNScreenObserveFeature.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/management/GVFError.h"
#include "platform/orvellakit/management/GVFMediaRequests.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYQueue.h"
#include "platform/services/MediaService.h"

namespace {

const LRNRequestDispatchRegistration<LRNSetProjexaRouteOperation, GVFSetProjexaRouteRequest> registration;

// What a route reports of itself after a pick.
constexpr std::int64_t kRouteStatusNone = 0;
constexpr std::int64_t kRouteStatusPickFailed = 1;
constexpr std::int64_t kRouteStatusPickFailedOther = 2;
constexpr std::int64_t kRouteStatusBusy = 3;

const Log& operationLog()
{
    static const Log& log = Log::operation();
    return log;
}

// How many set-route operations browse now; main thread only. The service's route-change
// notifications are one switch for the whole process: the last browser to end turns them off, so
// that another one still waiting keeps hearing of its route.
int gBrowsingOperations = 0;

// Runs `member` of the operation on the main thread: at once when called there, else on a later
// turn of the main run loop, unless the operation is gone by then.
template <class Member>
void onMainThread(const std::weak_ptr<LRNSetProjexaRouteOperation>& weakSelf, Member member)
{
    if (RunLoop::isMainThread()) {
        if (auto self = weakSelf.lock()) member(*self);
        return;
    }
    rly_performBlockOnMainRunLoop([weakSelf, member = std::move(member)] {
        if (auto self = weakSelf.lock()) member(*self);
    });
}

}  // namespace

std::shared_ptr<LRNSetProjexaRouteOperation> LRNSetProjexaRouteOperation::make(std::shared_ptr<Object> request,
                                                                               std::shared_ptr<const LRNTaskOperationContext> context,
                                                                               std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNSetProjexaRouteOperation>(
        new LRNSetProjexaRouteOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNSetProjexaRouteOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<GVFSetProjexaRouteRequest>(request, RequestFamily::DeviceManagement, error);
}

const GVFSetProjexaRouteRequest& LRNSetProjexaRouteOperation::routeRequest() const
{
    return static_cast<const GVFSetProjexaRouteRequest&>(*request());
}

bool LRNSetProjexaRouteOperation::isRequestedRouteEqualToRoute(const std::optional<Value::Dictionary>& route) const
{
    if (!route) return false;
    const auto& routeUID = routeRequest().routeUID;
    const std::string_view key = routeUID ? MediaService::kRouteUIDKey : MediaService::kRouteTypeKey;
    const auto entry = route->find(std::string(key));
    if (entry == route->end() || !entry->second.string()) return false;
    if (routeUID) return *entry->second.string() == *routeUID;
    const std::shared_ptr<MediaService> media = MediaService::sharedService();
    return media && *entry->second.string() == media->defaultRouteType();
}

std::optional<Value::Dictionary> LRNSetProjexaRouteOperation::currentRoute()
{
    const std::shared_ptr<MediaService> media = MediaService::sharedService();
    return media ? media->pickedRoute() : std::nullopt;
}

void LRNSetProjexaRouteOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    const auto& record = enrollmentRecordOrEndNotEnrolled();
    if (!record) return;
    if (!routeRequest().routeUID) {
        // Back to the device's own output asks nothing of the student.
        performRequest();
        return;
    }
    askUserPermissionForFeature(std::make_shared<LRNScreenObserveFeature>(record),
                                LRNAskAlertText::projexaTextWithInstructorName(instructorName()));
}

void LRNSetProjexaRouteOperation::askOperationDidFinish(const std::shared_ptr<LRNTaskOperation>& askOperation)
{
    if (askOperationAllowsRequest(*askOperation)) performRequest();
}

void LRNSetProjexaRouteOperation::cancelIfNeeded()
{
    if (!isAsking()) pickableRoutesDidChange();
}

void LRNSetProjexaRouteOperation::performRequest()
{
    const GVFSetProjexaRouteRequest& request = routeRequest();
    if (isRequestedRouteEqualToRoute(currentRoute())) {
        operationLog().info("%@: Already Projexaing to route %{public}@", this, request.routeUID);
        endOperationWithResultObject(Value());
        return;
    }
    operationLog().info("%@: Browsing for %{public}@", this, request.routeUID);
    const std::shared_ptr<MediaService> media = MediaService::sharedService();
    if (media) {
        media->setRouteDiscoveryMode(MediaRoutingController::kDiscoveryModeDetailed);
        media->setRouteChangeNotificationsEnabled(true);
    }
    ++gBrowsingOperations;

    const auto center = NotificationCenter::defaultCenter();
    const std::weak_ptr<LRNSetProjexaRouteOperation> weakSelf = weakAs<LRNSetProjexaRouteOperation>();
    mObservers.push_back(center->addObserver(std::string(MediaService::kPickableRoutesDidChangeNotification), nullptr,
                                             [weakSelf](const Notification&) {
                                                 onMainThread(weakSelf, [](LRNSetProjexaRouteOperation& self) { self.pickableRoutesDidChange(); });
                                             }));
    mObservers.push_back(center->addObserver(std::string(MediaService::kRouteStatusDidChangeNotification), nullptr,
                                             [weakSelf](const Notification& notification) {
                                                 onMainThread(weakSelf, [userInfo = notification.userInfo()](LRNSetProjexaRouteOperation& self) {
                                                     self.routeStatusDidChange(userInfo);
                                                 });
                                             }));
    mObservers.push_back(center->addObserver(std::string(MediaService::kActiveAudioRouteDidChangeNotification), nullptr,
                                             [weakSelf](const Notification&) {
                                                 onMainThread(weakSelf,
                                                              [](LRNSetProjexaRouteOperation& self) { self.projexaActiveAudioRouteDidChange(); });
                                             }));
    pickableRoutesDidChange();
}

void LRNSetProjexaRouteOperation::pickableRoutesDidChange()
{
    if (!isExecuting()) return;
    if (isCanceled()) {
        finishWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return;
    }
    scanPickableRoutesForDesiredRoute();
}

void LRNSetProjexaRouteOperation::scanPickableRoutesForDesiredRoute()
{
    const std::shared_ptr<MediaService> media = MediaService::sharedService();
    if (!media) return;
    media->copyPickableRoutes(RLYGetRelayonQueue(), [weakSelf = weakAs<LRNSetProjexaRouteOperation>()](std::vector<Value::Dictionary> routes) {
        auto self = weakSelf.lock();
        if (!self || !self->isExecuting()) return;
        for (const Value::Dictionary& route : routes) {
            if (!self->isRequestedRouteEqualToRoute(route)) continue;
            operationLog().info("%@: Found route %{public}@ attempting to Projexa", self, Value(route));
            const GVFSetProjexaRouteRequest& request = self->routeRequest();
            if (auto service = MediaService::sharedService())
                service->pickRoute(route, request.password, request.suppressPasscodePrompt);
            return;
        }
        // Nothing to pick yet: the next change of the pickable routes scans again.
    });
}

void LRNSetProjexaRouteOperation::routeStatusDidChange(const Value::Dictionary& userInfo)
{
    if (!isExecuting()) return;
    const auto route = userInfo.find(std::string(MediaService::kRouteStatusRouteDescriptionKey));
    const auto status = userInfo.find(std::string(MediaService::kRouteStatusKey));
    if (route == userInfo.end() || !route->second.dictionary() || status == userInfo.end() || !status->second.integer()) return;
    if (!isRequestedRouteEqualToRoute(*route->second.dictionary())) return;
    routeStatusOfRequestedRouteDidChange(*status->second.integer());
}

void LRNSetProjexaRouteOperation::routeStatusOfRequestedRouteDidChange(std::int64_t status)
{
    switch (status) {
    case kRouteStatusNone:
        return;
    case kRouteStatusPickFailed:
    case kRouteStatusPickFailedOther:
        finishWithError(GVFErrorWithCodeAndUserInfo(routeRequest().password ? kPickFailedWithPasswordErrorCode : kPickFailedErrorCode));
        return;
    case kRouteStatusBusy:
        operationLog().info("%@: Projexa Route state is busy", this);
        finishWithError(GVFErrorWithCodeAndUserInfo(kRouteBusyErrorCode));
        return;
    default:
        operationLog().error("%@: Invalid Projexa route status %@", this, status);
        return;
    }
}

void LRNSetProjexaRouteOperation::projexaActiveAudioRouteDidChange()
{
    if (!isExecuting()) return;
    const std::optional<Value::Dictionary> route = currentRoute();
    if (!isRequestedRouteEqualToRoute(route)) return;
    operationLog().info("%@: Active route did change to %{public}@", this, Value(*route));
    finishWithError(nullptr);
}

void LRNSetProjexaRouteOperation::finishWithError(ErrorPtr error)
{
    if (!mObservers.empty()) {
        const auto center = NotificationCenter::defaultCenter();
        for (const auto& token : mObservers) center->removeObserver(token);
        mObservers.clear();
        if (--gBrowsingOperations == 0) {
            if (auto media = MediaService::sharedService()) {
                media->setRouteChangeNotificationsEnabled(false);
                media->setRouteDiscoveryMode(MediaRoutingController::kDiscoveryModeOff);
            }
        }
    }
    if (error)
        endOperationWithError(std::move(error));
    else
        endOperationWithResultObject(Value());
}
