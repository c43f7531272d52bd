#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/task/RLYTaskServerDelegate.h"
#include "platform/orvellakit/task/RLYTransportDelegate.h"
#include "platform/orvellakit/task/RLYWireCoder.h"

class RLYTaskSession;

// The serving end of task sessions: one RLYTaskSession per client, which it keeps until the
// session is invalidated, and a weakly held delegate that answers an operation for each request
// and hears of connects, disconnects, interruptions and invalidations. Main thread only.
//
// A client's transport is handed over with connectWithClientTransport(). The client's handshake
// names the session it wants: one the server does not know is started under that UUID (or a new
// one when it names none); a known one is resumed over the new transport, but only for the peer
// that opened it, and any other peer is given a session of its own under a new UUID. A session
// that is connected elsewhere when its peer comes back loses that older transport first.
//
// The server decodes only the request classes it serves (its dispatch table) and the classes
// their objects hold; a request of any other class still arrives, as an RLYUnknownRequest that
// keeps its class name, for the delegate to refuse.
//
// Sessions are indexed by UUID, by transport and by whether they are connected, so that a message,
// a connect or a disconnect costs O(log n) however many sessions wait in their grace time.
class RLYTaskServer : public Object, public RLYTransportDelegate {
public:
    static std::shared_ptr<RLYTaskServer> make();

    std::string_view className() const override { return "RLYTaskServer"; }

    std::shared_ptr<RLYTaskServerDelegate> delegate() const { return mDelegate.lock(); }
    void setDelegate(std::weak_ptr<RLYTaskServerDelegate> delegate) { mDelegate = std::move(delegate); }

    // Every session that is not invalidated, whatever its state, in the order they came.
    std::vector<std::shared_ptr<RLYTaskSession>> clientSessions() const;
    // The connected ones among them, in the same order; costs what they are, not all sessions.
    std::vector<std::shared_ptr<RLYTaskSession>> connectedClientSessions() const;
    std::shared_ptr<RLYTaskSession> clientSessionWithUUID(const UUID& sessionUUID) const;

    // What the server tells its clients about itself (in each handshake reply); empty when cleared.
    const std::optional<Value::Dictionary>& userInfo() const { return mUserInfo; }
    void setUserInfo(std::optional<Value::Dictionary> userInfo) { mUserInfo = std::move(userInfo); }

    // The table of request classes this server serves, and the classes their objects hold. Applies
    // to transports taken from now on.
    void setServedClasses(RLYWireCoder::ClassSet requestClasses, RLYWireCoder::ClassSet heldClasses);
    const RLYWireCoder::ClassSet& servedRequestClasses() const { return mServedRequestClasses; }
    // What its transports decode: the served requests and what they hold.
    RLYWireCoder::ClassSet decodedClasses() const;

    // Takes the transport of a client that has just connected and starts hearing from it. Nothing
    // of a session happens inside this call: the delegate hears of it once the client's handshake
    // arrives, on a later turn of the main run loop. An invalidated server refuses the client.
    void connectWithClientTransport(const std::shared_ptr<RLYTransport>& transport);

    // Posts to each session, connected or waiting for its client to come back.
    void postNotificationToAllSessions(const std::string& name, const Value::Dictionary& userInfo);

    // Invalidates every session and refuses the clients still introducing themselves; the server
    // takes no session after this.
    void invalidate();
    bool isInvalidated() const { return mInvalidated; }

    // From the transports: the handshake of one that is waiting for its session, or a message of
    // a session's transport.
    void didReceiveMessage(RLYTransport& transport, const RLYWireMessage& message) override;
    void didInterruptWithError(RLYTransport& transport, const ErrorPtr& error) override;
    bool didEndInput(RLYTransport& transport) override;

private:
    friend class RLYTaskSession;

    RLYTaskServer() = default;
    // False when the server is invalidated and takes no session.
    bool addSession(std::shared_ptr<RLYTaskSession> session);
    void removeSession(const RLYTaskSession& session);
    // The session's transport or state changed (from `previous`, its transport before): the
    // indexes follow.
    void sessionDidChange(RLYTaskSession& session, const RLYTransport* previous);

    void didReceiveHandshake(const std::shared_ptr<RLYTransport>& transport, const RLYWireMessage& handshake);
    std::shared_ptr<RLYTaskSession> sessionOfTransport(const RLYTransport& transport) const;
    std::shared_ptr<RLYTransport> takePendingTransport(const RLYTransport& transport);

    std::weak_ptr<RLYTaskServerDelegate> mDelegate;
    // By the order they came in (a sequence number of the server's).
    std::map<std::uint64_t, std::shared_ptr<RLYTaskSession>> mSessions;
    std::map<std::uint64_t, RLYTaskSession*> mConnectedSessions;
    std::unordered_map<UUID, RLYTaskSession*> mSessionsByUUID;
    std::unordered_map<const RLYTransport*, RLYTaskSession*> mSessionsByTransport;
    std::uint64_t mNextSessionSequence = 0;
    // Transports whose client has not introduced itself yet.
    std::unordered_map<const RLYTransport*, std::shared_ptr<RLYTransport>> mPendingTransports;
    std::optional<Value::Dictionary> mUserInfo;
    RLYWireCoder::ClassSet mServedRequestClasses;
    RLYWireCoder::ClassSet mHeldClasses;
    bool mInvalidated = false;
};
