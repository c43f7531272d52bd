#pragma once

#include "platform/foundation/Error.h"

class LMQConnection;
struct RLYWireMessage;

// The owner of a connection: a transport on the server side, a client session on the other. Told
// on the main thread, in the order things happened on the connection.
class LMQConnectionDelegate {
public:
    virtual ~LMQConnectionDelegate() = default;

    // A message the order of the protocol allows, decoded with the connection's allowed classes.
    virtual void connectionDidReceiveMessage(LMQConnection& connection, const RLYWireMessage& message) = 0;
    // The connection is over, for `error`: the peer closed it or failed (kLMQErrorDomain), or it
    // broke the format (kRLYWireErrorDomain). Told once, after every message; not told when this
    // side invalidated the connection itself.
    virtual void connectionDidClose(LMQConnection& connection, const ErrorPtr& error) = 0;
};
