#pragma once

#include "platform/foundation/Error.h"

class RLYTransport;
struct RLYWireMessage;

// The owner of a transport: the task server that runs a session over it. Told on the main thread.
class RLYTransportDelegate {
public:
    virtual ~RLYTransportDelegate() = default;

    // The client's handshake, then its requests, cancels and notifications, in the order sent. The
    // handshake is answered with a handshake reply (the session's UUID and the server's user info)
    // before anything else is sent; it asks for the session of its UUID, if any.
    virtual void didReceiveMessage(RLYTransport& transport, const RLYWireMessage& message) = 0;
    // The connection is gone. RLYErrorDomain 503 (the underlying error says why) when the client
    // broke the wire format, its order of messages or its limits: the session is to be invalidated.
    // Any other error (kLMQErrorDomain: the client closed the connection or it failed) allows the
    // client to come back and resume the session; RLYTransport::isOrderlyClose() tells the client's
    // orderly close from a failure. Not told when the owner invalidated the transport.
    virtual void didInterruptWithError(RLYTransport& transport, const ErrorPtr& error) = 0;
    // The client closed its end after its last message (see RLYConnectionDelegate): true when the
    // owner ends the transport itself once it has answered; false makes it an orderly close now.
    virtual bool didEndInput(RLYTransport&) { return false; }
};
