#pragma once

#include <functional>

// Somewhere work runs: the main run loop, the bounded thread pool, a serial queue. execute()
// never runs the work inline, even when called from the executor's own thread.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void execute(std::function<void()> work) = 0;
};
