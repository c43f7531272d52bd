#pragma once

#include <memory>

class LMQConnection;
class LMQListener;

// Decides which clients the local service takes.
class LMQListenerDelegate {
public:
    virtual ~LMQListenerDelegate() = default;

    // On the listener's queue (its I/O thread), not the main thread: look only at the connection
    // (its entitlements and process identifier), touch no other state, and move what must happen
    // on the main thread there. Accepting takes the connection on; it reads nothing until it is
    // resumed, which its new owner does. A refused client is told so and disconnected.
    virtual bool shouldAcceptNewConnection(LMQListener& listener, const std::shared_ptr<LMQConnection>& connection) = 0;
};
