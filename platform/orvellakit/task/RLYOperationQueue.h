#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Executor.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"

// The task layer's operation queue: no width limit unless set, starting its operations on the
// main run loop unless given another executor. Takes any Operation, block operations included.
class RLYOperationQueue : public OperationQueue {
public:
    static std::shared_ptr<RLYOperationQueue> make(std::string name = "RLYOperationQueue",
                                                   Executor& executor = RunLoop::main());

    // The framework's shared queue for work that must stay off the main thread, on the process's
    // background executor (DispatchQueue::global(), which tests may point at the main run loop
    // before first use). Made on first use and kept for the life of the process.
    static std::shared_ptr<RLYOperationQueue> ovk_backgroundQueue();
    // The shared queue whose operations start on the main run loop, for work that gathers what
    // background operations made. Made on first use and kept for the life of the process.
    static std::shared_ptr<RLYOperationQueue> mainQueue();

    std::string_view className() const override { return "RLYOperationQueue"; }

protected:
    RLYOperationQueue(std::string name, Executor& executor);
};
