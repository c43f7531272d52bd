#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/orvellakit/task/RLYOperationQueue.h"

// An RLYOperationQueue that runs one operation at a time until its width is changed; a width of -1
// lifts the limit.
class RLYSerialOperationQueue : public RLYOperationQueue {
public:
    static std::shared_ptr<RLYSerialOperationQueue> make(std::string name = "RLYSerialOperationQueue",
                                                         Executor& executor = RunLoop::main());

    std::string_view className() const override { return "RLYSerialOperationQueue"; }

protected:
    RLYSerialOperationQueue(std::string name, Executor& executor);
};
