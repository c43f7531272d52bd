#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/core/LRNDevicePropertyObserver.h"
#include "daemon/core/LRNDevicePropertyObserverDelegate.h"
#include "daemon/core/LRNDevicePropertySubscriptionContext.h"
#include "daemon/core/LRNInvitationSessionManager.h"
#include "daemon/core/LRNPermanentTokenAuthenticator.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakKeyMap.h"
#include "platform/orvellakit/management/GVFControlSessionIdentifier.h"
#include "platform/orvellakit/product/OVKClassSessionBrowser.h"
#include "platform/orvellakit/product/OVKClassSessionBrowserDelegate.h"
#include "platform/orvellakit/task/LMQListener.h"
#include "platform/orvellakit/task/LMQListenerDelegate.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/orvellakit/task/RLYTaskServer.h"
#include "platform/orvellakit/task/RLYTaskServerDelegate.h"
#include "platform/orvellakit/task/RLYTransport.h"
#include "platform/services/UserManager.h"

// Posted on the default notification center when the user's locale changes.
inline constexpr std::string_view LRNCurrentLocaleDidChangeNotification = "CurrentLocaleDidChangeNotification";

// The daemon of learnerd: one per process (sharedDaemon), made fully wired with its local service
// not yet listening, then run for ever. There is no orderly stop: the process ends when it is
// ended from outside, or at once (status 0) when the user's locale changes.
//
// Everything after construction runs on the main thread, except the start-up clean-up (on the
// global queue), and willSwitchUser(), which the multi-user service calls on a thread of its own.
class LRNDaemon final : public Object,
                        public RLYTaskServerDelegate,
                        public OVKClassSessionBrowserDelegate,
                        public LMQListenerDelegate,
                        public UserSwitchStakeHolder,
                        public LRNDevicePropertyObserverDelegate {
public:
    static constexpr std::string_view kServiceName = "com.quillon.learnerd";
    static constexpr std::string_view kStateHandlerTitle = "learnerd State";
    static constexpr std::string_view kDisconnectedSessionTimeoutKey = "DisconnectedSessionTimeout";

    using ExitProcess = std::function<void(int status)>;

    // The process's daemon, made on first use and kept for the life of the process.
    static std::shared_ptr<LRNDaemon> sharedDaemon();
    // A daemon of its own; `exitProcess` ends the process (std::exit for the shared daemon).
    static std::shared_ptr<LRNDaemon> make(ExitProcess exitProcess);
    ~LRNDaemon() override;

    // Lets clients reach the local service, then runs the main run loop for ever.
    [[noreturn]] void run();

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

    // Sends a device-property change (one key and its value) to every session that subscribed to
    // the key; with a course, only to the sessions of that class. Main thread.
    void postDevicePropertyChangedNotification(const Value::Dictionary& change,
                                               const std::shared_ptr<const GVFControlGroupIdentifier>& course);

    // The task server of the teachers' and local clients' sessions.
    const std::shared_ptr<RLYTaskServer>& server() const { return mServer; }

    // Task-server delegate. No session is served yet: every transport is refused, and a request
    // that arrives all the same finds no operation.
    bool shouldConnectWithTransport(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session,
                                    const std::shared_ptr<RLYTransport>& transport) override;
    void clientSessionDidConnect(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session) override;
    std::shared_ptr<RLYTaskOperation> operationForRequest(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session,
                                                          const std::shared_ptr<Object>& request, ErrorPtr* error) override;
    // Every operation runs on the daemon's one operation queue.
    void enqueueOperation(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session,
                          const std::shared_ptr<RLYOperation>& operation) override;
    void didInterruptWithError(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session,
                               const ErrorPtr& error) override;
    void clientSessionDidDisconnect(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session) override;
    void clientSessionDidInvalidate(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session) override;

    // Local-service delegate. No local client is served yet: each one is refused.
    bool shouldAcceptNewConnection(LMQListener& listener, const std::shared_ptr<LMQConnection>& connection) override;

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

    std::shared_ptr<RLYTaskServer> mServer;
    std::shared_ptr<RLYOperationQueue> mOperationQueue;
    std::shared_ptr<LRNDevicePropertyObserver> mPropertyObserver;
    std::map<UUID, std::shared_ptr<LRNDevicePropertySubscriptionContext>> mSubscriptionContextsBySessionUUID;
    std::shared_ptr<LRNPermanentTokenAuthenticator> mSessionTokenAuthenticator;
    std::shared_ptr<LMQListener> mListener;
    std::shared_ptr<OVKClassSessionBrowser> mSessionBrowser;
    WeakKeyMap<RLYTransport, std::shared_ptr<const GVFControlSessionIdentifier>> mSessionIdentifiersByTransport;
    std::shared_ptr<LRNInvitationSessionManager> mInvitationSessionManager;
    std::shared_ptr<LRNConfigurationManager> mConfigurationManager;
    std::uint64_t mLoggingStateHandle = 0;
    std::uint64_t mDaemonActivityAssertionCount = 0;
    std::uint64_t mCourseInvitationBrowseReferenceCount = 0;
    std::shared_ptr<Timer> mConfigurationNotificationTimer;
    std::shared_ptr<Timer> mScreenObservationUIDismissTimer;
    // The multi-user service replaces it on its own thread while the main thread may end it.
    std::mutex mUserSwitchTaskMutex;
    std::shared_ptr<UserSwitchBlockingTask> mUserSwitchTask;

    const ExitProcess mExitProcess;
    std::vector<NotificationCenter::ObserverToken> mNotificationObservers;
};
