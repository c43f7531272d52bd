#include "daemon/core/LRNDaemon.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "daemon/configuration/PWProfileConnectionStudentAdditions.h"
#include "daemon/core/LRNDevice.h"
#include "daemon/device/LRNAppLockLongRunningOperation.h"
#include "daemon/device/LRNLockLongRunningOperation.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/management/GVFConstants.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYLMQTransport.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/services/NotifyService.h"
#include "platform/services/PWProfileConnection.h"

namespace {

constexpr std::string_view kUserSwitchTaskName = "learnerd notify";
constexpr std::string_view kUserSwitchTaskReason = "Notifying connected instructors of the user switch";
constexpr std::string_view kEndUserSwitchTaskPerform = "endUserSwitchTask";
// How long connected teachers are given to hear of a user switch before it goes on.
constexpr double kUserSwitchNotificationDelay = 1.0;
constexpr double kDefaultDisconnectedSessionTimeout = 10.0;
// Both a task notification to local sessions and a system-wide notify name.
constexpr std::string_view kConfigurationDidChangeName = "com.quillon.learnerd.configuration.didchange";
// Configuration changes that come closer together than this are told to the system once.
constexpr double kConfigurationNotificationDelay = 1.0;

// The task layer's code for a request that no operation serves.
constexpr std::int64_t kRLYRequestNotServedErrorCode = 403;

const Log& daemonLog()
{
    static const Log& log = Log::general();
    return log;
}

// Makes `directory` (0700) unless it is there already as a directory of this user.
int makePrivateDirectory(const std::filesystem::path& directory)
{
    if (::mkdir(directory.c_str(), 0700) == 0) return 0;
    if (errno != EEXIST) return errno;
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0) return errno;
    if (!S_ISDIR(status.st_mode)) return ENOTDIR;
    if (status.st_uid != ::geteuid()) return EPERM;
    return 0;
}

// The process's temporary files go into "<per-user temporary directory>/<suffix>". The daemon's
// per-user directory is "tmp" in its root, which only its user can reach. Answers 0, or the
// error number of what failed.
int setUserTemporaryDirectorySuffix(std::string_view suffix)
{
    std::shared_ptr<const DaemonSettings> settings = DaemonSettings::shared();
    if (!settings) return ENOENT;
    const std::filesystem::path base = settings->root() / "tmp";
    const std::filesystem::path directory = base / suffix;
    for (const auto& path : {settings->root(), base, directory})
        if (int failure = makePrivateDirectory(path)) return failure;
    if (::setenv("TMPDIR", directory.c_str(), 1) != 0) return errno;
    return 0;
}

}  // namespace

std::shared_ptr<LRNDaemon> LRNDaemon::sharedDaemon()
{
    // Never destroyed: the process ends while it runs.
    static const auto* daemon = new std::shared_ptr<LRNDaemon>(make([](int status) { std::exit(status); }));
    return *daemon;
}

std::shared_ptr<LRNDaemon> LRNDaemon::make(ExitProcess exitProcess)
{
    std::shared_ptr<LRNDaemon> daemon(new LRNDaemon(std::move(exitProcess)));
    daemon->setUp();
    return daemon;
}

LRNDaemon::LRNDaemon(ExitProcess exitProcess) : mExitProcess(std::move(exitProcess)) {}

void LRNDaemon::setUp()
{
    // 1. Where the process's temporary files go.
    if (int failure = setUserTemporaryDirectorySuffix(kServiceName))
        daemonLog().error("Failed to set user tmp directory suffix: %s", std::strerror(failure));

    // 2. Asked before the user of a shared device is switched.
    if (std::shared_ptr<UserManager> users = UserManager::sharedManager())
        users->registerStakeHolder(weakAs<LRNDaemon>());

    // 3. The task server.
    mServer = RLYTaskServer::make();
    mServer->setDelegate(weakAs<LRNDaemon>());

    // 4. The one queue on which every operation of every session runs.
    mOperationQueue = RLYOperationQueue::make("com.quillon.learnerd.operations");

    // 5. The device-property observer.
    mPropertyObserver = LRNDevicePropertyObserver::make();
    mPropertyObserver->setDelegate(weakAs<LRNDaemon>());

    // 6. The subscriptions, none yet.
    mSubscriptionContextsBySessionUUID.clear();

    // 7. The accepted tokens of the whole process.
    mSessionTokenAuthenticator = LRNPermanentTokenAuthenticator::sharedInstance();

    // 8. The local service; clients reach it only once run() resumes it.
    if (std::shared_ptr<const DaemonSettings> settings = DaemonSettings::shared()) {
        mListener = LMQListener::makeForService(kServiceName, *settings);
        mListener->setDelegate(weakAs<LRNDaemon>());
    }

    // 9. The class-session browser.
    mSessionBrowser = OVKClassSessionBrowser::make();
    mSessionBrowser->setDelegate(weakAs<LRNDaemon>());

    // 10. Which class session each transport belongs to, none yet.
    mSessionIdentifiersByTransport = {};

    // 11. The invitation sessions, found by the same browser.
    mInvitationSessionManager = LRNInvitationSessionManager::make();
    mInvitationSessionManager->setSessionBrowser(mSessionBrowser);

    // 12. How long a disconnected session may take to come back.
    UserDefaults::standardDefaults()->registerDefaults(
        {{std::string(kDisconnectedSessionTimeoutKey), Value(kDefaultDisconnectedSessionTimeout)}});

    // 13. The configuration manager, which reads the stored configuration as it is made.
    mConfigurationManager = LRNConfigurationManager::sharedManager();

    // 14. The in-process notifications, from any sender.
    auto center = NotificationCenter::defaultCenter();
    const std::weak_ptr<LRNDaemon> weak = weakAs<LRNDaemon>();
    mNotificationObservers.push_back(
        center->addObserver(std::string(OVKStudentPermissionsDidChangeNotificationName), nullptr, [weak](const Notification&) {
            if (auto self = weak.lock()) self->permissionsDidChange();
        }));
    mNotificationObservers.push_back(center->addObserver(std::string(PWProfileConnection::kRestrictionsChangedNotification),
                                                         nullptr, [weak](const Notification&) {
                                                             if (auto self = weak.lock()) self->restrictionsDidChange();
                                                         }));
    mNotificationObservers.push_back(center->addObserver(
        std::string(LRNConfigurationManagerDidUpdateConfigurationNotificationName), nullptr, [weak](const Notification&) {
            if (auto self = weak.lock()) self->scheduleConfigurationDidChangeNotification();
        }));
    mNotificationObservers.push_back(
        center->addObserver(std::string(LRNCurrentLocaleDidChangeNotification), nullptr, [weak](const Notification& notification) {
            if (auto self = weak.lock()) self->localDidChange(notification);
        }));

    // 15. Clear, off the main thread, what an earlier run may have left on the device.
    DispatchQueue::global().execute([] {
        LRNLockLongRunningOperation::unloadLockScreenPlugin();
        LRNAppLockLongRunningOperation::removeCurrentAppLock();
        if (std::shared_ptr<PWProfileConnection> profiles = PWProfileConnection::sharedConnection())
            lrn_updateInstructorRoleEnabledState(*profiles);
    });

    // 16. The browse policy is applied here once the browser can browse; it cannot yet.

    // 17. The state dump of the system log.
    mLoggingStateHandle = Log::addStateHandler(std::string(kStateHandlerTitle), DispatchQueue::main(), [weak] {
        auto self = weak.lock();
        return self ? self->stateDictionary() : Value::Dictionary();
    });
}

LRNDaemon::~LRNDaemon()
{
    auto center = NotificationCenter::defaultCenter();
    for (const auto& token : mNotificationObservers) center->removeObserver(token);
    Log::removeStateHandler(mLoggingStateHandle);
    if (mServer) mServer->invalidate();
}

void LRNDaemon::run()
{
    if (mListener) {
        ErrorPtr error;
        if (mListener->resume(&error))
            daemonLog().log("Listening on %{public}@ at %{public}@", kServiceName, mListener->socketPath().string());
        else
            daemonLog().error("Could not listen on %{public}@: %{public}@", kServiceName, error->verboseDescription());
    }
    RunLoop::main().run();
}

Value::Dictionary LRNDaemon::stateDictionary() const
{
    const std::uint64_t type = mConfigurationManager ? mConfigurationManager->configurationType() : 0;
    std::string configuration;
    const auto addWord = [&configuration](std::string_view word) {
        if (!configuration.empty()) configuration += "|";
        configuration += word;
    };
    if (type & OVKConfigurationTypeAdHoc) addWord("ADHOC");
    if (type & OVKConfigurationTypeManaged) addWord("MANAGED");
    if (type == 0) addWord("NONE");

    Value::Dictionary state{{"Configuration", Value(configuration)}};
    const bool browsing = mSessionBrowser && mSessionBrowser->isBrowsing();
    state["Browser"] = Value(browsing ? "ON" : "OFF");
    if (browsing) {
        for (auto& [key, value] : mSessionBrowser->browserStateDictionary()) state[key] = value;
        for (auto& [key, value] : mSessionBrowser->stateDictionariesByClassSessionIdentifierString()) state[key] = value;
        return state;
    }
    std::string_view reason = "NOT CONFIGURED";
    if (mConfigurationManager && !mConfigurationManager->organizationUUIDs().empty()) {
        if (mConfigurationManager->isInstructorOnEDU()) {
            reason = "INSTRUCTOR IDENTITY ON SHARED DEVICE";
        } else if (mConfigurationManager->hasIdentities()) {
            std::shared_ptr<PWProfileConnection> profiles = PWProfileConnection::sharedConnection();
            reason = profiles && profiles->isSupervised() ? "UNKNOWN" : "NOT SUPERVISED";
        } else {
            reason = "NO SSL IDENTITY";
        }
    }
    state["Reason"] = Value(reason);
    return state;
}

void LRNDaemon::localDidChange(const Notification&)
{
    // Texts are chosen at start-up, so the service manager starts a fresh daemon on the next
    // request, even while sessions are connected.
    mExitProcess(0);
}

void LRNDaemon::willSwitchUser()
{
    // On the multi-user service's thread. The new task is begun before this call returns, so the
    // switch waits for it; the swap is under the lock because the main thread may be ending the
    // earlier task in endUserSwitchTask() at the same time.
    std::shared_ptr<UserSwitchBlockingTask> task;
    {
        std::lock_guard lock(mUserSwitchTaskMutex);
        if (auto previous = std::exchange(mUserSwitchTask, nullptr)) previous->end();
        if (std::shared_ptr<UserManager> users = UserManager::sharedManager()) {
            task = users->makeBlockingTask(std::string(kUserSwitchTaskName), std::string(kUserSwitchTaskReason));
            mUserSwitchTask = task;
            task->begin();
        }
    }
    RunLoop::main().execute([weak = weakAs<LRNDaemon>(), task] {
        if (auto self = weak.lock()) self->notifyInstructorsOfUserSwitch(task);
    });
}

void LRNDaemon::notifyInstructorsOfUserSwitch(const std::shared_ptr<UserSwitchBlockingTask>& task)
{
    {
        // A later switch replaced the task already; that switch's own turn decides for its task.
        std::lock_guard lock(mUserSwitchTaskMutex);
        if (mUserSwitchTask != task) return;
    }
    // A delayed end still pending is the earlier switch's; left alone, it would end this task
    // before its time.
    RunLoop::main().cancelPerforms(this, kEndUserSwitchTaskPerform);

    const std::int64_t loginState = LRNDevice::currentDevice()->loginState();
    // The state the device is about to be in: it leaves the login screen (1), or a user's session ends (2).
    const std::int64_t comingLoginState = loginState == LRNDevice::kLoginStateLoginScreen    ? 1
                                          : loginState == LRNDevice::kLoginStateUserLoggedIn ? 2
                                                                                              : loginState;
    if (comingLoginState == loginState || mServer->clientSessions().empty()) {
        endUserSwitchTask();
        return;
    }
    daemonLog().info("Sending notification for user switch: %ld", comingLoginState);
    postDevicePropertyChangedNotification({{std::string(GVFDeviceUserLoginStateKey), Value(comingLoginState)}}, nullptr);
    RunLoop::main().performAfterDelay(sharedAs<Object>(), std::string(kEndUserSwitchTaskPerform), Value(),
                                      kUserSwitchNotificationDelay, [](const std::shared_ptr<Object>& target, const Value&) {
                                          static_cast<LRNDaemon&>(*target).endUserSwitchTask();
                                      });
}

void LRNDaemon::endUserSwitchTask()
{
    RunLoop::main().cancelPerforms(this, kEndUserSwitchTaskPerform);
    std::shared_ptr<UserSwitchBlockingTask> task;
    {
        std::lock_guard lock(mUserSwitchTaskMutex);
        task = std::exchange(mUserSwitchTask, nullptr);
    }
    if (task) task->end();
}

void LRNDaemon::postDevicePropertyChangedNotification(const Value::Dictionary& change,
                                                      const std::shared_ptr<const GVFControlGroupIdentifier>& course)
{
    if (change.empty()) return;
    const std::string& key = change.begin()->first;
    for (const auto& [sessionUUID, context] : mSubscriptionContextsBySessionUUID) {
        std::shared_ptr<RLYTaskSession> session = context->session();
        if (!session) continue;
        if (course) {
            const auto* identifier = session->transport() ? mSessionIdentifiersByTransport.get(session->transport()) : nullptr;
            if (!identifier || !*identifier || !(*identifier)->groupIdentifier()->isEqual(*course)) continue;
        }
        if (context->isSubscribedToPropertyKey(key))
            session->postNotification(std::string(GVFDevicePropertiesDidChangeNotificationName), change);
    }
}

void LRNDaemon::didObserveChangeForKey(LRNDevicePropertyObserver&, std::string_view key, const Value& value,
                                       const std::shared_ptr<const GVFControlGroupIdentifier>& course)
{
    RunLoop::main().execute([weak = weakAs<LRNDaemon>(), change = Value::Dictionary{{std::string(key), value}}, course] {
        if (auto self = weak.lock()) self->postDevicePropertyChangedNotification(change, course);
    });
}

void LRNDaemon::permissionsDidChange()
{
    mServer->postNotificationToAllSessions(std::string(OVKStudentPermissionsDidChangeNotificationName), {});
}

void LRNDaemon::restrictionsDidChange()
{
    NotificationCenter::defaultCenter()->post(std::string(OVKStudentPermissionsDidChangeNotificationName));
}

void LRNDaemon::scheduleConfigurationDidChangeNotification()
{
    for (const auto& session : mServer->connectedClientSessions())
        if (std::dynamic_pointer_cast<RLYLMQTransport>(session->transport()))
            session->postNotification(std::string(kConfigurationDidChangeName), {});
    if (mConfigurationNotificationTimer) mConfigurationNotificationTimer->invalidate();
    mConfigurationNotificationTimer =
        RunLoop::main().scheduleTimer(kConfigurationNotificationDelay, [weak = weakAs<LRNDaemon>()](Timer&) {
            if (auto self = weak.lock()) self->configurationDidChange();
        });
}

void LRNDaemon::configurationDidChange()
{
    if (mConfigurationNotificationTimer) mConfigurationNotificationTimer->invalidate();
    mConfigurationNotificationTimer.reset();
    if (std::shared_ptr<NotifyService> notify = NotifyService::sharedService()) notify->post(kConfigurationDidChangeName);
    // The browser, the resource cache and the usage counters hear of it here once they exist.
}

bool LRNDaemon::shouldConnectWithTransport(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session,
                                           const std::shared_ptr<RLYTransport>&)
{
    daemonLog().error("%@: This daemon serves no task sessions; refusing the connection", session);
    return false;
}

void LRNDaemon::clientSessionDidConnect(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&) {}

std::shared_ptr<RLYTaskOperation> LRNDaemon::operationForRequest(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&,
                                                                 const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    const std::string name = request ? std::string(request->className()) : std::string();
    setError(error, RLYErrorWithCodeAndUserInfo(kRLYRequestNotServedErrorCode,
                                                {{std::string(kRLYErrorRequestNameKey), Value(name)}}));
    return nullptr;
}

void LRNDaemon::enqueueOperation(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&,
                                 const std::shared_ptr<RLYOperation>& operation)
{
    mOperationQueue->addOperation(operation);
}

void LRNDaemon::didInterruptWithError(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&, const ErrorPtr&) {}

void LRNDaemon::clientSessionDidDisconnect(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&) {}

void LRNDaemon::clientSessionDidInvalidate(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>&) {}

bool LRNDaemon::shouldAcceptNewConnection(LMQListener&, const std::shared_ptr<LMQConnection>& connection)
{
    // On the listener's thread: only the log.
    daemonLog().error("%@: This daemon serves no local clients; refusing the connection", connection);
    return false;
}
