#pragma once

#include "platform/orvellakit/task/RLYConnectionDelegate.h"

// The owner of a connection of the local service: told as the owner of any connection is.
using LMQConnectionDelegate = RLYConnectionDelegate;
