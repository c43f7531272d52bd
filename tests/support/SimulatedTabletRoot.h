#pragma once

#include <memory>

#include "support/TemporaryDirectory.h"

class SimulatedTablet;

// A fresh temporary directory as the daemon's root (LEARNERD_ROOT), with its runtime directory
// inside (LEARNERD_RUNTIME_DIR) and no tablet file named (LEARNERD_TABLET unset), so that the
// shared tablet is the built-in one. Declare it before anything that reads the daemon's settings,
// which are read once per process; each test case runs in a process of its own, so the shared
// tablet is made afresh for each.
class SimulatedTabletRoot {
public:
    SimulatedTabletRoot();

    // The process's shared tablet, made on first call from the settings above.
    std::shared_ptr<SimulatedTablet> tablet() const;

private:
    TemporaryDirectory mDirectory;
};
