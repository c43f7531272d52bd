/*
 * Puts a local connection behind the common transport base, keeping its own typed pointer to
 * report the peer's process and user.
 */
#include "platform/orvellakit/task/RLYLMQTransport.h"

#include <cstdio>
#include <utility>

#include "platform/orvellakit/task/LMQConnection.h"

std::shared_ptr<RLYLMQTransport> RLYLMQTransport::make(std::shared_ptr<LMQConnection> connection)
{
    std::shared_ptr<RLYLMQTransport> transport(new RLYLMQTransport(std::move(connection)));
    // Called once construction is complete and a shared_ptr owns the object; neither holds inside
    // the constructor.
    transport->adopt();
    return transport;
}

// The base is initialised before the member, so it receives the connection before the move empties
// the parameter.
RLYLMQTransport::RLYLMQTransport(std::shared_ptr<LMQConnection> connection)
    : RLYConnectionTransport(connection), mLocalConnection(std::move(connection))
{
}

std::string RLYLMQTransport::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + std::string(className()) + ": " + address + " pid = " + std::to_string(mLocalConnection->processIdentifier()) + ">";
}

std::optional<std::string> RLYLMQTransport::peerIdentity() const
{
    return "uid " + std::to_string(mLocalConnection->userIdentifier());
}
