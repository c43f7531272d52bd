#pragma once

#include "platform/foundation/Executor.h"

// The process-wide queues. A private serial queue is a SerialQueue (see SerialQueue.h).
class DispatchQueue final {
public:
    DispatchQueue() = delete;

    // The main run loop.
    static Executor& main();
    // Background work of default priority: the shared ThreadPool, or the main run loop when a test
    // chose that with useMainRunLoopForGlobalQueue().
    static Executor& global();
    // Makes global() the main run loop for the rest of the process, so that a test runs background
    // work deterministically as it pumps the loop. A mode chosen once, before the first global();
    // calling it after global() already handed out the pool aborts.
    static void useMainRunLoopForGlobalQueue();
};
