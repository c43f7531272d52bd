#include "platform/orvellakit/task/RLYTaskServer.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTaskSession.h"
#include "platform/orvellakit/task/RLYTransport.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

namespace {

const Log& serverLog()
{
    static const Log& log = Log::general();
    return log;
}

ErrorPtr serverGoneError()
{
    return RLYErrorWithCodeAndUserInfo(kRLYUnavailableErrorCode,
                                       {{std::string(kErrorLocalizedDescriptionKey), Value("The task server takes no more sessions")}});
}

}  // namespace

std::shared_ptr<RLYTaskServer> RLYTaskServer::make()
{
    return std::shared_ptr<RLYTaskServer>(new RLYTaskServer());
}

std::vector<std::shared_ptr<RLYTaskSession>> RLYTaskServer::connectedClientSessions() const
{
    std::vector<std::shared_ptr<RLYTaskSession>> connected;
    std::ranges::copy_if(mSessions, std::back_inserter(connected),
                         [](const auto& session) { return session->isConnected(); });
    return connected;
}

std::shared_ptr<RLYTaskSession> RLYTaskServer::clientSessionWithUUID(const UUID& sessionUUID) const
{
    auto it = std::ranges::find_if(mSessions, [&](const auto& session) { return session->sessionUUID() == sessionUUID; });
    return it == mSessions.end() ? nullptr : *it;
}

void RLYTaskServer::setServedClasses(RLYWireCoder::ClassSet requestClasses, RLYWireCoder::ClassSet heldClasses)
{
    mServedRequestClasses = std::move(requestClasses);
    mHeldClasses = std::move(heldClasses);
}

RLYWireCoder::ClassSet RLYTaskServer::decodedClasses() const
{
    RLYWireCoder::ClassSet classes = mServedRequestClasses;
    classes.insert(mHeldClasses.begin(), mHeldClasses.end());
    return classes;
}

void RLYTaskServer::connectWithClientTransport(const std::shared_ptr<RLYTransport>& transport)
{
    if (!transport) return;
    if (mInvalidated) {
        transport->invalidateWithError(serverGoneError());
        return;
    }
    mPendingTransports.push_back(transport);
    transport->setDelegate(std::weak_ptr<RLYTransportDelegate>(sharedAs<RLYTaskServer>()));
    transport->setAllowedClasses(decodedClasses());
    transport->resume();
}

void RLYTaskServer::postNotificationToAllSessions(const std::string& name, const Value::Dictionary& userInfo)
{
    // A disconnected session holds it for its client's return.
    for (const auto& session : clientSessions()) session->postNotification(name, userInfo);
}

void RLYTaskServer::invalidate()
{
    if (mInvalidated) return;
    mInvalidated = true;
    for (const auto& transport : std::exchange(mPendingTransports, {})) transport->invalidateWithError(serverGoneError());
    // Each session leaves the list as it is invalidated.
    for (const auto& session : clientSessions()) session->invalidate();
}

bool RLYTaskServer::addSession(std::shared_ptr<RLYTaskSession> session)
{
    if (mInvalidated) return false;
    mSessions.push_back(std::move(session));
    return true;
}

void RLYTaskServer::removeSession(const RLYTaskSession& session)
{
    std::erase_if(mSessions, [&session](const auto& known) { return known.get() == &session; });
}

std::shared_ptr<RLYTransport> RLYTaskServer::takePendingTransport(const RLYTransport& transport)
{
    auto it = std::ranges::find_if(mPendingTransports, [&](const auto& pending) { return pending.get() == &transport; });
    if (it == mPendingTransports.end()) return nullptr;
    std::shared_ptr<RLYTransport> taken = *it;
    mPendingTransports.erase(it);
    return taken;
}

std::shared_ptr<RLYTaskSession> RLYTaskServer::sessionOfTransport(const RLYTransport& transport) const
{
    auto it = std::ranges::find_if(mSessions, [&](const auto& session) { return session->transport().get() == &transport; });
    return it == mSessions.end() ? nullptr : *it;
}

void RLYTaskServer::didReceiveMessage(RLYTransport& transport, const RLYWireMessage& message)
{
    // Either may let go of the server's last reference to what it works with.
    auto self = sharedAs<RLYTaskServer>();
    if (message.kind == RLYWireMessage::Kind::Handshake) {
        if (auto pending = takePendingTransport(transport)) didReceiveHandshake(pending, message);
        return;
    }
    if (auto session = sessionOfTransport(transport)) session->didReceiveMessage(message);
}

void RLYTaskServer::didReceiveHandshake(const std::shared_ptr<RLYTransport>& transport, const RLYWireMessage& handshake)
{
    const std::optional<std::string> peer = transport->peerIdentity();
    std::shared_ptr<RLYTaskSession> session = handshake.sessionUUID ? clientSessionWithUUID(*handshake.sessionUUID) : nullptr;
    if (session && session->isResumable() && peer && session->peerIdentity() == peer) {
        session->connectWithTransport(transport);
        return;
    }
    UUID sessionUUID = handshake.sessionUUID.value_or(UUID::random());
    if (session) {
        // Another peer's session, or one that cannot be resumed: this client gets one of its own.
        serverLog().info("%@: Session %@ is not this client's to resume; starting a new one", this, sessionUUID.string());
        do {
            sessionUUID = UUID::random();
        } while (clientSessionWithUUID(sessionUUID));
    }
    session = RLYTaskSession::make(sharedAs<RLYTaskServer>(), transport, handshake.userInfo, sessionUUID);
    if (session->isInvalidated()) {
        transport->invalidateWithError(serverGoneError());
        return;
    }
    session->connectWithTransport(transport);
}

void RLYTaskServer::didInterruptWithError(RLYTransport& transport, const ErrorPtr& error)
{
    auto self = sharedAs<RLYTaskServer>();
    // A client that leaves before it introduces itself leaves nothing behind.
    if (takePendingTransport(transport)) return;
    if (auto session = sessionOfTransport(transport)) session->transportDidInterrupt(error);
}
