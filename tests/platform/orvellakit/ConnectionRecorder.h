#pragma once

#include <vector>

#include "platform/foundation/Error.h"
#include "platform/orvellakit/task/RLYConnectionDelegate.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

// The owner of one end of a connection, keeping what it is told.
class ConnectionRecorder : public RLYConnectionDelegate {
public:
    void connectionDidReceiveMessage(RLYConnection&, const RLYWireMessage& message) override { messages.push_back(message); }
    void connectionDidClose(RLYConnection&, const ErrorPtr& error) override
    {
        closed = true;
        closeError = error;
    }

    std::vector<RLYWireMessage> messages;
    bool closed = false;
    ErrorPtr closeError;
};
