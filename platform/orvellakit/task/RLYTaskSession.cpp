#include "platform/orvellakit/task/RLYTaskSession.h"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/orvellakit/task/RLYTaskOperation.h"
#include "platform/orvellakit/task/RLYTaskServer.h"
#include "platform/orvellakit/task/RLYTransport.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

namespace {

const Log& sessionLog()
{
    static const Log& log = Log::general();
    return log;
}

ErrorPtr refusedError(std::string why)
{
    return RLYErrorWithCodeAndUserInfo(kRLYUnavailableErrorCode, {{std::string(kErrorLocalizedDescriptionKey), Value(std::move(why))}});
}

}  // namespace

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
      mSessionUUID(sessionUUID), mPeerIdentity(mTransport ? mTransport->peerIdentity() : std::nullopt)
{
}

std::string RLYTaskSession::description() const
{
    static constexpr std::string_view kStateNames[] = {"connecting", "connected", "disconnected", "invalidated"};
    // Three log lines of every request show the session: one buffer, and the address spelt as %p
    // spells it without going through printf.
    char address[2 + 2 * sizeof(std::uintptr_t)] = {'0', 'x'};
    const char* addressEnd = std::to_chars(address + 2, std::end(address), reinterpret_cast<std::uintptr_t>(this), 16).ptr;
    const std::string uuid = mSessionUUID.string();
    const std::string_view state = kStateNames[static_cast<int>(mState)];
    std::string text;
    text.reserve(64 + uuid.size());
    text.append("<").append(className()).append(": ").append(address, static_cast<std::size_t>(addressEnd - address));
    text.append(" { sessionUUID = ").append(uuid).append(", state = ").append(state).append(" }>");
    return text;
}

void RLYTaskSession::enqueueOperation(const std::shared_ptr<RLYOperation>& operation)
{
    if (!operation) return;
    auto owner = server();
    auto delegate = owner ? owner->delegate() : nullptr;
    if (isInvalidated() || !delegate) {
        sessionLog().error("%@: No one left to run %{public}@; cancelling it", this, operation->className());
        operation->cancel();
        operation->endOperationWithError(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        return;
    }
    delegate->enqueueOperation(*owner, sharedAs<RLYTaskSession>(), operation);
}

// MARK: - Connecting

void RLYTaskSession::connectWithTransport(const std::shared_ptr<RLYTransport>& transport)
{
    auto self = sharedAs<RLYTaskSession>();
    auto owner = server();
    auto delegate = owner ? owner->delegate() : nullptr;
    const bool first = mState == State::Connecting;
    if (!first) disconnect();  // a peer that comes back while its old connection lingers
    if (isInvalidated() || !owner) {
        transport->invalidateWithError(refusedError("The session is over"));
        return;
    }
    if (!delegate || !delegate->shouldConnectWithTransport(*owner, self, transport)) {
        sessionLog().info("%@: The server did not take the transport %@", this, transport);
        transport->invalidateWithError(refusedError("The server does not take this session"));
        if (first) invalidate();
        return;
    }
    if (isInvalidated()) {
        transport->invalidateWithError(refusedError("The session is over"));
        return;
    }
    mTransport = transport;
    mState = State::Connected;
    ++mConnectionGeneration;
    send(RLYWireMessage::makeHandshakeReply(mSessionUUID, owner->userInfo().value_or(Value::Dictionary())));
    auto waiting = std::exchange(mBufferedNotifications, {});
    for (auto& [name, userInfo] : waiting) send(RLYWireMessage::makeSessionNotification(std::move(name), std::move(userInfo)));
    delegate->clientSessionDidConnect(*owner, self);
}

void RLYTaskSession::transportDidInterrupt(const ErrorPtr& error)
{
    auto self = sharedAs<RLYTaskSession>();
    const std::shared_ptr<RLYTransport> transport = mTransport;
    auto owner = server();
    if (auto delegate = owner ? owner->delegate() : nullptr) delegate->didInterruptWithError(*owner, self, error);
    // The delegate disconnects or invalidates the session; a transport that is gone cannot stay.
    if (isConnected() && mTransport == transport) disconnect();
}

void RLYTaskSession::disconnect()
{
    if (mState != State::Connected) return;
    auto self = sharedAs<RLYTaskSession>();
    mState = State::Disconnected;
    ++mConnectionGeneration;
    const std::shared_ptr<RLYTransport> transport = mTransport;
    auto open = std::exchange(mOpenRequests, {});
    if (transport) transport->invalidate();
    auto owner = server();
    if (auto delegate = owner ? owner->delegate() : nullptr) delegate->clientSessionDidDisconnect(*owner, self);
    if (mTransport == transport) mTransport = nullptr;
    // Their client has given them up with the connection.
    for (auto& [requestID, operation] : open) operation->cancel();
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
    if (isConnected() && mTransport) mTransport->invalidateWithError(error);
    disconnect();
    if (isInvalidated()) return;  // the delegate ended it while hearing of the disconnection
    mState = State::Invalidated;
    mInvalidationError = std::move(error);
    mBufferedNotifications.clear();
    dropTransport();
    auto owner = server();
    if (!owner) return;
    owner->removeSession(*this);
    if (auto delegate = owner->delegate()) delegate->clientSessionDidInvalidate(*owner, self);
}

void RLYTaskSession::dropTransport()
{
    if (auto transport = std::exchange(mTransport, nullptr)) transport->invalidate();
}

// MARK: - Messages

void RLYTaskSession::postNotification(const std::string& name, const Value::Dictionary& userInfo)
{
    switch (mState) {
    case State::Connected: send(RLYWireMessage::makeSessionNotification(name, userInfo)); return;
    case State::Invalidated: sessionLog().info("%@: Invalidated, dropping notification %{public}@", this, name); return;
    case State::Connecting:
    case State::Disconnected:
        if (mBufferedNotifications.size() >= kMaximumBufferedNotifications) {
            sessionLog().error("%@: Too much waits for the client; dropping notification %{public}@",
                               this, mBufferedNotifications.front().first);
            mBufferedNotifications.pop_front();
        }
        mBufferedNotifications.emplace_back(name, userInfo);
        return;
    }
}

bool RLYTaskSession::send(const RLYWireMessage& message, ErrorPtr* error)
{
    ErrorPtr failure;
    if (mTransport && mTransport->sendMessage(message, &failure)) return true;
    if (!mTransport) failure = refusedError("The session has no connection");
    sessionLog().error("%@: Could not send %{public}@: %{public}@", this, message.description(), failure->description());
    setError(error, failure);
    return false;
}

void RLYTaskSession::didReceiveMessage(const RLYWireMessage& message)
{
    if (!isConnected()) return;
    using Kind = RLYWireMessage::Kind;
    switch (message.kind) {
    case Kind::Request: serveRequest(message.requestID, message.request); return;
    case Kind::Cancel:
        if (auto operation = openRequest(message.requestID)) operation->cancel();
        return;
    case Kind::RequestNotification:
        if (auto operation = openRequest(message.requestID)) operation->processNotificationWithName(message.name, message.userInfo);
        return;
    case Kind::SessionNotification:
        sessionLog().info("%@: Nobody here takes the client's notification %{public}@", this, message.name);
        return;
    default: return;  // the transport lets no other kind through once the session is open
    }
}

std::shared_ptr<RLYTaskOperation> RLYTaskSession::openRequest(std::int64_t requestID) const
{
    auto it = mOpenRequests.find(requestID);
    return it == mOpenRequests.end() ? nullptr : it->second;
}

void RLYTaskSession::serveRequest(std::int64_t requestID, const std::shared_ptr<Object>& request)
{
    auto self = sharedAs<RLYTaskSession>();
    auto owner = server();
    auto delegate = owner ? owner->delegate() : nullptr;
    ErrorPtr error;
    std::shared_ptr<RLYTaskOperation> operation = delegate ? delegate->operationForRequest(*owner, self, request, &error) : nullptr;
    if (!operation) {
        // Whoever answers no operation without saying why does not serve the request.
        if (!error)
            error = RLYErrorWithCodeAndUserInfo(kRLYRequestNotServedErrorCode,
                                                {{std::string(kRLYErrorRequestNameKey), Value(request ? request->className() : "")}});
        send(RLYWireMessage::makeEnd(requestID, Value(), error));
        return;
    }
    if (!isConnected()) return;  // the delegate ended the session meanwhile
    mOpenRequests[requestID] = operation;
    operation->setClient(std::weak_ptr<RLYTaskOperationClient>(self));
    const std::uint64_t generation = mConnectionGeneration;
    operation->addTarget(
        self,
        [requestID, generation](Object& target, Operation& ended, const Value&) {
            static_cast<RLYTaskSession&>(target).requestDidProgress(requestID, generation, static_cast<const RLYOperation&>(ended));
        },
        Operation::kEventProgress);
    operation->addTarget(
        self,
        [requestID, generation](Object& target, Operation& ended, const Value&) {
            static_cast<RLYTaskSession&>(target).requestDidFinish(requestID, generation, static_cast<const RLYOperation&>(ended));
        },
        Operation::kEventDidFinish);
    // Handlers are not taken by an operation that has ended already.
    if (operation->isFinished()) {
        requestDidFinish(requestID, generation, *operation);
        return;
    }
    enqueueOperation(operation);
}

void RLYTaskSession::requestDidProgress(std::int64_t requestID, std::uint64_t generation, const RLYOperation& operation)
{
    if (generation != mConnectionGeneration || openRequest(requestID).get() != &operation) return;
    send(RLYWireMessage::makeProgress(requestID, operation.completedUnitCount(), operation.totalUnitCount()));
}

void RLYTaskSession::requestDidFinish(std::int64_t requestID, std::uint64_t generation, const RLYOperation& operation)
{
    if (generation != mConnectionGeneration || openRequest(requestID).get() != &operation) return;
    mOpenRequests.erase(requestID);
    ErrorPtr failure;
    if (send(RLYWireMessage::makeEnd(requestID, operation.resultObject(), operation.error()), &failure)) return;
    // A result with no wire form still ends the request, with why it could not go.
    send(RLYWireMessage::makeEnd(requestID, Value(), failure));
}

void RLYTaskSession::operationDidPostNotification(RLYTaskOperation& operation, const std::string& name,
                                                  const Value::Dictionary& userInfo)
{
    if (RunLoop::isMainThread()) {
        sendRequestNotification(operation, name, userInfo);
        return;
    }
    RunLoop::main().execute([weak = weakAs<RLYTaskSession>(), posted = std::weak_ptr<Object>(operation.shared_from_this()), name,
                             userInfo] {
        auto self = weak.lock();
        auto operation = std::static_pointer_cast<RLYTaskOperation>(posted.lock());
        if (self && operation) self->sendRequestNotification(*operation, name, userInfo);
    });
}

void RLYTaskSession::sendRequestNotification(const RLYTaskOperation& operation, const std::string& name,
                                             const Value::Dictionary& userInfo)
{
    for (const auto& [requestID, open] : mOpenRequests) {
        if (open.get() != &operation) continue;
        send(RLYWireMessage::makeRequestNotification(requestID, name, userInfo));
        return;
    }
}
