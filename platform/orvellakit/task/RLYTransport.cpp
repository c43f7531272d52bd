#include "platform/orvellakit/task/RLYTransport.h"

#include "platform/orvellakit/task/LMQError.h"
#include "platform/orvellakit/task/RLYError.h"

bool RLYTransport::send(const RLYWireMessage&, ErrorPtr* error)
{
    setError(error, RLYErrorWithCodeAndUserInfo(
                        kRLYUnavailableErrorCode, {{std::string(kErrorLocalizedDescriptionKey), Value("This transport carries no messages")}}));
    return false;
}

bool RLYTransport::isOrderlyClose(const ErrorPtr& error)
{
    return error && error->is(kLMQErrorDomain, kLMQErrorConnectionClosed);
}
