/*
 * Gets the process's contact store from the simulated tablet's `contactStore` member.
 */
#include "platform/services/ContactStore.h"

#include "platform/services/simulated/SimulatedTablet.h"

std::shared_ptr<ContactStore> ContactStore::shared() { return SimulatedTablet::sharedService(&SimulatedTablet::contactStore); }
