#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/services/simulated/SimulatedTablet.h"
#include "support/TemporaryDirectory.h"

// What every test of the daemon's core starts from: a fresh root (set before anything reads the
// daemon's settings; each test case runs in a process of its own), the manual clock, background
// work on the main run loop, and a log that keeps every line.
class CoreTest : public ::testing::Test {
protected:
    CoreTest()
    {
        ::setenv("LEARNERD_ROOT", (root / "root").c_str(), 1);
        ::setenv("LEARNERD_RUNTIME_DIR", (root / "run").c_str(), 1);
        DispatchQueue::useMainRunLoopForGlobalQueue();
    }

    // The simulated tablet's multi-user service, to set up before the device model is first read.
    static SimulatedUserManager& users() { return *SimulatedTablet::shared()->userManager(); }
    static void showLoginScreen()
    {
        auto state = users().state();
        state.multiUser = state.sharedMultiUser = state.currentUserIsLoginUser = true;
        users().setState(state);
    }

    static void runMainLoop() { RunLoop::main().runUntilIdle(); }

    TemporaryDirectory root;
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    TestLogSink::Installation log = TestLogSink::install();
};
