/*
 * Points the daemon's environment at the temporary directory, replacing inherited values, so that
 * tablet() finds a shared tablet built from them.
 */
#include "support/SimulatedTabletRoot.h"

#include <cstdlib>

#include "platform/services/simulated/SimulatedTablet.h"

SimulatedTabletRoot::SimulatedTabletRoot()
{
    ::setenv("LEARNERD_ROOT", mDirectory.path().c_str(), 1);
    ::setenv("LEARNERD_RUNTIME_DIR", (mDirectory / "run").c_str(), 1);
    ::unsetenv("LEARNERD_TABLET");
}

std::shared_ptr<SimulatedTablet> SimulatedTabletRoot::tablet() const
{
    return SimulatedTablet::shared();
}
