#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "daemon/core/LRNDaemon.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "support/EntitlementPolicy.h"

// The process's daemon as the tests that talk to it over its real sockets start it.
namespace shareddaemon {

// Teachers' beacons on loopback, on a port the system picks. Set before the daemon starts.
inline void browseOnLoopback()
{
    auto defaults = UserDefaults::standardDefaults();
    defaults->set("ClassSessionBeaconAddress", Value("127.0.0.1"));
    defaults->set("ClassSessionBeaconPort", Value(0));
}

// The entitlement policy grants this user the daemon's access; then `daemon` is the process's
// daemon, listening on its local socket. Fails the current test when either cannot be.
inline void start(std::shared_ptr<LRNDaemon>& daemon)
{
    ASSERT_NO_FATAL_FAILURE(grantEntitlementsToThisUser({{"com.quillon.learnerd-access", Value(true)}}));
    daemon = LRNDaemon::sharedDaemon();
    ErrorPtr error;
    ASSERT_TRUE(daemon->startListening(&error)) << error->description();
}

}  // namespace shareddaemon
