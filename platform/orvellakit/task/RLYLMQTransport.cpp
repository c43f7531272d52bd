#include "platform/orvellakit/task/RLYLMQTransport.h"

#include <cstdio>
#include <utility>

#include "platform/orvellakit/task/LMQConnection.h"
#include "platform/orvellakit/task/LMQError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTransportDelegate.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

std::shared_ptr<RLYLMQTransport> RLYLMQTransport::make(std::shared_ptr<LMQConnection> connection)
{
    std::shared_ptr<RLYLMQTransport> transport(new RLYLMQTransport(std::move(connection)));
    transport->mConnection->setDelegate(transport->weakAs<RLYLMQTransport>());
    return transport;
}

RLYLMQTransport::RLYLMQTransport(std::shared_ptr<LMQConnection> connection) : mConnection(std::move(connection)) {}

RLYLMQTransport::~RLYLMQTransport()
{
    mConnection->invalidate();
}

std::string RLYLMQTransport::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + std::string(className()) + ": " + address + " pid = " + std::to_string(mConnection->processIdentifier()) + ">";
}

void RLYLMQTransport::setDelegate(std::weak_ptr<RLYTransportDelegate> delegate)
{
    mDelegate = std::move(delegate);
}

void RLYLMQTransport::setAllowedClasses(RLYWireCoder::ClassSet allowedClasses)
{
    mConnection->setAllowedClasses(std::move(allowedClasses));
}

void RLYLMQTransport::resume()
{
    mConnection->resume();
}

bool RLYLMQTransport::send(const RLYWireMessage& message, ErrorPtr* error)
{
    return mConnection->send(message, error);
}

std::optional<std::string> RLYLMQTransport::peerIdentity() const
{
    return "uid " + std::to_string(mConnection->userIdentifier());
}

void RLYLMQTransport::invalidate()
{
    mConnection->invalidate();
}

void RLYLMQTransport::invalidateWithError(const ErrorPtr& error)
{
    mConnection->invalidateWithError(error);
}

void RLYLMQTransport::connectionDidReceiveMessage(LMQConnection&, const RLYWireMessage& message)
{
    if (auto delegate = mDelegate.lock()) delegate->didReceiveMessage(*this, message);
}

void RLYLMQTransport::connectionDidClose(LMQConnection&, const ErrorPtr& error)
{
    auto delegate = mDelegate.lock();
    if (!delegate) return;
    // A client that went away may come back for its session; one that broke the protocol may not.
    const bool wentAway = error && error->domain() == kLMQErrorDomain;
    ErrorPtr interruption = wentAway ? error : Error::wrapping(std::string(RLYErrorDomain), kInvalidatingInterruptionCode, error);
    // The delegate may let go of this transport.
    auto self = sharedAs<RLYLMQTransport>();
    delegate->didInterruptWithError(*this, interruption);
}
