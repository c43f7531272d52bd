#pragma once

#include <string>
#include <vector>

#include "platform/orvellakit/task/RLYTaskClientSessionDelegate.h"

// A client session's delegate that keeps the names of the notifications it hears, in order.
class HeardNotificationNames : public RLYTaskClientSessionDelegate {
public:
    void didReceiveNotification(RLYTaskClientSession&, const std::string& name, const Value::Dictionary&) override { names.push_back(name); }
    void clientSessionDidConnect(RLYTaskClientSession&) override {}
    void didInterruptWithError(RLYTaskClientSession&, const ErrorPtr&) override {}
    void didInvalidateWithError(RLYTaskClientSession&, const ErrorPtr&) override {}

    std::vector<std::string> names;
};
