/*
 * Accepts client transports, matches each handshake to a new or resumable session and passes later
 * messages to that session. A transport waits in mPendingTransports until its handshake or its
 * loss, and afterwards is looked up through mSessionsByTransport. mSessions owns the sessions; the
 * indexes by UUID, by transport and of connected sessions hold plain pointers into it, which
 * addSession(), sessionDidChange() and removeSession() keep in step. Transport callbacks hold the
 * server for their duration, since a session's handlers may release it.
 */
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

// Returns a copy that shares ownership, so callers can loop over it while sessions leave the
// server. invalidate() depends on this.
std::vector<std::shared_ptr<RLYTaskSession>> RLYTaskServer::clientSessions() const
{
    std::vector<std::shared_ptr<RLYTaskSession>> sessions;
    sessions.reserve(mSessions.size());
    for (const auto& [sequence, session] : mSessions) sessions.push_back(session);
    return sessions;
}

// The index holds plain pointers, so shared ownership is taken from each session itself. That
// works because removeSession() clears the index before it lets go of the session.
std::vector<std::shared_ptr<RLYTaskSession>> RLYTaskServer::connectedClientSessions() const
{
    std::vector<std::shared_ptr<RLYTaskSession>> connected;
    connected.reserve(mConnectedSessions.size());
    for (const auto& [sequence, session] : mConnectedSessions) connected.push_back(std::static_pointer_cast<RLYTaskSession>(session->shared_from_this()));
    return connected;
}

std::shared_ptr<RLYTaskSession> RLYTaskServer::clientSessionWithUUID(const UUID& sessionUUID) const
{
    auto it = mSessionsByUUID.find(sessionUUID);
    return it == mSessionsByUUID.end() ? nullptr : std::static_pointer_cast<RLYTaskSession>(it->second->shared_from_this());
}

void RLYTaskServer::setServedClasses(RLYWireCoder::ClassSet requestClasses, RLYWireCoder::ClassSet heldClasses)
{
    mServedRequestClasses = std::move(requestClasses);
    mHeldClasses = std::move(heldClasses);
}

// A set union: a class both served and held appears once.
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
    // This entry holds the transport until its handshake arrives. It is made before resume(),
    // because a handshake from a transport that is not pending is ignored.
    mPendingTransports.emplace(transport.get(), transport);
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
    // The map is emptied before the transports are closed, so callbacks from the closing find
    // nothing pending and cannot disturb the loop.
    for (const auto& [address, transport] : std::exchange(mPendingTransports, {})) transport->invalidateWithError(serverGoneError());
    // Each session leaves the list as it is invalidated.
    for (const auto& session : clientSessions()) session->invalidate();
}

bool RLYTaskServer::addSession(std::shared_ptr<RLYTaskSession> session)
{
    if (mInvalidated) return false;
    const std::uint64_t sequence = mNextSessionSequence++;
    // The sequence number is the session's key in mSessions and mConnectedSessions, and
    // removeSession() and sessionDidChange() find it by that number.
    session->mServerSequence = sequence;
    mSessionsByUUID[session->sessionUUID()] = session.get();
    // The pointer is moved into the map on the next line, so the reference for sessionDidChange()
    // is taken first.
    RLYTaskSession& added = *session;
    mSessions.emplace(sequence, std::move(session));
    sessionDidChange(added, nullptr);
    return true;
}

void RLYTaskServer::removeSession(const RLYTaskSession& session)
{
    auto it = mSessions.find(session.mServerSequence);
    // The number alone is not enough: a session that was never added could carry one that belongs
    // to another, so the pointer is compared too.
    if (it == mSessions.end() || it->second.get() != &session) return;
    mConnectedSessions.erase(session.mServerSequence);
    // An index entry is erased only while it still names this session; one that has passed to
    // another session stays.
    if (auto byUUID = mSessionsByUUID.find(session.sessionUUID()); byUUID != mSessionsByUUID.end() && byUUID->second == &session)
        mSessionsByUUID.erase(byUUID);
    if (auto byTransport = mSessionsByTransport.find(session.transport().get());
        byTransport != mSessionsByTransport.end() && byTransport->second == &session)
        mSessionsByTransport.erase(byTransport);
    // Last, because this may drop the final reference to the session, and the steps above still
    // read from it.
    mSessions.erase(it);
}

// When a session moves from transport A to B, A's entry is removed if it still names this session,
// and B's is set. When it loses A and has no new one, only the removal happens. A session that is
// not in the list is ignored, so no index can point to one the server does not own.
void RLYTaskServer::sessionDidChange(RLYTaskSession& session, const RLYTransport* previous)
{
    if (!mSessions.contains(session.mServerSequence)) return;
    if (session.isConnected())
        mConnectedSessions[session.mServerSequence] = &session;
    else
        mConnectedSessions.erase(session.mServerSequence);
    const RLYTransport* current = session.transport().get();
    if (previous != current) {
        if (auto byTransport = mSessionsByTransport.find(previous); byTransport != mSessionsByTransport.end() && byTransport->second == &session)
            mSessionsByTransport.erase(byTransport);
    }
    if (current) mSessionsByTransport[current] = &session;
}

// Ownership passes to the caller and the entry goes, so a second handshake on the same transport
// finds nothing and is ignored.
std::shared_ptr<RLYTransport> RLYTaskServer::takePendingTransport(const RLYTransport& transport)
{
    auto it = mPendingTransports.find(&transport);
    if (it == mPendingTransports.end()) return nullptr;
    std::shared_ptr<RLYTransport> taken = std::move(it->second);
    mPendingTransports.erase(it);
    return taken;
}

std::shared_ptr<RLYTaskSession> RLYTaskServer::sessionOfTransport(const RLYTransport& transport) const
{
    auto it = mSessionsByTransport.find(&transport);
    // The session must still be using this transport; a message from one it has since replaced is
    // not passed on.
    if (it == mSessionsByTransport.end() || it->second->transport().get() != &transport) return nullptr;
    return std::static_pointer_cast<RLYTaskSession>(it->second->shared_from_this());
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
    // A known UUID is not proof of ownership, so the peer's identity must match as well. peer is
    // tested by itself because two empty optionals compare equal, which would let one unidentified
    // client match another.
    if (session && session->isResumable() && peer && session->peerIdentity() == peer) {
        session->connectWithTransport(transport);
        return;
    }
    // A UUID the server does not know is kept as offered, so a client returning to a restarted
    // server gets a new session under its old UUID.
    UUID sessionUUID = handshake.sessionUUID.value_or(UUID::random());
    if (session) {
        // Another peer's session, or one that cannot be resumed: this client gets one of its own.
        serverLog().info("%@: Session %@ is not this client's to resume; starting a new one", this, sessionUUID.string());
        do {
            // The offered UUID stays with the existing session. The client learns its new one from
            // the handshake reply.
            sessionUUID = UUID::random();
        } while (clientSessionWithUUID(sessionUUID));
    }
    session = RLYTaskSession::make(sharedAs<RLYTaskServer>(), transport, handshake.userInfo, sessionUUID);
    if (session->isInvalidated()) {
        // The transport has already left mPendingTransports, so invalidate() would not reach it
        // and it has to be closed here.
        transport->invalidateWithError(serverGoneError());
        return;
    }
    session->connectWithTransport(transport);
}

bool RLYTaskServer::didEndInput(RLYTransport& transport)
{
    auto self = sharedAs<RLYTaskServer>();
    // A client that closes before its handshake has nothing to be answered.
    auto session = sessionOfTransport(transport);
    // False for a transport without a session, such as one still waiting for its handshake;
    // otherwise the session decides.
    return session && session->transportDidEndInput();
}

void RLYTaskServer::didInterruptWithError(RLYTransport& transport, const ErrorPtr& error)
{
    auto self = sharedAs<RLYTaskServer>();
    // A client that leaves before it introduces itself leaves nothing behind.
    if (takePendingTransport(transport)) return;
    // The session hears of the loss only if it still uses this transport, so the late end of a
    // replaced one does not interrupt a session that has already resumed.
    if (auto session = sessionOfTransport(transport)) session->transportDidInterrupt(error);
}
