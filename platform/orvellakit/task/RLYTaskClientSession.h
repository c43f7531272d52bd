#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/task/RLYConnection.h"
#include "platform/orvellakit/task/RLYConnectionDelegate.h"
#include "platform/orvellakit/task/RLYWireCoder.h"

class RLYTaskClientOperation;
class RLYTaskClientSessionDelegate;

// The client end of a session with a task server over the local service: what the settings pane's
// daemon proxy and the tests' teacher peer speak through. Made idle; connect() opens the
// connection and sends the handshake under the session's UUID, and connect() after an
// interruption resumes the same session. Requests may be enqueued at once: they follow the
// handshake. Main thread only.
//
// When the connection is lost, or the server ends the session, every operation and call still
// open ends with RLYErrorDomain 503 whose underlying error says why; invalidating the session
// here ends them with RLYErrorDomain 404, as cancelled. A session that keeps its requests across
// a lost connection (setKeepsRequestsWhileDisconnected) leaves its operations open instead until
// connect() resumes it: those the server still serves then end with its answer, and the others
// (all of them when the server could not resume the session) with 503.
//
// Requests the server names on resuming the session that this end has given up are cancelled.
class RLYTaskClientSession final : public Object, public RLYConnectionDelegate {
public:
    static constexpr std::int64_t kConnectionLostErrorCode = 503;

    using CallCompletion = std::function<void(Value::Array values, ErrorPtr error)>;
    // Opens a connection to the server, decoding objects of the classes given; nullptr, with why,
    // when it cannot.
    using Connector = std::function<std::shared_ptr<RLYConnection>(const RLYWireCoder::ClassSet& allowedClasses, ErrorPtr* error)>;

    // A session with the server at `socketPath` on `interfaceName` (RLYWireMessage::kTaskInterface
    // or kConfigurationInterface), introducing itself with `userInfo`; results and notifications
    // decode objects of `allowedClasses`. Without a UUID the session gets a new one.
    static std::shared_ptr<RLYTaskClientSession> make(std::filesystem::path socketPath, std::string interfaceName,
                                                      Value::Dictionary userInfo, RLYWireCoder::ClassSet allowedClasses,
                                                      std::optional<UUID> sessionUUID = std::nullopt);
    // The same over the connections `connector` opens (a teacher's own, over the network). Without
    // a connector, connect() has nothing to open: the owner hands each connection over itself.
    static std::shared_ptr<RLYTaskClientSession> makeWithConnector(Connector connector, std::string interfaceName,
                                                                   Value::Dictionary userInfo, RLYWireCoder::ClassSet allowedClasses,
                                                                   std::optional<UUID> sessionUUID = std::nullopt);

    std::string_view className() const override { return "RLYTaskClientSession"; }
    // "<RLYTaskClientSession: 0x… { sessionUUID = …, state = … }>"
    std::string description() const override;

    // Held weakly.
    void setDelegate(std::weak_ptr<RLYTaskClientSessionDelegate> delegate);

    // Opens the connection and sends the handshake; does nothing while connecting or connected.
    // False, with why, when the socket cannot be reached or the session is invalidated.
    bool connect(ErrorPtr* error = nullptr);
    // The same over a connection the owner opened, which the session takes charge of (the teacher's
    // end of a connection the student dialled). Refused, with why, while connecting or connected.
    bool connectWithConnection(std::shared_ptr<RLYConnection> connection, ErrorPtr* error = nullptr);
    // Closes the connection without ending the session, as a lost network does: the server keeps
    // the session for a grace time, and connect() resumes it.
    void disconnect();
    // Closes the session for good; the server sees its client go.
    void invalidate();

    // Whether operations stay open while the connection is lost (see above); off unless set.
    void setKeepsRequestsWhileDisconnected(bool keeps) { mKeepsRequestsWhileDisconnected = keeps; }
    // Whether the last handshake reply resumed a session the server knew, rather than start one.
    bool didResumeSession() const { return mDidResumeSession; }

    bool isConnected() const { return mState == State::Connected; }
    bool isInvalidated() const { return mState == State::Invalidated; }
    const UUID& sessionUUID() const { return mSessionUUID; }
    const std::string& interfaceName() const { return mInterfaceName; }
    // What the server said about itself in its handshake reply; empty before.
    const Value::Dictionary& serverUserInfo() const { return mServerUserInfo; }

    // Sends the operation's request and starts it; it ends with the server's answer. An operation
    // that cannot be sent (no connection, the wrong interface, a request with no wire form) ends
    // at once with the error.
    void enqueueOperation(const std::shared_ptr<RLYTaskClientOperation>& operation);
    // A session notification to the server.
    bool postNotification(const std::string& name, const Value::Dictionary& userInfo, ErrorPtr* error = nullptr);
    // A call of the configuration interface; `completion` gets the reply's values, or the error.
    void call(const std::string& name, Value::Array arguments, CallCompletion completion);

    void connectionDidReceiveMessage(RLYConnection& connection, const RLYWireMessage& message) override;
    void connectionDidClose(RLYConnection& connection, const ErrorPtr& error) override;

private:
    friend class RLYTaskClientOperation;
    enum class State { Idle, Connecting, Connected, Interrupted, Invalidated };

    RLYTaskClientSession(Connector connector, std::string interfaceName, Value::Dictionary userInfo,
                         RLYWireCoder::ClassSet allowedClasses, UUID sessionUUID);

    // For the operations.
    bool sendRequest(RLYTaskClientOperation& operation, ErrorPtr* error);
    void cancelRequest(std::int64_t requestID);
    bool sendRequestNotification(std::int64_t requestID, const std::string& name, const Value::Dictionary& userInfo, ErrorPtr* error);

    // Ends what is open with `error`, and lets go of the connection.
    void endEverything(const ErrorPtr& error);
    // The connection went (`error` says why): what is open ends as lost, unless it is kept for
    // the session's return; then the delegate hears of it.
    void connectionWasLost(const ErrorPtr& error);
    // The handshake reply named the requests a resumed session still serves (none for a new one).
    void resumeRequests(const std::optional<std::vector<std::int64_t>>& resumedRequestIDs);
    // The server ended the session (Invalidated) or the connection went (Interrupted): what is
    // open ends as lost, then the delegate hears why.
    void endWithServerError(State state, const ErrorPtr& error);
    bool send(const RLYWireMessage& message, ErrorPtr* error);

    const Connector mConnector;
    const std::string mInterfaceName;
    const Value::Dictionary mUserInfo;
    const RLYWireCoder::ClassSet mAllowedClasses;
    UUID mSessionUUID;
    std::weak_ptr<RLYTaskClientSessionDelegate> mDelegate;
    std::shared_ptr<RLYConnection> mConnection;
    State mState = State::Idle;
    Value::Dictionary mServerUserInfo;
    std::int64_t mLastRequestID = 0;
    std::int64_t mLastCallID = 0;
    std::map<std::int64_t, std::shared_ptr<RLYTaskClientOperation>> mOperations;
    std::map<std::int64_t, CallCompletion> mCalls;
    bool mKeepsRequestsWhileDisconnected = false;
    bool mDidResumeSession = false;
    // Requests open when the connection went, which wait to hear whether the session resumes.
    std::set<std::int64_t> mAwaitingResumption;
};
