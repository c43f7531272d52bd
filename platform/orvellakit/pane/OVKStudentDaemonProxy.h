#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/orvellakit/task/RLYTaskClientSessionDelegate.h"
#include "platform/orvellakit/task/RLYWireCoder.h"

class OVKStudentDaemonProxyObserver;
class RLYTaskClientOperation;
class RLYTaskClientSession;

// The settings pane's way to learnerd: a task session over the local service, kept up for as long
// as the proxy lives. When the session goes (the daemon stopped or restarted) the proxy tells its
// observers and connects again, after 1 s and then twice as long each time up to 30 s; every
// successful connection is a did-connect, so that observers fetch their state again.
//
// A request is sent on the session as it is when the run loop next turns: so its operation never
// ends before the caller has registered its handlers, and one enqueued while no session is up (or
// whose session then goes) ends with RLYErrorDomain 503 rather than waiting. Observers are held
// weakly. Main thread only.
class OVKStudentDaemonProxy final : public Object, public RLYTaskClientSessionDelegate {
public:
    static constexpr double kFirstReconnectDelay = 1.0;
    static constexpr double kLastReconnectDelay = 30.0;
    static constexpr std::int64_t kNotConnectedErrorCode = 503;

    // The result and model classes the pane reads, which its session may decode.
    static RLYWireCoder::ClassSet defaultResultClasses();

    // A proxy of the daemon at DaemonSettings::shared()'s socket.
    static std::shared_ptr<OVKStudentDaemonProxy> make();
    static std::shared_ptr<OVKStudentDaemonProxy> make(std::filesystem::path socketPath,
                                                       RLYWireCoder::ClassSet resultClasses = defaultResultClasses());
    ~OVKStudentDaemonProxy() override;

    std::string_view className() const override { return "OVKStudentDaemonProxy"; }

    void addObserver(const std::shared_ptr<OVKStudentDaemonProxyObserver>& observer);
    void removeObserver(const OVKStudentDaemonProxyObserver* observer);

    // Starts connecting; does nothing once started.
    void connect();
    bool isConnected() const;

    // The operation that carries `request`; its events come on the main thread.
    std::shared_ptr<RLYTaskClientOperation> enqueuedOperationForRequest(std::shared_ptr<Object> request);

    void clientSessionDidConnect(RLYTaskClientSession& session) override;
    void didReceiveNotification(RLYTaskClientSession& session, const std::string& name, const Value::Dictionary& userInfo) override;
    void didInterruptWithError(RLYTaskClientSession& session, const ErrorPtr& error) override;
    void didInvalidateWithError(RLYTaskClientSession& session, const ErrorPtr& error) override;

private:
    OVKStudentDaemonProxy(std::filesystem::path socketPath, RLYWireCoder::ClassSet resultClasses)
        : mSocketPath(std::move(socketPath)), mResultClasses(std::move(resultClasses))
    {
    }
    // Makes a new session and connects it; on failure, tries again later.
    void attemptConnection();
    void sessionDidEnd(RLYTaskClientSession& session, const ErrorPtr& error);
    void scheduleReconnect();
    void send(const std::shared_ptr<RLYTaskClientOperation>& operation);
    std::vector<std::shared_ptr<OVKStudentDaemonProxyObserver>> liveObservers();

    const std::filesystem::path mSocketPath;
    const RLYWireCoder::ClassSet mResultClasses;
    std::shared_ptr<RLYTaskClientSession> mSession;
    std::vector<std::weak_ptr<OVKStudentDaemonProxyObserver>> mObservers;
    bool mStarted = false;
    double mReconnectDelay = kFirstReconnectDelay;
};
