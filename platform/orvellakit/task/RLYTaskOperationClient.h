#pragma once

#include <string>

#include "platform/foundation/Value.h"

class RLYTaskOperation;

// The client end of the session that sent an operation's request: what carries the operation's
// notifications back to that client. The session sets it on the operations it serves.
class RLYTaskOperationClient {
public:
    virtual ~RLYTaskOperationClient() = default;

    virtual void operationDidPostNotification(RLYTaskOperation& operation, const std::string& name,
                                              const Value::Dictionary& userInfo) = 0;
};
