#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNInvitationSessionManager.h"
#include "daemon/core/LRNDevicePropertyObserver.h"
#include "daemon/core/LRNDevicePropertyObserverDelegate.h"
#include "daemon/core/LRNDevicePropertySubscriptionContext.h"
#include "daemon/core/LRNPermanentTokenAuthenticator.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/RateLimiter.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakKeyMap.h"
#include "platform/orvellakit/management/GVFControlSessionIdentifier.h"
#include "platform/orvellakit/product/OVKClassSessionBrowser.h"
#include "platform/orvellakit/product/OVKClassSessionBrowserDelegate.h"
#include "platform/orvellakit/product/OVKInstructor.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/orvellakit/task/LMQExportedInterface.h"
#include "platform/orvellakit/task/LMQListener.h"
#include "platform/orvellakit/task/LMQListenerDelegate.h"
#include "platform/orvellakit/task/LMQTransaction.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/orvellakit/task/RLYTaskServer.h"
#include "platform/orvellakit/task/RLYTaskServerDelegate.h"
#include "platform/orvellakit/task/RLYTransport.h"
#include "platform/services/Certificate.h"
#include "platform/services/Identity.h"
#include "platform/services/DeviceInformationService.h"
#include "platform/services/UserManager.h"

// Posted on the default notification center when the user's locale changes.
inline constexpr std::string_view LRNCurrentLocaleDidChangeNotification = DeviceInformationService::kCurrentLocaleDidChangeNotification;

// The daemon of learnerd: one per process (sharedDaemon), made fully wired with its local service
// not yet listening, then run for ever. It ends only through endProcess(): when the process is
// told to stop from outside, or at once (status 0) when the user's locale changes.
//
// Everything after construction runs on the main thread, except the start-up clean-up (on the
// global queue), and willSwitchUser(), which the multi-user service calls on a thread of its own.
class LRNDaemon final : public Object,
                        public RLYTaskServerDelegate,
                        public OVKClassSessionBrowserDelegate,
                        public LMQListenerDelegate,
                        public LMQExportedInterface,
                        public UserSwitchStakeHolder,
                        public LRNDevicePropertyObserverDelegate {
public:
    static constexpr std::string_view kServiceName = "com.quillon.learnerd";
    static constexpr std::string_view kStateHandlerTitle = "learnerd State";
    static constexpr std::string_view kDisconnectedSessionTimeoutKey = "DisconnectedSessionTimeout";

    using ExitProcess = std::function<void(int status)>;

    // The process's daemon, made on first use and kept for the life of the process.
    static std::shared_ptr<LRNDaemon> sharedDaemon();
    // A daemon of its own; `exitProcess` ends the process (std::_Exit for the shared daemon).
    static std::shared_ptr<LRNDaemon> make(ExitProcess exitProcess);
    ~LRNDaemon() override;

    // Lets clients reach the local service (unless startListening() did already), then runs the
    // main run loop for ever.
    [[noreturn]] void run();
    // Lets clients reach the local service; false, with why, when it cannot.
    bool startListening(ErrorPtr* error = nullptr);
    // The one way the daemon ends, on the main thread: it stops listening (the socket it made is
    // removed; one the service manager handed over stays) and ends the process with `status`
    // through its exit function, without running the process's destructors while other threads
    // still work.
    void endProcess(int status);

    // The state dump: "Configuration", "Browser", and either "Reason" or the browser's own state.
    Value::Dictionary stateDictionary() const;

    // The user's locale changed: ends the process at once with status 0.
    void localDidChange(const Notification& notification);

    // Asked by the multi-user service before it switches the user of a shared device; holds the
    // switch while connected teachers are told. Safe from any thread.
    void willSwitchUser() override;
    // Lets the held user switch go on: cancels a pending delayed call of itself, ends the task and
    // forgets it. Main thread.
    void endUserSwitchTask();

    // MARK: Session notifications
    //
    // Local clients hear of each configuration change at once, the rest of the system once a burst
    // of changes has settled; every session hears that the student's permissions changed; the
    // in-process subscribers hear which classes and teachers are connected, and the sessions of a
    // class the student has left hear it each time; subscribed sessions hear the device properties
    // they asked for. Main thread.

    using SubscriptionContextsBySessionUUID = std::map<UUID, std::shared_ptr<LRNDevicePropertySubscriptionContext>>;

    // Sends a device-property change (one key and its value) to every session that subscribed to
    // the key; with a course, only to the sessions recorded for that class.
    void postDevicePropertyChangedNotification(const Value::Dictionary& change,
                                               const std::shared_ptr<const GVFControlGroupIdentifier>& course);
    // A subscription operation of `session` is enqueued for `propertyKeys`: the keys join the
    // session's subscription context, made on its first subscription, until the operation finishes.
    void registerSubscriptionOperation(const std::shared_ptr<RLYOperation>& operation,
                                       const std::shared_ptr<RLYTaskSession>& session,
                                       const std::vector<std::string>& propertyKeys);
    // A subscription operation finished: its keys leave the context, and a context left with no
    // key is dropped.
    void subscriptionOperationDidFinish(const std::vector<std::string>& propertyKeys,
                                        const std::shared_ptr<LRNDevicePropertySubscriptionContext>& context);
    const SubscriptionContextsBySessionUUID& subscriptionContextsBySessionUUID() const
    {
        return mSubscriptionContextsBySessionUUID;
    }

    // A screenshot a session enqueued has finished: one that ended without an error shows the
    // screen-observation indicator until kScreenObservationIndicatorDuration after the last such
    // screenshot; one that failed hides it at once.
    void fetchScreenshotOperationDidFinish(const RLYOperation& operation);
    void screenObserveIndicatorDismissTimerDidFire();
    static constexpr double kScreenObservationIndicatorDuration = 5.0;

    // A session connected or went: on a later turn of the task layer's queue (once for a burst),
    // when the active classes or their teachers are not what was last announced, the in-process
    // subscribers hear them, then the sessions of every class the student has left hear it.
    void activeCoursesDidChange();
    // Each tombstoned record's class (the built-in records included) hears that the student has left.
    void attemptAssertUnEnrollmentIfNecessary();
    // Every connected session recorded for that class hears that the student is no longer
    // enrolled; without a class, nobody.
    void postUnEnrollmentNotificationWithCourseIdentifier(const std::shared_ptr<const GVFControlGroupIdentifier>& groupIdentifier);

    // The task server of the teachers' and local clients' sessions.
    const std::shared_ptr<RLYTaskServer>& server() const { return mServer; }

    // MARK: Class-session browsing
    //
    // The daemon browses for teachers' class sessions only while it has identities and is
    // configured (a supervised device with organizations, or an ad-hoc configuration) or, while
    // unconfigured, some client browses for invitations; never with a teacher identity on a shared
    // device. It keeps the "isConnected" keep-alive file exactly while it browses. Idle sessions are
    // joined only while a client holds the daemon-activity assertion. Main thread; the counters'
    // calls must come on the task layer's queue, which is the main thread.

    const std::shared_ptr<OVKClassSessionBrowser>& sessionBrowser() const { return mSessionBrowser; }
    const std::shared_ptr<LRNInvitationSessionManager>& invitationSessionManager() const { return mInvitationSessionManager; }

    // The browse policy. Moves to the main thread when called elsewhere.
    void updateSessionBrowser();
    // A client browses for invitations, or no longer does; the browser is updated each time.
    void startBrowsingForCourseInvitations();
    void stopBrowsingForCourseInvitations();
    std::uint64_t courseInvitationBrowseReferenceCount() const { return mCourseInvitationBrowseReferenceCount; }
    // The invitation-session manager's invitations and acceptance, forwarded unchanged.
    std::vector<std::shared_ptr<const OVKCourseInvitation>> courseInvitations() const;
    bool acceptCourseInvitationWithIdentifier(const std::shared_ptr<const GVFControlGroupIdentifier>& courseIdentifier,
                                              const std::string& pin, const Value::Dictionary& studentInformation, ErrorPtr* error);
    // While at least one is held, idle class sessions are joined too.
    void acquireDaemonActivityAssertion();
    void releaseDaemonActivityAssertion();
    std::uint64_t daemonActivityAssertionCount() const { return mDaemonActivityAssertionCount; }
    // Forwarded to the browser.
    void acquireConnectWithoutBeaconAssertionForSessionIdentifier(const SessionIdentifierPtr& identifier);
    void releaseConnectWithoutBeaconAssertionForSessionIdentifier(const SessionIdentifierPtr& identifier);
    void acquireConnectWithoutBeaconAssertionForInvitationSessionWithIPAddress(const std::string& address);
    void releaseConnectWithoutBeaconAssertionForInvitationSessionWithIPAddress(const std::string& address);
    // The usage counters' configuration figures, recomputed once, 0.5 s after the last call.
    void recalculateUsageMetrics();

    // Browser delegate.
    std::shared_ptr<const Identity> clientIdentityForGroup(OVKClassSessionBrowser& browser, const GVFControlGroupIdentifier& group) override;
    std::vector<std::shared_ptr<const Certificate>> trustedAnchorCertificatesForGroup(OVKClassSessionBrowser& browser,
                                                                                     const GVFControlGroupIdentifier& group) override;
    void classSessionDidBecomeConnectable(OVKClassSessionBrowser& browser, const SessionIdentifierPtr& identifier,
                                          std::uint64_t flags) override;
    void classSessionDidBecomeNotConnectable(OVKClassSessionBrowser& browser, const SessionIdentifierPtr& identifier,
                                             std::uint64_t flags) override;
    void didFindClassSession(OVKClassSessionBrowser& browser, const SessionIdentifierPtr& identifier,
                             const std::shared_ptr<RLYTransport>& transport) override;
    void didRemoveClassSession(OVKClassSessionBrowser& browser, const SessionIdentifierPtr& identifier) override;
    void didFailWithError(OVKClassSessionBrowser& browser, const ErrorPtr& error) override;

    // MARK: Sessions
    //
    // Every local client admitted by the listener and every teacher's class session is a session
    // of the task server, whose delegate the daemon is: it records the session identifier of each
    // transport, keeps a transaction and device observation open from a session's first connection
    // until its invalidation, gives a disconnected session "DisconnectedSessionTimeout" seconds to
    // come back, forms the session token of each request and answers an LRNPerformRequestOperation
    // for it, and runs every operation on its one queue.

    using InstructorUsersBySession = std::vector<std::pair<std::shared_ptr<RLYTaskSession>, std::shared_ptr<const OVKUser>>>;

    static constexpr std::string_view kInvalidateSessionPerform = "invalidateSession";
    // "DisconnectedSessionTimeout" as it reads now; a negative or infinite value gets the default.
    static double disconnectedSessionTimeout();
    // Task-layer code of a session that stayed away longer than "DisconnectedSessionTimeout".
    static constexpr std::int64_t kSessionTimedOutErrorCode = 4;

    bool shouldConnectWithTransport(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session,
                                    const std::shared_ptr<RLYTransport>& transport) override;
    void clientSessionDidConnect(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session) override;
    std::shared_ptr<RLYTaskOperation> operationForRequest(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session,
                                                          const std::shared_ptr<Object>& request, ErrorPtr* error) override;
    // Every operation runs on the daemon's one operation queue; a device-property subscription
    // is registered for its session first.
    void enqueueOperation(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session,
                          const std::shared_ptr<RLYOperation>& operation) override;
    void didInterruptWithError(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session,
                               const ErrorPtr& error) override;
    void clientSessionDidDisconnect(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session) override;
    void clientSessionDidInvalidate(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session) override;

    // A session that stayed away too long: invalidated with task-layer error 4. Moves to the main
    // thread when called elsewhere.
    void invalidateSession(const std::shared_ptr<RLYTaskSession>& session);
    // An operation a session enqueued (other than the dispatch operation) failed: logged.
    void enqueuedOperationDidFail(const RLYOperation& operation);

    // The session identifier recorded for the session's transport: the browser's for a teacher's
    // session, the one the client named (or the managed local class) for a local one.
    SessionIdentifierPtr sessionIdentifierForSession(const RLYTaskSession& session) const;
    // Whether that recorded identifier is of `course`'s class; never what the client says of itself.
    bool isSessionInCourse(const RLYTaskSession& session, const GVFControlGroupIdentifier& course) const;
    // The session token of a request of `session`: "<class>-<client token>" when the client sent a
    // token (and the session has an identifier), else the session's UUID.
    std::string sessionTokenForSession(const RLYTaskSession& session, const SessionIdentifierPtr& identifier) const;
    // Connected sessions whose class the student is enrolled in, visibly, in the server's order.
    std::vector<std::shared_ptr<RLYTaskSession>> exposableClientSessions() const;
    std::vector<SessionIdentifierPtr> activeSessionIdentifiers() const;
    std::vector<std::shared_ptr<const GVFControlGroupIdentifier>> activeCourseIdentifiers() const;
    // The teacher of each exposable session: the record's teacher the client names, or, in a
    // managed class that lists none, a teacher named "Teacher"; only teachers with a display name.
    InstructorUsersBySession activeInstructorUsersBySession() const;
    std::vector<std::shared_ptr<const OVKUser>> activeInstructorUsers() const;
    // The instructor of each of activeInstructorUsersBySession(), made on the framework's
    // background queue (LRNGenerateInstructorOperation), in that order; the completion runs on the
    // main queue once all are made, without those that failed (each is logged), and with an
    // empty array when no teacher is in touch. Nothing happens without a completion.
    using InstructorsCompletion = std::function<void(std::vector<std::shared_ptr<const OVKInstructor>> instructors)>;
    void fetchActiveInstructorsWithCompletion(InstructorsCompletion completion);
    // The first connected session whose recorded identifier is that one; nullptr when none is.
    std::shared_ptr<RLYTaskSession> connectedSessionWithIdentifier(const GVFControlSessionIdentifier& identifier) const;
    // Posts to the first connected session of that identifier; false when there is none.
    bool postNotificationToSessionWithIdentifier(const GVFControlSessionIdentifier& identifier, const std::string& name,
                                                 const Value::Dictionary& userInfo);
    // A teacher's session over the network, not a local client's.
    bool isSessionRemote(const RLYTaskSession& session) const;
    std::size_t countOfConnectedRemoteClientSessions() const;

    // MARK: Local service
    //
    // Admission, on the listener's thread: a client entitled to "com.quillon.learnerd-access"
    // becomes a task session (on the main thread), one entitled only to
    // "com.quillon.learnerd.configuration" gets the configuration interface, anyone else is
    // refused and logged.
    bool shouldAcceptNewConnection(LMQListener& listener, const std::shared_ptr<LMQConnection>& connection) override;
    // Main thread: the connection becomes a local transport of the task server.
    void acceptNewConnection(const std::shared_ptr<LMQConnection>& connection);
    // The configuration interface over the local service: each call by its name
    // (docs/local-service.md) to the function below of that name, answered with its completion's
    // values; wrong arguments are refused with the task layer's 2, unknown names with its 403.
    void handleCall(const std::string& name, const Value::Array& arguments, Reply reply) override;

    // MARK: Configuration interface
    //
    // The nine calls, for configuration clients over the local service and for the daemon's own
    // operations. Each does its work on a later turn of the main run loop and answers there; a
    // call without a completion still does its work.
    using TypeCompletion = std::function<void(std::uint64_t configurationType, ErrorPtr error)>;
    using ErrorCompletion = std::function<void(ErrorPtr error)>;
    using ConfigurationCompletion = std::function<void(std::optional<Value::Dictionary> configuration, ErrorPtr error)>;
    using DataCompletion = std::function<void(std::optional<Value::Data> data, ErrorPtr error)>;
    using SetCompletion = std::function<void(std::set<std::string> identifiers, ErrorPtr error)>;

    static constexpr std::string_view kFetchConfigurationTypeCall = "fetchConfigurationType";
    static constexpr std::string_view kSetAdHocConfigurationCall = "setAdHocConfiguration";
    static constexpr std::string_view kFetchAdHocConfigurationCall = "fetchAdHocConfiguration";
    static constexpr std::string_view kSetConfigurationCall = "setConfiguration";
    static constexpr std::string_view kFetchConfigurationCall = "fetchConfiguration";
    static constexpr std::string_view kSetActiveStudentIdentifierCall = "setActiveStudentIdentifier";
    static constexpr std::string_view kStudentDidAuthenticateCall = "studentDidAuthenticate";
    static constexpr std::string_view kFetchResourceFromURLCall = "fetchResourceFromURL";
    static constexpr std::string_view kFetchSetOfActiveRestrictionUUIDsCall = "fetchSetOfActiveRestrictionUUIDsForClientType";

    void fetchConfigurationType(TypeCompletion completion);
    // The manager's setAdHocConfiguration(); product-domain 7 when it was not written.
    void setAdHocConfiguration(Value::Dictionary configuration, ErrorCompletion completion);
    // The manager's adHocConfiguration().
    void fetchAdHocConfiguration(ConfigurationCompletion completion);
    // The managed configuration (none removes it); product-domain 7 when it was not written.
    void setConfiguration(std::optional<Value::Dictionary> configuration, ErrorCompletion completion);
    // The managed configuration with the added users; empty when there is none.
    void fetchConfiguration(ConfigurationCompletion completion);
    // The active student of a shared device; the browser is updated for it.
    void setActiveStudentIdentifier(std::optional<std::string> identifier, ErrorCompletion completion);
    // Only logged.
    void studentDidAuthenticate(Value user, ErrorCompletion completion);
    // Through the server resource cache, whose answer (and error) it passes on.
    void fetchResourceFromURL(std::string url, DataCompletion completion);
    // OVKRestrictionClientAppLockIdentifier while an app lock is the exclusive operation; the
    // client type is not looked at.
    void fetchSetOfActiveRestrictionUUIDsForClientType(std::string clientType, SetCompletion completion);

    // Property-observer delegate: moves to the main run loop and sends the change on.
    void didObserveChangeForKey(LRNDevicePropertyObserver& observer, std::string_view key, const Value& value,
                                const std::shared_ptr<const GVFControlGroupIdentifier>& course) override;

    std::string_view className() const override { return "LRNDaemon"; }

private:
    explicit LRNDaemon(ExitProcess exitProcess);
    // Construction, in its order.
    void setUp();
    // The main-thread half of a user switch, for the task that switch began.
    void notifyInstructorsOfUserSwitch(const std::shared_ptr<UserSwitchBlockingTask>& task);

    // The student's permissions changed: every session hears it.
    void permissionsDidChange();
    // The profile service's restrictions changed, which may change the student's permissions.
    void restrictionsDidChange();
    // The configuration manager has a new configuration: local clients hear it at once, the rest
    // of the system once, 1.0 s after the last change of a burst.
    void scheduleConfigurationDidChangeNotification();
    void configurationDidChange();
    // Empties the server resource cache (in managed operation, after each configuration change).
    void removeAllCachedServerResources();
    void _recalculateUsageMetrics();

    std::shared_ptr<RLYTaskServer> mServer;
    std::shared_ptr<RLYOperationQueue> mOperationQueue;
    std::shared_ptr<LRNDevicePropertyObserver> mPropertyObserver;
    SubscriptionContextsBySessionUUID mSubscriptionContextsBySessionUUID;
    std::shared_ptr<LRNPermanentTokenAuthenticator> mSessionTokenAuthenticator;
    std::shared_ptr<LMQListener> mListener;
    // When a refused user's connections are logged again.
    RateLimiter mDenialLines;
    std::shared_ptr<OVKClassSessionBrowser> mSessionBrowser;
    WeakKeyMap<RLYTransport, std::shared_ptr<const GVFControlSessionIdentifier>> mSessionIdentifiersByTransport;
    std::shared_ptr<LRNInvitationSessionManager> mInvitationSessionManager;
    std::shared_ptr<LRNConfigurationManager> mConfigurationManager;
    // Open from a session's first connection until its invalidation, with device observation.
    WeakKeyMap<RLYTaskSession, std::shared_ptr<LMQTransaction>> mTransactionsBySession;
    std::uint64_t mLoggingStateHandle = 0;
    std::uint64_t mDaemonActivityAssertionCount = 0;
    std::uint64_t mCourseInvitationBrowseReferenceCount = 0;
    std::shared_ptr<Timer> mConfigurationNotificationTimer;
    bool mActiveCoursesCheckPending = false;
    std::optional<Value::Dictionary> mAnnouncedActiveCourses;
    std::shared_ptr<Timer> mScreenObservationUIDismissTimer;
    // The multi-user service replaces it on its own thread while the main thread may end it.
    std::mutex mUserSwitchTaskMutex;
    std::shared_ptr<UserSwitchBlockingTask> mUserSwitchTask;

    const ExitProcess mExitProcess;
    std::vector<NotificationCenter::ObserverToken> mNotificationObservers;
};
