/*
 * Packs a description and an optional errno value into the dictionary carried by an error of the
 * local service's domain.
 */
#include "platform/orvellakit/task/LMQError.h"

#include <utility>

ErrorPtr LMQErrorWithCode(std::int64_t code, std::string description, int posixCode)
{
    Value::Dictionary userInfo{{std::string(kErrorLocalizedDescriptionKey), Value(std::move(description))}};
    // Zero counts as no errno value: the key is then left out, not stored as 0.
    if (posixCode) userInfo.emplace(std::string(kLMQErrorPOSIXCodeKey), Value(posixCode));
    return Error::make(std::string(kLMQErrorDomain), code, std::move(userInfo));
}
