#include "platform/orvellakit/task/RLYTaskSession.h"

#include <cstdio>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/orvellakit/task/RLYTaskServer.h"
#include "platform/orvellakit/task/RLYTransport.h"

std::shared_ptr<RLYTaskSession> RLYTaskSession::make(const std::shared_ptr<RLYTaskServer>& server,
                                                     std::shared_ptr<RLYTransport> transport,
                                                     Value::Dictionary clientUserInfo, UUID sessionUUID)
{
    std::shared_ptr<RLYTaskSession> session(
        new RLYTaskSession(server, std::move(transport), std::move(clientUserInfo), sessionUUID));
    if (!server || !server->addSession(session)) {
        session->mState = State::Invalidated;
        session->dropTransport();
    }
    return session;
}

RLYTaskSession::RLYTaskSession(const std::shared_ptr<RLYTaskServer>& server, std::shared_ptr<RLYTransport> transport,
                               Value::Dictionary clientUserInfo, UUID sessionUUID)
    : mServer(server), mTransport(std::move(transport)), mClientUserInfo(std::move(clientUserInfo)),
      mSessionUUID(sessionUUID)
{
}

std::string RLYTaskSession::description() const
{
    static constexpr const char* kStateNames[] = {"connecting", "connected", "disconnected", "invalidated"};
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + std::string(className()) + ": " + address + " { sessionUUID = " + mSessionUUID.string() +
           ", state = " + kStateNames[static_cast<int>(mState)] + " }>";
}

void RLYTaskSession::enqueueOperation(const std::shared_ptr<RLYOperation>& operation)
{
    if (!operation) return;
    auto owner = server();
    auto delegate = owner ? owner->delegate() : nullptr;
    if (isInvalidated() || !delegate) {
        Log::general().error("%@: No one left to run %{public}@; cancelling it", this, operation->className());
        operation->cancel();
        operation->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return;
    }
    delegate->enqueueOperation(*owner, sharedAs<RLYTaskSession>(), operation);
}

void RLYTaskSession::disconnect()
{
    if (mState != State::Connected) return;
    mState = State::Disconnected;
    dropTransport();
    auto owner = server();
    if (auto delegate = owner ? owner->delegate() : nullptr)
        delegate->clientSessionDidDisconnect(*owner, sharedAs<RLYTaskSession>());
}

void RLYTaskSession::invalidate()
{
    invalidateWithError(nullptr);
}

void RLYTaskSession::invalidateWithError(ErrorPtr error)
{
    if (isInvalidated()) return;
    // The delegate may drop its last reference to us.
    auto self = sharedAs<RLYTaskSession>();
    disconnect();
    mState = State::Invalidated;
    mInvalidationError = std::move(error);
    dropTransport();
    auto owner = server();
    if (!owner) return;
    owner->removeSession(*this);
    if (auto delegate = owner->delegate()) delegate->clientSessionDidInvalidate(*owner, self);
}

void RLYTaskSession::postNotification(const std::string& name, const Value::Dictionary&)
{
    // A client that is not connected cannot be told; a connected one is reached over its transport.
    if (!isConnected()) Log::general().info("%@: Not connected, dropping notification %{public}@", this, name);
}

void RLYTaskSession::dropTransport()
{
    if (auto transport = std::exchange(mTransport, nullptr)) transport->invalidate();
}
