#include "platform/orvellakit/product/OVKError.h"

#include <string>

ErrorPtr OVKErrorWithCodeAndUserInfo(std::int64_t code, Value::Dictionary userInfo)
{
    return Error::make(std::string(OVKErrorDomain), code, std::move(userInfo));
}
