#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Value.h"

class RLYOperation;
class RLYTaskServer;
class RLYTransport;

// One client of a task server. It outlives a transport: a disconnected session may come back over
// a new one, under the same sessionUUID. Main thread only.
class RLYTaskSession : public Object {
public:
    // A session of `server` for the client that sent `clientUserInfo` over `transport`. The server
    // lists it until it is invalidated; on a server that is invalidated already it starts
    // invalidated.
    static std::shared_ptr<RLYTaskSession> make(const std::shared_ptr<RLYTaskServer>& server,
                                                std::shared_ptr<RLYTransport> transport,
                                                Value::Dictionary clientUserInfo, UUID sessionUUID = UUID::random());

    std::string_view className() const override { return "RLYTaskSession"; }
    // "<RLYTaskSession: 0x… { sessionUUID = …, state = … }>"
    std::string description() const override;

    std::shared_ptr<RLYTaskServer> server() const { return mServer.lock(); }
    const UUID& sessionUUID() const { return mSessionUUID; }
    // What the client said about itself when it connected; userInfo() is the same dictionary.
    const Value::Dictionary& clientUserInfo() const { return mClientUserInfo; }
    const Value::Dictionary& userInfo() const { return mClientUserInfo; }
    // The current transport; nullptr once the session has lost it.
    const std::shared_ptr<RLYTransport>& transport() const { return mTransport; }
    bool isConnected() const { return mState == State::Connected; }
    bool isInvalidated() const { return mState == State::Invalidated; }
    // Why the session was invalidated; nullptr when it is not, or was invalidated without an error.
    const ErrorPtr& invalidationError() const { return mInvalidationError; }

    // Hands `operation` to the server's delegate, which runs it. With no session or delegate left
    // to run it, the operation is cancelled and ends with RLYErrorDomain 404 at once.
    void enqueueOperation(const std::shared_ptr<RLYOperation>& operation);

    // Drops the transport of a connected session; the client may reconnect.
    void disconnect();
    // Ends the session for good: a connected session is disconnected first, then the server forgets
    // it and tells its delegate. Later calls do nothing.
    void invalidate();
    void invalidateWithError(ErrorPtr error);

    // To the session's client. Only a connected session has one to tell.
    void postNotification(const std::string& name, const Value::Dictionary& userInfo);

private:
    enum class State { Connecting, Connected, Disconnected, Invalidated };

    RLYTaskSession(const std::shared_ptr<RLYTaskServer>& server, std::shared_ptr<RLYTransport> transport,
                   Value::Dictionary clientUserInfo, UUID sessionUUID);
    // Invalidates and lets go of the transport.
    void dropTransport();

    const std::weak_ptr<RLYTaskServer> mServer;
    std::shared_ptr<RLYTransport> mTransport;
    const Value::Dictionary mClientUserInfo;
    const UUID mSessionUUID;
    State mState = State::Connecting;
    ErrorPtr mInvalidationError;
};
