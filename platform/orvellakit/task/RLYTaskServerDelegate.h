#pragma once

#include <memory>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"

class RLYOperation;
class RLYTaskOperation;
class RLYTaskServer;
class RLYTaskSession;
class RLYTransport;

// What a task server asks and tells its owner about its client sessions, on the main thread. For
// each session: shouldConnectWithTransport() comes first, clientSessionDidInvalidate() last and
// once; a session that is connected when it is invalidated is reported disconnected before that.
class RLYTaskServerDelegate {
public:
    virtual ~RLYTaskServerDelegate() = default;

    // A transport is offered to `session`: its own at the first connection, a new one when the
    // client reconnects.
    virtual bool shouldConnectWithTransport(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session,
                                            const std::shared_ptr<RLYTransport>& transport) = 0;
    // The session's client user info is readable from here on.
    virtual void clientSessionDidConnect(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session) = 0;
    // The operation serving `request`, or nullptr with the error to report to the client.
    virtual std::shared_ptr<RLYTaskOperation> operationForRequest(RLYTaskServer& server,
                                                                  const std::shared_ptr<RLYTaskSession>& session,
                                                                  const std::shared_ptr<Object>& request,
                                                                  ErrorPtr* error) = 0;
    // Every operation the session serves or enqueues passes here; the delegate runs it.
    virtual void enqueueOperation(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session,
                                  const std::shared_ptr<RLYOperation>& operation) = 0;
    // The transport failed: the delegate disconnects the session (the client may come back) or
    // invalidates it; a session left connected is disconnected after this call. A client's orderly
    // close is no failure: the session is disconnected without this call.
    virtual void didInterruptWithError(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session,
                                       const ErrorPtr& error) = 0;
    // The session lost its transport, which is still its transport() during this call only.
    virtual void clientSessionDidDisconnect(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session) = 0;
    virtual void clientSessionDidInvalidate(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session) = 0;
};
