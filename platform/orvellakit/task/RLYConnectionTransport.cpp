/*
 * Relays between one connection and the transport's delegate. Calls from the owner go straight to
 * mConnection; events come back through the connection's delegate methods and are passed on with
 * this transport as the sender. The delegate is locked for each event, and an event that finds it
 * gone is dropped. adopt() has to run before the connection can report anything here.
 */
#include "platform/orvellakit/task/RLYConnectionTransport.h"

#include <utility>

#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTransportDelegate.h"
#include "platform/orvellakit/task/RLYWireError.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

RLYConnectionTransport::RLYConnectionTransport(std::shared_ptr<RLYConnection> connection) : mConnection(std::move(connection)) {}

RLYConnectionTransport::~RLYConnectionTransport()
{
    mConnection->invalidate();
}

void RLYConnectionTransport::adopt()
{
    // Not possible in the constructor: a weak pointer to this object exists only once a shared
    // pointer owns it.
    mConnection->setDelegate(weakAs<RLYConnectionTransport>());
}

void RLYConnectionTransport::setDelegate(std::weak_ptr<RLYTransportDelegate> delegate)
{
    mDelegate = std::move(delegate);
}

void RLYConnectionTransport::setAllowedClasses(RLYWireCoder::ClassSet allowedClasses)
{
    mConnection->setAllowedClasses(std::move(allowedClasses));
}

void RLYConnectionTransport::resume()
{
    mConnection->resume();
}

bool RLYConnectionTransport::send(const RLYWireMessage& message, ErrorPtr* error)
{
    return mConnection->send(message, error);
}

void RLYConnectionTransport::invalidate()
{
    mConnection->invalidate();
}

void RLYConnectionTransport::invalidateWithError(const ErrorPtr& error)
{
    mConnection->invalidateWithError(error);
}

void RLYConnectionTransport::connectionDidReceiveMessage(RLYConnection&, const RLYWireMessage& message)
{
    if (auto delegate = mDelegate.lock()) delegate->didReceiveMessage(*this, message);
}

void RLYConnectionTransport::setReadingPaused(bool paused)
{
    mConnection->setReadingPaused(paused);
}

void RLYConnectionTransport::closeWhenFlushed()
{
    mConnection->closeWhenFlushed();
}

bool RLYConnectionTransport::connectionDidEndInput(RLYConnection&)
{
    // Without a delegate the answer is false, so the connection ends at once as an orderly close.
    auto delegate = mDelegate.lock();
    // Keeps this transport alive through the call, in case the delegate drops its last reference.
    auto self = sharedAs<RLYConnectionTransport>();
    return delegate && delegate->didEndInput(*this);
}

void RLYConnectionTransport::connectionDidClose(RLYConnection&, const ErrorPtr& error)
{
    auto delegate = mDelegate.lock();
    if (!delegate) return;
    // A client that broke the format may not come back for its session; one that went away may.
    const bool brokeTheFormat = error && error->domain() == kRLYWireErrorDomain;
    // A kRLYWireErrorDomain error becomes RLYErrorDomain 503 with the original as its underlying
    // error; any other error, or none, passes through unchanged.
    ErrorPtr interruption = brokeTheFormat ? Error::wrapping(std::string(RLYErrorDomain), kInvalidatingInterruptionCode, error) : error;
    // The delegate may let go of this transport.
    auto self = sharedAs<RLYConnectionTransport>();
    delegate->didInterruptWithError(*this, interruption);
}
