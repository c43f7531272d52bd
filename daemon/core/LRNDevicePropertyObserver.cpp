#include "daemon/core/LRNDevicePropertyObserver.h"

std::shared_ptr<LRNDevicePropertyObserver> LRNDevicePropertyObserver::make()
{
    return std::shared_ptr<LRNDevicePropertyObserver>(new LRNDevicePropertyObserver());
}
