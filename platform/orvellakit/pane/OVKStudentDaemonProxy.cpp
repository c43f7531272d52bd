#include "platform/orvellakit/pane/OVKStudentDaemonProxy.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/pane/OVKStudentDaemonProxyObserver.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

namespace {

constexpr std::string_view kReconnectPerform = "reconnect";

ErrorPtr notConnectedError()
{
    return RLYErrorWithCodeAndUserInfo(OVKStudentDaemonProxy::kNotConnectedErrorCode,
                                       Value::Dictionary{{std::string(kErrorLocalizedDescriptionKey), Value("learnerd is not reachable.")}});
}

}  // namespace

RLYWireCoder::ClassSet OVKStudentDaemonProxy::defaultResultClasses()
{
    return {"GVFControlGroupIdentifier",
            "Certificate",
            "OVKUser",
            "OVKCourse",
            "OVKCourseInvitation",
            "OVKFeaturePermissionResultObject",
            "OVKFetchStudentDaemonStateResultObject",
            "OVKFetchConfigurationTypeResultObject",
            "OVKFetchAdHocConfigurationResultObject",
            "OVKFetchCoursePermissionsResultObject",
            "OVKFetchCoursesResultObject",
            "OVKFetchActiveStudentCourseIdentifiersResultObject",
            "OVKFetchCourseInvitationsResultObject",
            "OVKFetchUserImageResultObject"};
}

std::shared_ptr<OVKStudentDaemonProxy> OVKStudentDaemonProxy::make()
{
    const auto settings = DaemonSettings::shared();
    return make(settings ? settings->socketPath() : std::filesystem::path());
}

std::shared_ptr<OVKStudentDaemonProxy> OVKStudentDaemonProxy::make(std::filesystem::path socketPath, RLYWireCoder::ClassSet resultClasses)
{
    return std::shared_ptr<OVKStudentDaemonProxy>(new OVKStudentDaemonProxy(std::move(socketPath), std::move(resultClasses)));
}

OVKStudentDaemonProxy::~OVKStudentDaemonProxy()
{
    // The daemon sees its client go; what is still open ends as cancelled.
    if (mSession) mSession->invalidate();
}

void OVKStudentDaemonProxy::addObserver(const std::shared_ptr<OVKStudentDaemonProxyObserver>& observer)
{
    if (observer) mObservers.push_back(observer);
}

void OVKStudentDaemonProxy::removeObserver(const OVKStudentDaemonProxyObserver* observer)
{
    std::erase_if(mObservers, [&](const auto& weak) {
        const auto held = weak.lock();
        return !held || held.get() == observer;
    });
}

std::vector<std::shared_ptr<OVKStudentDaemonProxyObserver>> OVKStudentDaemonProxy::liveObservers()
{
    std::vector<std::shared_ptr<OVKStudentDaemonProxyObserver>> live;
    for (const auto& weak : mObservers)
        if (auto observer = weak.lock()) live.push_back(std::move(observer));
    std::erase_if(mObservers, [](const auto& weak) { return weak.expired(); });
    return live;
}

void OVKStudentDaemonProxy::connect()
{
    if (std::exchange(mStarted, true)) return;
    attemptConnection();
}

bool OVKStudentDaemonProxy::isConnected() const { return mSession && mSession->isConnected(); }

void OVKStudentDaemonProxy::attemptConnection()
{
    if (mSession) mSession->invalidate();
    mSession = RLYTaskClientSession::make(mSocketPath, std::string(RLYWireMessage::kTaskInterface), {}, mResultClasses);
    mSession->setDelegate(weakAs<OVKStudentDaemonProxy>());
    ErrorPtr error;
    if (!mSession->connect(&error)) {
        Log::general().info("%@: cannot reach the daemon: %@", this, error.get());
        mSession = nullptr;
        scheduleReconnect();
    }
}

void OVKStudentDaemonProxy::scheduleReconnect()
{
    auto& loop = RunLoop::main();
    if (loop.pendingPerformCount(this, kReconnectPerform) > 0) return;
    const double delay = mReconnectDelay;
    mReconnectDelay = std::min(mReconnectDelay * 2, kLastReconnectDelay);
    loop.performAfterDelay(sharedAs<Object>(), std::string(kReconnectPerform), {}, delay, [](const std::shared_ptr<Object>& target, const Value&) {
        static_cast<OVKStudentDaemonProxy&>(*target).attemptConnection();
    });
}

std::shared_ptr<RLYTaskClientOperation> OVKStudentDaemonProxy::enqueuedOperationForRequest(std::shared_ptr<Object> request)
{
    auto operation = std::make_shared<RLYTaskClientOperation>(std::move(request));
    std::weak_ptr<OVKStudentDaemonProxy> weakSelf = weakAs<OVKStudentDaemonProxy>();
    RunLoop::main().execute([weakSelf, operation] {
        if (const auto self = weakSelf.lock())
            self->send(operation);
        else
            operation->endWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
    });
    return operation;
}

void OVKStudentDaemonProxy::send(const std::shared_ptr<RLYTaskClientOperation>& operation)
{
    if (!mSession) {
        operation->endWithError(notConnectedError());
        return;
    }
    mSession->enqueueOperation(operation);
}

void OVKStudentDaemonProxy::clientSessionDidConnect(RLYTaskClientSession& session)
{
    if (&session != mSession.get()) return;
    mReconnectDelay = kFirstReconnectDelay;
    const auto keep = sharedAs<OVKStudentDaemonProxy>();
    for (const auto& observer : liveObservers()) observer->daemonProxyDidConnect(*this);
}

void OVKStudentDaemonProxy::didReceiveNotification(RLYTaskClientSession& session, const std::string& name, const Value::Dictionary& userInfo)
{
    if (&session != mSession.get()) return;
    const auto keep = sharedAs<OVKStudentDaemonProxy>();
    for (const auto& observer : liveObservers()) observer->didReceiveNotification(*this, name, userInfo);
}

void OVKStudentDaemonProxy::didInterruptWithError(RLYTaskClientSession& session, const ErrorPtr& error) { sessionDidEnd(session, error); }

void OVKStudentDaemonProxy::didInvalidateWithError(RLYTaskClientSession& session, const ErrorPtr& error) { sessionDidEnd(session, error); }

void OVKStudentDaemonProxy::sessionDidEnd(RLYTaskClientSession& session, const ErrorPtr& error)
{
    if (&session != mSession.get()) return;
    const auto keep = sharedAs<OVKStudentDaemonProxy>();
    Log::general().info("%@: the session with the daemon ended: %@", this, error.get());
    // A session the daemon restarted without cannot be resumed: the next one starts afresh.
    mSession->invalidate();
    mSession = nullptr;
    for (const auto& observer : liveObservers()) observer->daemonProxyDidDisconnect(*this);
    scheduleReconnect();
}
