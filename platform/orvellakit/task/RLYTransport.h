#pragma once

#include <string_view>

#include "platform/foundation/Object.h"

// The connection a task session runs over: a local inter-process connection or a network one.
class RLYTransport : public Object {
public:
    std::string_view className() const override { return "RLYTransport"; }

    // Closes the connection for good; later calls do nothing.
    virtual void invalidate() = 0;
};
