#include "platform/orvellakit/task/RLYUnknownRequest.h"

std::string RLYUnknownRequest::description() const
{
    return "<RLYUnknownRequest: " + mReceivedClassName + ">";
}
