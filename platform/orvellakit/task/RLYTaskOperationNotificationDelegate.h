#pragma once

#include <string>

#include "platform/foundation/Value.h"

class RLYTaskOperation;

// Receives the notifications a task operation posts in place of its session's client: an operation
// that starts a child becomes the child's notification delegate and re-posts what it hears.
class RLYTaskOperationNotificationDelegate {
public:
    virtual ~RLYTaskOperationNotificationDelegate() = default;

    virtual void didPostNotificationWithName(RLYTaskOperation& sender, const std::string& name,
                                             const Value::Dictionary& userInfo) = 0;
};
