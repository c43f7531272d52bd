#include "platform/foundation/Object.h"

#include <cstdio>
#include <functional>

std::string Object::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + std::string(className()) + ": " + address + ">";
}

std::size_t Object::hash() const
{
    return std::hash<const void*>{}(this);
}
