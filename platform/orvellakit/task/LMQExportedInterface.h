#pragma once

#include <functional>
#include <string>

#include "platform/foundation/Value.h"

// An object a connection serves calls to: the configuration interface. Each call answers through
// its reply, with values the wire coder can carry (an error as an Error object among them).
class LMQExportedInterface {
public:
    // May be called from any thread, once; later calls are ignored.
    using Reply = std::function<void(Value::Array values)>;

    virtual ~LMQExportedInterface() = default;

    // On the main thread. A call of a name the object does not know is its own to answer.
    virtual void handleCall(const std::string& name, const Value::Array& arguments, Reply reply) = 0;
};
