#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/task/RLYTaskOperationClient.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

class RLYOperation;
class RLYTaskOperation;
class RLYTaskServer;
class RLYTransport;

// One client of a task server. It outlives a transport: a disconnected session may come back over
// a new one, under the same sessionUUID, from the same peer. Main thread only.
//
// Requests outlive the connection they came over: while the session is disconnected, the
// operations serving them keep running, and what they send (progress, notifications, their end)
// waits for the client with what the server posts to the session. The reply that resumes the
// session names the requests that are still open, and what waited follows it in the order it
// happened. What waits is bounded: the newest kMaximumBufferedNotifications notifications (of the
// session and of its requests together), the latest progress of each request, and every end.
// Only the session's invalidation cancels the operations of its open requests.
//
// Back-pressure: a session runs at most kMaximumRunningRequests requests at once. While it has that
// many open, nothing more is read from its connection (what the client sends waits in the socket,
// unread and unbuilt) until one ends; what was never read is dropped with the connection. A client
// that closes its end after its requests still hears their ends before the connection closes.
class RLYTaskSession : public Object, public RLYTaskOperationClient {
public:
    static constexpr std::size_t kMaximumBufferedNotifications = 256;
    static constexpr std::size_t kMaximumRunningRequests = 256;

    // A session of `server` for the client that sent `clientUserInfo` over `transport`. The server
    // lists it until it is invalidated; on a server that is invalidated already it starts
    // invalidated. A session made here is only listed: the server connects the sessions of the
    // transports it is given (RLYTaskServer::connectWithClientTransport).
    static std::shared_ptr<RLYTaskSession> make(const std::shared_ptr<RLYTaskServer>& server,
                                                std::shared_ptr<RLYTransport> transport,
                                                Value::Dictionary clientUserInfo, UUID sessionUUID = UUID::random());

    std::string_view className() const override { return "RLYTaskSession"; }
    // "<RLYTaskSession: 0x… { sessionUUID = …, state = … }>"
    std::string description() const override;
    // Without the UUID, which a client that sends no token of its own holds as its session token:
    // "<RLYTaskSession: 0x… { state = … }>"
    std::string publicDescription() const override;

    std::shared_ptr<RLYTaskServer> server() const { return mServer.lock(); }
    const UUID& sessionUUID() const { return mSessionUUID; }
    // Its string form, spelt once.
    const std::string& sessionUUIDString() const { return mSessionUUIDString; }
    // What the client said about itself when it opened the session; userInfo() is the same
    // dictionary. A reconnection does not change it.
    const Value::Dictionary& clientUserInfo() const { return mClientUserInfo; }
    const Value::Dictionary& userInfo() const { return mClientUserInfo; }
    // The current transport; nullptr once the session has lost it. While the delegate hears of
    // the disconnection it is still the transport that was lost.
    const std::shared_ptr<RLYTransport>& transport() const { return mTransport; }
    // The peer that opened the session (see RLYTransport::peerIdentity).
    const std::optional<std::string>& peerIdentity() const { return mPeerIdentity; }
    bool isConnected() const { return mState == State::Connected; }
    bool isInvalidated() const { return mState == State::Invalidated; }
    // Why the session was invalidated; nullptr when it is not, or was invalidated without an error.
    const ErrorPtr& invalidationError() const { return mInvalidationError; }
    // Notifications (of the session and of its requests) waiting for a disconnected client.
    std::size_t bufferedNotificationCount() const { return mHeldNotifications.size(); }
    // Requests the client has sent and not yet heard the end of: running, or ended while it was away.
    std::size_t openRequestCount() const { return mOpenRequests.size() + mEndedWhileAway.size(); }

    // Hands `operation` to the server's delegate, which runs it. With no session or delegate left
    // to run it, the operation is cancelled and ends with RLYErrorDomain 404 at once.
    void enqueueOperation(const std::shared_ptr<RLYOperation>& operation);

    // Drops the transport of a connected session, without a word to the client, which may
    // reconnect; the operations of its requests go on.
    void disconnect();
    // Ends the session for good: a connected client is told so, with `error` when there is one,
    // the session is disconnected, the operations of its open requests are cancelled, then the
    // server forgets it and tells its delegate. Later calls do nothing.
    void invalidate();
    void invalidateWithError(ErrorPtr error);

    // To the session's client: at once when connected, else when it comes back.
    void postNotification(const std::string& name, const Value::Dictionary& userInfo);

    // A request's operation posted a notification: it goes to the client as one of that request.
    // Safe from any thread.
    void operationDidPostNotification(RLYTaskOperation& operation, const std::string& name,
                                      const Value::Dictionary& userInfo) override;

private:
    friend class RLYTaskServer;
    enum class State { Connecting, Connected, Disconnected, Invalidated };

    RLYTaskSession(const std::shared_ptr<RLYTaskServer>& server, std::shared_ptr<RLYTransport> transport,
                   Value::Dictionary clientUserInfo, UUID sessionUUID);

    // For the server. Offers `transport` to the delegate (the session's own at the first
    // connection) and, when it is taken, answers the client's handshake and connects; a refused
    // first transport invalidates the session.
    void connectWithTransport(const std::shared_ptr<RLYTransport>& transport);
    bool isResumable() const { return mState == State::Connected || mState == State::Disconnected; }
    void didReceiveMessage(const RLYWireMessage& message);
    void transportDidInterrupt(const ErrorPtr& error);
    // The client closed its end: true, and the connection closes once every open request has ended.
    bool transportDidEndInput();
    // Reading pauses at the bound of running requests and resumes below it.
    void updateReadingPause();
    // A half-closed client has had every answer: the connection closes as an orderly one.
    void finishIfInputEnded();

    void serveRequest(std::int64_t requestID, const std::shared_ptr<Object>& request);
    std::shared_ptr<RLYTaskOperation> openRequest(std::int64_t requestID) const;
    void requestDidProgress(std::int64_t requestID, const RLYOperation& operation);
    void requestDidFinish(std::int64_t requestID, const RLYOperation& operation);
    void sendRequestNotification(const RLYTaskOperation& operation, const std::string& name, const Value::Dictionary& userInfo);
    // Sends over the current transport; false (logged) when it cannot go.
    bool send(const RLYWireMessage& message, ErrorPtr* error = nullptr);
    // Sends at once when connected, holds for the client while it is away, drops once invalidated.
    void sendOrHold(RLYWireMessage message);
    // What waited for the client, in its order, after the reply that resumes the session.
    void sendHeldMessages();
    void clearHeldMessages();
    // Invalidates and lets go of the transport.
    void dropTransport();
    // Every change of the transport or the state goes through these, so that the server's
    // indexes follow.
    void setTransport(std::shared_ptr<RLYTransport> transport);
    void setState(State state);

    const std::weak_ptr<RLYTaskServer> mServer;
    std::shared_ptr<RLYTransport> mTransport;
    const Value::Dictionary mClientUserInfo;
    const UUID mSessionUUID;
    const std::string mSessionUUIDString;
    const std::optional<std::string> mPeerIdentity;
    State mState = State::Connecting;
    std::uint64_t mServerSequence = 0;  // the server's, by the order sessions came
    bool mInputEnded = false;           // the current connection's client closed its end
    bool mReadingPaused = false;        // the current connection's, at the bound of running requests
    ErrorPtr mInvalidationError;
    // The operations of requests that have not ended.
    std::map<std::int64_t, std::shared_ptr<RLYTaskOperation>> mOpenRequests;
    // What waits for an absent client, by the order it happened in; the notifications among it
    // oldest first, the latest progress of each request, and the requests whose end waits.
    std::uint64_t mNextHeldSequence = 0;
    std::map<std::uint64_t, RLYWireMessage> mHeldMessages;
    std::deque<std::uint64_t> mHeldNotifications;
    std::map<std::int64_t, std::uint64_t> mHeldProgressByRequest;
    std::set<std::int64_t> mEndedWhileAway;
};
