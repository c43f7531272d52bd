/*
 * Builds errors in the task layer's domain from a code and user info.
 */
#include "platform/orvellakit/task/RLYError.h"

#include <string>

ErrorPtr RLYErrorWithCodeAndUserInfo(std::int64_t code, Value::Dictionary userInfo)
{
    return Error::make(std::string(RLYErrorDomain), code, std::move(userInfo));
}
