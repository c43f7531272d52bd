#include "daemon/core/LRNUserNotificationResultObject.h"

#include <cstdio>

LRNUserNotificationResultObject::LRNUserNotificationResultObject(std::uint64_t responseFlags, Value::Dictionary responseDictionary)
    : mResponseFlags(responseFlags), mResponseDictionary(std::move(responseDictionary))
{
}

std::string LRNUserNotificationResultObject::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + std::string(className()) + ": " + address + " { responseFlags = " + std::to_string(mResponseFlags) +
           ", selectedResponse = " + std::to_string(selectedResponse()) + " }>";
}
