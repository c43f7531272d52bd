#pragma once

#include <memory>

class LMQConnection;
class LMQListener;

// Decides which clients the local service takes.
class LMQListenerDelegate {
public:
    virtual ~LMQListenerDelegate() = default;

    // On the main thread, as the client is accepted. Accepting takes the connection on; it reads
    // nothing until it is resumed, which its new owner does. A refused client is told so and
    // disconnected.
    virtual bool shouldAcceptNewConnection(LMQListener& listener, const std::shared_ptr<LMQConnection>& connection) = 0;
};
