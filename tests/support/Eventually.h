#pragma once

#include <functional>

// Polls `condition` from this thread until it holds, 10 s at the most: a guard, not a measure. For
// a state another thread reaches soon (a server's worker has taken a connection), never for time
// to pass.
bool eventually(const std::function<bool()>& condition);
