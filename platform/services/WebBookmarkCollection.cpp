/*
 * Hands out the browser's bookmark collection that the simulated tablet keeps, or nullptr without
 * a tablet.
 */
#include "platform/services/WebBookmarkCollection.h"

#include "platform/services/simulated/SimulatedTablet.h"

std::shared_ptr<WebBookmarkCollection> WebBookmarkCollection::sharedCollection()
{
    std::shared_ptr<SimulatedTablet> tablet = SimulatedTablet::shared();
    return tablet ? tablet->webBookmarkCollection() : nullptr;
}
