#pragma once

#include <functional>

#include "platform/foundation/Executor.h"

// The task layer's own queue: the main run loop. Task servers, sessions and their delegates work
// there.
Executor& RLYGetRelayonQueue();

// Ends the process, saying why on standard error, unless the calling code runs on `queue`. Only
// the task layer's queue (the main thread) can be checked; any other queue fails.
void RLYAssertIsQueue(const Executor& queue);

// Runs `block` on a later turn of the main run loop, even when called there. Safe from any thread.
void rly_performBlockOnMainRunLoop(std::function<void()> block);
