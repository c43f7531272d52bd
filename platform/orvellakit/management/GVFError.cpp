#include "platform/orvellakit/management/GVFError.h"

#include <string>

ErrorPtr GVFErrorWithCodeAndUserInfo(std::int64_t code, Value::Dictionary userInfo)
{
    return Error::make(std::string(GVFErrorDomain), code, std::move(userInfo));
}
