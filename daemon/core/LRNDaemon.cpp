#include "daemon/core/LRNDaemon.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "daemon/configuration/PWProfileConnectionStudentAdditions.h"
#include "daemon/core/LRNDevice.h"
#include "daemon/core/LRNDevicePropertyNotificationSubscriptionOperation.h"
#include "daemon/core/LRNPerformRequestOperation.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/core/RLYTaskSessionStudentAdditions.h"
#include "daemon/device/LRNAppLockLongRunningOperation.h"
#include "daemon/device/LRNFetchScreenshotOperation.h"
#include "daemon/device/LRNLockLongRunningOperation.h"
#include "daemon/device/LRNServerResourceCache.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/management/GVFConstants.h"
#include "platform/orvellakit/management/GVFDevicePropertyRequests.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKStrings.h"
#include "platform/orvellakit/product/OVKUsageStatistics.h"
#include "platform/orvellakit/task/LMQConnection.h"
#include "platform/orvellakit/task/LMQError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYLMQTransport.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/orvellakit/task/RLYQueue.h"
#include "platform/orvellakit/task/RLYTaskSession.h"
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
    static const auto* daemon = new std::shared_ptr<LRNDaemon>(make([](int status) { std::_Exit(status); }));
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
    mServer->setServedClasses(LRNRequestDispatchTable::shared().requestClassNames(),
                              LRNRequestDispatchTable::shared().heldClassNames());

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

    // 16. The browse policy.
    updateSessionBrowser();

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
    if (!mListener || !mListener->isListening()) {
        ErrorPtr failure;
        if (!startListening(&failure)) {
            daemonLog().error("Could not listen on %{public}@: %{public}@", kServiceName, failure->localizedDescription());
            endProcess(1);
        }
    }
    RunLoop::main().run();
}

bool LRNDaemon::startListening(ErrorPtr* error)
{
    ErrorPtr failure;
    if (!mListener) {
        failure = LMQErrorWithCode(kLMQErrorCannotListen, "The daemon has no settings to listen by");
    } else if (mListener->resume(&failure)) {
        daemonLog().log("Listening on %{public}@ at %{public}@", kServiceName, mListener->socketPath().string());
        return true;
    }
    setError(error, failure);
    return false;
}

void LRNDaemon::endProcess(int status)
{
    if (mListener) mListener->invalidate();
    mExitProcess(status);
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
    daemonLog().log("learnerd stopping: the user's locale changed");
    endProcess(0);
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
    // Contexts are not added or dropped while the sessions are told.
    for (const auto& [sessionUUID, context] : mSubscriptionContextsBySessionUUID) {
        std::shared_ptr<RLYTaskSession> session = context->session();
        if (!session) continue;
        if (course && !isSessionInCourse(*session, *course)) continue;
        if (context->isSubscribedToPropertyKey(key))
            session->postNotification(std::string(GVFDevicePropertiesDidChangeNotificationName), change);
    }
}

void LRNDaemon::registerSubscriptionOperation(const std::shared_ptr<RLYOperation>& operation,
                                              const std::shared_ptr<RLYTaskSession>& session,
                                              const std::vector<std::string>& propertyKeys)
{
    if (!operation || !session) return;
    std::shared_ptr<LRNDevicePropertySubscriptionContext>& context = mSubscriptionContextsBySessionUUID[session->sessionUUID()];
    if (!context) context = LRNDevicePropertySubscriptionContext::make(session);
    context->subscribePropertyKeys(propertyKeys);
    operation->addTarget(
        sharedAs<Object>(),
        [context, propertyKeys](Object& target, Operation&, const Value&) {
            static_cast<LRNDaemon&>(target).subscriptionOperationDidFinish(propertyKeys, context);
        },
        Operation::kEventDidFinish);
}

void LRNDaemon::subscriptionOperationDidFinish(const std::vector<std::string>& propertyKeys,
                                               const std::shared_ptr<LRNDevicePropertySubscriptionContext>& context)
{
    if (!context) return;
    context->unsubscribePropertyKeys(propertyKeys);
    if (!context->propertyKeys().empty()) return;
    // Only this context: the session may have a newer one by now.
    for (auto it = mSubscriptionContextsBySessionUUID.begin(); it != mSubscriptionContextsBySessionUUID.end(); ++it) {
        if (it->second != context) continue;
        mSubscriptionContextsBySessionUUID.erase(it);
        return;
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
    updateSessionBrowser();
    if (mConfigurationManager->configurationType() & OVKConfigurationTypeManaged) removeAllCachedServerResources();
    recalculateUsageMetrics();
}

void LRNDaemon::removeAllCachedServerResources()
{
    LRNServerResourceCache::sharedCache()->removeAllCachedResources();
}

void LRNDaemon::activeCoursesDidChange()
{
    // A burst of connects and disconnects is looked at once, on a later turn, and announced only
    // when it changed what is active: each connect or disconnect costs O(1) however many come.
    if (std::exchange(mActiveCoursesCheckPending, true)) return;
    RLYGetRelayonQueue().execute([weak = weakAs<LRNDaemon>()] {
        auto self = weak.lock();
        if (!self) return;
        self->mActiveCoursesCheckPending = false;
        Value::Array courses;
        for (const auto& course : self->activeCourseIdentifiers()) courses.emplace_back(course->stringValue());
        Value::Array instructors;
        // A teacher without a user identifier has nothing to be named by.
        for (const auto& instructor : self->activeInstructorUsers())
            if (instructor->userIdentifier) instructors.emplace_back(*instructor->userIdentifier);
        Value::Dictionary active{{std::string(OVKActiveStudentCourseIdentifierStringsUserInfoKey), Value(std::move(courses))},
                                 {std::string(OVKActiveInstructorIdentifiersUserInfoKey), Value(std::move(instructors))}};
        if (self->mAnnouncedActiveCourses == active) return;
        self->mAnnouncedActiveCourses = active;
        NotificationCenter::defaultCenter()->post(std::string(OVKActiveStudentCoursesDidChangeNotificationName), nullptr,
                                                  std::move(active));
        self->attemptAssertUnEnrollmentIfNecessary();
    });
}

void LRNDaemon::attemptAssertUnEnrollmentIfNecessary()
{
    for (const auto& record : mConfigurationManager->groupEnrollmentRecords())
        if (record->isTombstoned()) postUnEnrollmentNotificationWithCourseIdentifier(record->groupIdentifier());
}

void LRNDaemon::postUnEnrollmentNotificationWithCourseIdentifier(const std::shared_ptr<const GVFControlGroupIdentifier>& groupIdentifier)
{
    if (!groupIdentifier) return;
    for (const auto& session : mServer->connectedClientSessions())
        if (isSessionInCourse(*session, *groupIdentifier))
            session->postNotification(std::string(OVKStudentDidAssertEnrollmentStateNotificationName),
                                      {{std::string(OVKStudentEnrollmentStateUserInfoKey), Value(false)}});
}

// MARK: - Sessions

namespace {

constexpr std::string_view kAccessEntitlement = "com.quillon.learnerd-access";
constexpr std::string_view kConfigurationEntitlement = "com.quillon.learnerd.configuration";

std::string describeSessions(const std::vector<std::shared_ptr<RLYTaskSession>>& sessions)
{
    std::string text = "(";
    for (const auto& session : sessions) text += (text.size() > 1 ? ", " : "") + session->description();
    return text + ")";
}

}  // namespace

bool LRNDaemon::shouldConnectWithTransport(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session,
                                           const std::shared_ptr<RLYTransport>& transport)
{
    // The session's own transport is the one it was opened with; any other brings it back.
    if (transport != session->transport()) {
        daemonLog().info("TASK SESSION RECONNECTING %{public}@ with transport %{public}@", session, transport);
        return true;
    }
    daemonLog().info("TASK SESSION CONNECTING %{public}@", session);
    // Counted per session, so that an invalidation closes only what this session opened.
    if (!mTransactionsBySession.get(session)) {
        LRNDevice::currentDevice()->startObservingChanges();
        mTransactionsBySession.set(session, std::make_shared<LMQTransaction>());
    }
    return true;
}

void LRNDaemon::clientSessionDidConnect(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session)
{
    if (auto transport = std::dynamic_pointer_cast<RLYLMQTransport>(session->transport())) {
        SessionIdentifierPtr identifier = lrn_sessionIdentifier(*session, nullptr);
        if (!identifier) {
            daemonLog().info("LMQ session provided an invalid session identifier. Defaulting to managed.");
            identifier = GVFControlSessionIdentifier::fromString(GVFControlGroupIdentifier::ovk_managedLMQGroupIdentifier()->stringValue());
        }
        mSessionIdentifiersByTransport.set(transport, identifier);
    } else {
        // The list of sessions is built only for a line that is written.
        if (Log::isEnabled(LogLevel::Info))
            daemonLog().info("TASK SESSION REMOTE CONNECTED %{public}@ %{public}@", session, describeSessions(server.connectedClientSessions()));
    }
    activeCoursesDidChange();
    daemonLog().info("TASK SESSION CONNECTED %{public}@", session);
    // Back within the grace time: it stays.
    RunLoop::main().cancelPerforms(session.get(), kInvalidateSessionPerform);
}

double LRNDaemon::disconnectedSessionTimeout()
{
    const double timeout = UserDefaults::standardDefaults()->doubleValue(kDisconnectedSessionTimeoutKey);
    return std::isfinite(timeout) && timeout >= 0 ? timeout : kDefaultDisconnectedSessionTimeout;
}

void LRNDaemon::clientSessionDidDisconnect(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session)
{
    daemonLog().info("TASK SESSION DISCONNECTED %{public}@", session);
    activeCoursesDidChange();
    if (isSessionRemote(*session) && Log::isEnabled(LogLevel::Info))
        daemonLog().info("TASK SESSION REMOTE DISCONNECTED %{public}@ %{public}@", session, describeSessions(server.connectedClientSessions()));
    // Read now, so that a change applies to the next disconnection.
    const double timeout = disconnectedSessionTimeout();
    RunLoop::main().cancelPerforms(session.get(), kInvalidateSessionPerform);
    RunLoop::main().performAfterDelay(session, std::string(kInvalidateSessionPerform), Value(), timeout,
                                      [weak = weakAs<LRNDaemon>()](const std::shared_ptr<Object>& target, const Value&) {
                                          if (auto self = weak.lock()) self->invalidateSession(std::static_pointer_cast<RLYTaskSession>(target));
                                      });
}

void LRNDaemon::clientSessionDidInvalidate(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session)
{
    daemonLog().info("TASK SESSION INVALIDATED %{public}@", lrn_sessionIdentifier(*session, nullptr));
    if (session->transport()) mSessionIdentifiersByTransport.remove(session->transport());
    // Whether or not its transport is still known: a session that timed out has none by now.
    mSessionTokenAuthenticator->deauthenticateToken(session->sessionUUIDString());
    RunLoop::main().cancelPerforms(session.get(), kInvalidateSessionPerform);
    if (mTransactionsBySession.remove(session)) LRNDevice::currentDevice()->stopObservingChanges();
}

void LRNDaemon::didInterruptWithError(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session, const ErrorPtr& error)
{
    const std::string why = error ? error->verboseDescription() : std::string("no error");
    if (error && error->is(RLYErrorDomain, kRLYUnavailableErrorCode)) {
        daemonLog().error("TASK SESSION INVALIDATING %{public}@ %{public}@", session, why);
        if (SessionIdentifierPtr identifier = sessionIdentifierForSession(*session)) mSessionBrowser->classSessionInvalidated(identifier);
        session->invalidate();
        return;
    }
    if (isSessionRemote(*session)) daemonLog().error("TASK SESSION INTERRUPTION %{public}@ %{public}@", session, why);
    if (SessionIdentifierPtr identifier = sessionIdentifierForSession(*session)) {
        daemonLog().error("TASK SESSION DISCONNECTING %{public}@", identifier);
        mSessionBrowser->lostConnectionToClassSession(identifier);
    }
    session->disconnect();
}

std::shared_ptr<RLYTaskOperation> LRNDaemon::operationForRequest(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session,
                                                                 const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    if (!LRNPerformRequestOperation::validateRequest(request, error)) return nullptr;
    SessionIdentifierPtr identifier = sessionIdentifierForSession(*session);
    std::shared_ptr<const LRNControlGroupEnrollmentRecord> record =
        identifier ? mConfigurationManager->enrollmentRecordWithIdentifier(identifier->groupIdentifier()) : nullptr;
    std::string token = sessionTokenForSession(*session, identifier);
    // The consent gate then does not ask to join.
    if ((record && record->isManaged()) || mConfigurationManager->allowTeacherAssistanceAutomatically())
        mSessionTokenAuthenticator->authenticateToken(token);
    const bool local = std::dynamic_pointer_cast<RLYLMQTransport>(session->transport()) != nullptr;
    auto context = LRNTaskOperationContext::make(identifier, std::move(record), lrn_instructorIdentifierString(*session),
                                                 mSessionTokenAuthenticator, std::move(token), local);
    return LRNPerformRequestOperation::make(request, session, std::move(context));
}

void LRNDaemon::enqueueOperation(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session,
                                 const std::shared_ptr<RLYOperation>& operation)
{
    if (std::dynamic_pointer_cast<LRNDevicePropertyNotificationSubscriptionOperation>(operation)) {
        auto request = std::dynamic_pointer_cast<const GVFDevicePropertyNotificationSubscriptionRequest>(
            std::static_pointer_cast<RLYTaskOperation>(operation)->request());
        registerSubscriptionOperation(operation, session, request ? request->propertyKeys : std::vector<std::string>{});
    } else if (std::dynamic_pointer_cast<LRNFetchScreenshotOperation>(operation)) {
        operation->addTarget(
            sharedAs<Object>(),
            [](Object& target, Operation& screenshot, const Value&) {
                static_cast<LRNDaemon&>(target).fetchScreenshotOperationDidFinish(static_cast<const RLYOperation&>(screenshot));
            },
            Operation::kEventDidFinish);
    }
    // The dispatch operation passes its served operation's failure on; the rest are logged.
    if (!std::dynamic_pointer_cast<LRNPerformRequestOperation>(operation)) {
        operation->addTarget(
            sharedAs<Object>(),
            [](Object& target, Operation& failed, const Value&) {
                static_cast<LRNDaemon&>(target).enqueuedOperationDidFail(static_cast<const RLYOperation&>(failed));
            },
            Operation::kEventDidFail);
        daemonLog().info("TASK SESSION %{public}@ enqueued operation: %{public}@", session, operation->className());
    }
    mOperationQueue->addOperation(operation);
}

void LRNDaemon::invalidateSession(const std::shared_ptr<RLYTaskSession>& session)
{
    if (!session) return;
    if (!RunLoop::isMainThread()) {
        RunLoop::main().execute([weak = weakAs<LRNDaemon>(), session] {
            if (auto self = weak.lock()) self->invalidateSession(session);
        });
        return;
    }
    daemonLog().error("TASK SESSION TIMED OUT WHILE DISCONNECTED, INVALIDATING...");
    session->invalidateWithError(RLYErrorWithCodeAndUserInfo(kSessionTimedOutErrorCode));
}

void LRNDaemon::enqueuedOperationDidFail(const RLYOperation& operation)
{
    const ErrorPtr error = operation.error();
    daemonLog().error("%{public}@: %{public}@", operation.className(), error ? error->verboseDescription() : std::string());
}

LRNDaemon::SessionIdentifierPtr LRNDaemon::sessionIdentifierForSession(const RLYTaskSession& session) const
{
    if (!session.transport()) return nullptr;
    const SessionIdentifierPtr* identifier = mSessionIdentifiersByTransport.get(session.transport());
    return identifier ? *identifier : nullptr;
}

bool LRNDaemon::isSessionInCourse(const RLYTaskSession& session, const GVFControlGroupIdentifier& course) const
{
    SessionIdentifierPtr identifier = sessionIdentifierForSession(session);
    return identifier && identifier->groupIdentifier()->isEqual(course);
}

std::string LRNDaemon::sessionTokenForSession(const RLYTaskSession& session, const SessionIdentifierPtr& identifier) const
{
    const auto& userInfo = session.userInfo();
    auto it = userInfo.find(OVKTaskClientSessionTokenUserInfoKey);
    const std::string* clientToken = it == userInfo.end() ? nullptr : it->second.string();
    if (clientToken && !clientToken->empty() && identifier) return identifier->groupIdentifier()->stringValue() + "-" + *clientToken;
    return session.sessionUUIDString();
}

std::vector<std::shared_ptr<RLYTaskSession>> LRNDaemon::exposableClientSessions() const
{
    // By the identifier recorded for the transport, never by what a teacher's client says of itself.
    std::vector<std::shared_ptr<RLYTaskSession>> exposable;
    for (const auto& session : mServer->connectedClientSessions()) {
        SessionIdentifierPtr identifier = sessionIdentifierForSession(*session);
        if (!identifier) continue;
        auto record = mConfigurationManager->enrollmentRecordWithIdentifier(identifier->groupIdentifier());
        if (record && !record->isHidden()) exposable.push_back(session);
    }
    return exposable;
}

std::vector<LRNDaemon::SessionIdentifierPtr> LRNDaemon::activeSessionIdentifiers() const
{
    std::vector<SessionIdentifierPtr> identifiers;
    for (const auto& session : exposableClientSessions())
        if (SessionIdentifierPtr identifier = sessionIdentifierForSession(*session)) identifiers.push_back(std::move(identifier));
    return identifiers;
}

std::vector<std::shared_ptr<const GVFControlGroupIdentifier>> LRNDaemon::activeCourseIdentifiers() const
{
    std::vector<std::shared_ptr<const GVFControlGroupIdentifier>> courses;
    for (const auto& identifier : activeSessionIdentifiers()) courses.push_back(identifier->groupIdentifier());
    return courses;
}

LRNDaemon::InstructorUsersBySession LRNDaemon::activeInstructorUsersBySession() const
{
    InstructorUsersBySession teachers;
    for (const auto& session : exposableClientSessions()) {
        SessionIdentifierPtr identifier = sessionIdentifierForSession(*session);
        auto record = identifier ? mConfigurationManager->enrollmentRecordWithIdentifier(identifier->groupIdentifier()) : nullptr;
        if (!record) continue;
        std::shared_ptr<const OVKUser> teacher;
        if (std::optional<std::string> instructor = lrn_instructorIdentifierString(*session)) {
            const auto& instructors = record->instructorsByIdentifier();
            if (auto it = instructors.find(*instructor); it != instructors.end()) teacher = it->second;
        }
        if (!teacher && record->isManaged())
            teacher = OVKUser::makeWithDictionary({{std::string(kOVKAdHocConfigurationStudentIdentifierKey), Value(identifier->stringValue())},
                                                   {std::string(kOVKAdHocConfigurationStudentDisplayNameKey), Value(OVKLocalizedString("Teacher"))}});
        if (teacher && teacher->displayName && !teacher->displayName->empty()) teachers.emplace_back(session, std::move(teacher));
    }
    return teachers;
}

std::vector<std::shared_ptr<const OVKUser>> LRNDaemon::activeInstructorUsers() const
{
    std::vector<std::shared_ptr<const OVKUser>> users;
    for (auto& [session, teacher] : activeInstructorUsersBySession()) users.push_back(teacher);
    return users;
}

std::shared_ptr<RLYTaskSession> LRNDaemon::connectedSessionWithIdentifier(const GVFControlSessionIdentifier& identifier) const
{
    for (const auto& session : mServer->connectedClientSessions())
        if (SessionIdentifierPtr recorded = sessionIdentifierForSession(*session); recorded && recorded->isEqual(identifier)) return session;
    return nullptr;
}

bool LRNDaemon::postNotificationToSessionWithIdentifier(const GVFControlSessionIdentifier& identifier, const std::string& name,
                                                        const Value::Dictionary& userInfo)
{
    std::shared_ptr<RLYTaskSession> session = connectedSessionWithIdentifier(identifier);
    if (!session) return false;
    session->postNotification(name, userInfo);
    return true;
}

bool LRNDaemon::isSessionRemote(const RLYTaskSession& session) const
{
    return session.transport() && !std::dynamic_pointer_cast<RLYLMQTransport>(session.transport());
}

std::size_t LRNDaemon::countOfConnectedRemoteClientSessions() const
{
    std::size_t count = 0;
    for (const auto& session : mServer->connectedClientSessions()) count += isSessionRemote(*session) ? 1 : 0;
    return count;
}

// MARK: - Local service

bool LRNDaemon::shouldAcceptNewConnection(LMQListener&, const std::shared_ptr<LMQConnection>& connection)
{
    if (connection->valueForEntitlement(kAccessEntitlement).boolean().value_or(false)) {
        acceptNewConnection(connection);
        return true;
    }
    if (connection->valueForEntitlement(kConfigurationEntitlement).boolean().value_or(false)) {
        connection->setExportedInterface(sharedAs<LRNDaemon>());
        connection->resume();
        return true;
    }
    // One line per user and minute, with a count of the ones left out: a refused client in a loop
    // must not flood the log.
    const std::optional<std::uint64_t> counted = mDenialLines.admit(connection->userIdentifier(), Clock::current().monotonicNow());
    if (!counted) return false;
    if (*counted > 0)
        daemonLog().error("Denied %llu more connections of user %u that lack a valid entitlement in the last minute",
                          static_cast<unsigned long long>(*counted), static_cast<unsigned>(connection->userIdentifier()));
    daemonLog().error(
        "Denying connection from (%d) as it lacks a valid entitlement (com.quillon.learnerd-access or com.quillon.learnerd.configuration).",
        connection->processIdentifier());
    return false;
}

void LRNDaemon::acceptNewConnection(const std::shared_ptr<LMQConnection>& connection)
{
    mServer->connectWithClientTransport(RLYLMQTransport::make(connection));
}

