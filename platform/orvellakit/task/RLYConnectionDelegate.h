#pragma once

#include "platform/foundation/Error.h"

class RLYConnection;
struct RLYWireMessage;

// The owner of a connection: a transport on the server side, a client session on the other. Told
// on the main thread, in the order things happened on the connection.
class RLYConnectionDelegate {
public:
    virtual ~RLYConnectionDelegate() = default;

    // A message the order of the protocol allows, decoded with the connection's allowed classes.
    virtual void connectionDidReceiveMessage(RLYConnection& connection, const RLYWireMessage& message) = 0;
    // The connection is over, for `error`: the peer closed it or it failed (the connection's own
    // domain: kLMQErrorDomain, kRLYNetworkErrorDomain), or it broke the format (kRLYWireErrorDomain).
    // Told once, after every message; not told when this side invalidated the connection itself.
    virtual void connectionDidClose(RLYConnection& connection, const ErrorPtr& error) = 0;
    // The peer closed its end between two frames, and every message it sent has been handed out.
    // True when the delegate takes charge of ending the connection (it still owes the peer
    // answers, and closes once they are sent); false ends it now as the peer's orderly close.
    virtual bool connectionDidEndInput(RLYConnection&) { return false; }
};
