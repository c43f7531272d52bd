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
#include "platform/orvellakit/task/RLYWireCoder.h"
#include "platform/orvellakit/task/RLYWireError.h"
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
        session->setState(State::Invalidated);
        session->dropTransport();
    }
    return session;
}

RLYTaskSession::RLYTaskSession(const std::shared_ptr<RLYTaskServer>& server, std::shared_ptr<RLYTransport> transport,
                               Value::Dictionary clientUserInfo, UUID sessionUUID)
    : mServer(server), mTransport(std::move(transport)), mClientUserInfo(std::move(clientUserInfo)),
      mSessionUUID(sessionUUID), mSessionUUIDString(sessionUUID.string()), mPeerIdentity(mTransport ? mTransport->peerIdentity() : std::nullopt)
{
}

std::string RLYTaskSession::publicDescription() const
{
    static constexpr std::string_view kStateNames[] = {"connecting", "connected", "disconnected", "invalidated"};
    char address[2 + 2 * sizeof(std::uintptr_t)] = {'0', 'x'};
    const char* addressEnd = std::to_chars(address + 2, std::end(address), reinterpret_cast<std::uintptr_t>(this), 16).ptr;
    std::string text;
    text.reserve(64);
    text.append("<").append(className()).append(": ").append(address, static_cast<std::size_t>(addressEnd - address));
    text.append(" { state = ").append(kStateNames[static_cast<int>(mState)]).append(" }>");
    return text;
}

std::string RLYTaskSession::description() const
{
    static constexpr std::string_view kStateNames[] = {"connecting", "connected", "disconnected", "invalidated"};
    // Three log lines of every request show the session: one buffer, and the address spelt as %p
    // spells it without going through printf.
    char address[2 + 2 * sizeof(std::uintptr_t)] = {'0', 'x'};
    const char* addressEnd = std::to_chars(address + 2, std::end(address), reinterpret_cast<std::uintptr_t>(this), 16).ptr;
    const std::string& uuid = mSessionUUIDString;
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
    if (!first && isConnected() && mTransport && mTransport != transport) {
        // A peer that comes back while its old connection lingers: that one hears why it ends.
        sessionLog().info("%@: Resumed over another connection; ending the one it had", this);
        mTransport->invalidateWithError(refusedError("The session was resumed over another connection"));
    }
    if (!first) disconnect();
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
    setTransport(transport);
    setState(State::Connected);
    mInputEnded = false;
    mReadingPaused = false;
    updateReadingPause();
    // A resumed session names the requests the client will still hear of, so that it can tell
    // them from those it sent and the server never saw.
    std::optional<std::vector<std::int64_t>> resumed;
    if (!first) {
        resumed.emplace();
        for (const auto& [requestID, operation] : mOpenRequests) resumed->push_back(requestID);
        resumed->insert(resumed->end(), mEndedWhileAway.begin(), mEndedWhileAway.end());
    }
    send(RLYWireMessage::makeHandshakeReply(mSessionUUID, owner->userInfo().value_or(Value::Dictionary()), nullptr, std::move(resumed)));
    sendHeldMessages();
    delegate->clientSessionDidConnect(*owner, self);
}

void RLYTaskSession::transportDidInterrupt(const ErrorPtr& error)
{
    auto self = sharedAs<RLYTaskSession>();
    // A client that closes its connection in the ordinary way has only gone away for now.
    if (RLYTransport::isOrderlyClose(error)) {
        disconnect();
        return;
    }
    const std::shared_ptr<RLYTransport> transport = mTransport;
    auto owner = server();
    if (auto delegate = owner ? owner->delegate() : nullptr) delegate->didInterruptWithError(*owner, self, error);
    // The delegate disconnects or invalidates the session; a transport that is gone cannot stay.
    if (isConnected() && mTransport == transport) disconnect();
}

bool RLYTaskSession::transportDidEndInput()
{
    if (!isConnected()) return false;
    mInputEnded = true;
    finishIfInputEnded();
    return true;
}

void RLYTaskSession::finishIfInputEnded()
{
    if (!mInputEnded || !isConnected() || !mOpenRequests.empty()) return;
    // Orderly: the session waits for its client to come back, as after any close between frames.
    if (mTransport) mTransport->closeWhenFlushed();
    disconnect();
}

void RLYTaskSession::updateReadingPause()
{
    if (!isConnected() || !mTransport) return;
    const bool atBound = mOpenRequests.size() >= kMaximumRunningRequests;
    if (atBound == mReadingPaused) return;
    mReadingPaused = atBound;
    mTransport->setReadingPaused(atBound);
}

void RLYTaskSession::disconnect()
{
    if (mState != State::Connected) return;
    auto self = sharedAs<RLYTaskSession>();
    setState(State::Disconnected);
    const std::shared_ptr<RLYTransport> transport = mTransport;
    if (transport) transport->invalidate();
    auto owner = server();
    if (auto delegate = owner ? owner->delegate() : nullptr) delegate->clientSessionDidDisconnect(*owner, self);
    if (mTransport == transport) setTransport(nullptr);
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
    setState(State::Invalidated);
    mInvalidationError = std::move(error);
    clearHeldMessages();
    dropTransport();
    // Nobody is left to hear of them. Their ends find the session invalidated and go nowhere.
    for (auto& [requestID, operation] : std::exchange(mOpenRequests, {})) operation->cancel();
    auto owner = server();
    if (!owner) return;
    owner->removeSession(*this);
    if (auto delegate = owner->delegate()) delegate->clientSessionDidInvalidate(*owner, self);
}

void RLYTaskSession::dropTransport()
{
    std::shared_ptr<RLYTransport> transport = mTransport;
    setTransport(nullptr);
    if (transport) transport->invalidate();
}

void RLYTaskSession::setTransport(std::shared_ptr<RLYTransport> transport)
{
    if (transport == mTransport) return;
    const std::shared_ptr<RLYTransport> previous = std::exchange(mTransport, std::move(transport));
    if (auto owner = server()) owner->sessionDidChange(*this, previous.get());
}

void RLYTaskSession::setState(State state)
{
    if (state == mState) return;
    mState = state;
    if (auto owner = server()) owner->sessionDidChange(*this, mTransport.get());
}

// MARK: - Messages

void RLYTaskSession::postNotification(const std::string& name, const Value::Dictionary& userInfo)
{
    if (isInvalidated()) {
        sessionLog().info("%@: Invalidated, dropping notification %{public}@", this, name);
        return;
    }
    sendOrHold(RLYWireMessage::makeSessionNotification(name, userInfo));
}

void RLYTaskSession::sendOrHold(RLYWireMessage message)
{
    using Kind = RLYWireMessage::Kind;
    switch (mState) {
    case State::Invalidated: return;
    case State::Connected:
        if (message.kind == Kind::End) {
            ErrorPtr failure;
            if (send(message, &failure)) return;
            // A result with no wire form still ends the request, with why it could not go.
            send(RLYWireMessage::makeEnd(message.requestID, Value(), failure));
            return;
        }
        send(message);
        return;
    case State::Connecting:
    case State::Disconnected: break;
    }
    const std::uint64_t sequence = mNextHeldSequence++;
    switch (message.kind) {
    case Kind::Progress:
        // Only the latest progress of a request tells anything.
        if (auto held = mHeldProgressByRequest.find(message.requestID); held != mHeldProgressByRequest.end()) {
            mHeldMessages.erase(held->second);
            held->second = sequence;
        } else {
            mHeldProgressByRequest.emplace(message.requestID, sequence);
        }
        break;
    case Kind::End:
        if (auto held = mHeldProgressByRequest.find(message.requestID); held != mHeldProgressByRequest.end()) {
            mHeldMessages.erase(held->second);
            mHeldProgressByRequest.erase(held);
        }
        mEndedWhileAway.insert(message.requestID);
        break;
    default:
        if (mHeldNotifications.size() >= kMaximumBufferedNotifications) {
            auto oldest = mHeldMessages.find(mHeldNotifications.front());
            sessionLog().error("%@: Too much waits for the client; dropping notification %{public}@", this, oldest->second.name);
            mHeldMessages.erase(oldest);
            mHeldNotifications.pop_front();
        }
        mHeldNotifications.push_back(sequence);
        break;
    }
    mHeldMessages.emplace(sequence, std::move(message));
}

void RLYTaskSession::sendHeldMessages()
{
    auto held = std::exchange(mHeldMessages, {});
    clearHeldMessages();
    for (auto& [sequence, message] : held) sendOrHold(std::move(message));
}

void RLYTaskSession::clearHeldMessages()
{
    mHeldMessages.clear();
    mHeldNotifications.clear();
    mHeldProgressByRequest.clear();
    mEndedWhileAway.clear();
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
    if (mOpenRequests.contains(requestID)) {
        // Sent again over a new connection before the reply that resumed the session could say it
        // is still open: the connection cannot tell the two apart, so it ends as any other
        // message out of order does.
        ErrorPtr duplicate = RLYWireCoder::makeError(kRLYWireErrorDuplicateIdentifier,
                                                     "Request " + std::to_string(requestID) + " is still open");
        sessionLog().error("%@: %{public}@", this, duplicate->description());
        const std::shared_ptr<RLYTransport> transport = mTransport;
        if (transport) transport->invalidateWithError(duplicate);
        transportDidInterrupt(Error::wrapping(std::string(RLYErrorDomain), kRLYUnavailableErrorCode, duplicate));
        return;
    }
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
    updateReadingPause();
    operation->setClient(std::weak_ptr<RLYTaskOperationClient>(self));
    operation->addTarget(
        self,
        [requestID](Object& target, Operation& progressed, const Value&) {
            static_cast<RLYTaskSession&>(target).requestDidProgress(requestID, static_cast<const RLYOperation&>(progressed));
        },
        Operation::kEventProgress);
    operation->addTarget(
        self,
        [requestID](Object& target, Operation& ended, const Value&) {
            static_cast<RLYTaskSession&>(target).requestDidFinish(requestID, static_cast<const RLYOperation&>(ended));
        },
        Operation::kEventDidFinish);
    // Handlers are not taken by an operation that has ended already.
    if (operation->isFinished()) {
        requestDidFinish(requestID, *operation);
        return;
    }
    enqueueOperation(operation);
}

void RLYTaskSession::requestDidProgress(std::int64_t requestID, const RLYOperation& operation)
{
    if (openRequest(requestID).get() != &operation) return;
    sendOrHold(RLYWireMessage::makeProgress(requestID, operation.completedUnitCount(), operation.totalUnitCount()));
}

void RLYTaskSession::requestDidFinish(std::int64_t requestID, const RLYOperation& operation)
{
    if (openRequest(requestID).get() != &operation) return;
    mOpenRequests.erase(requestID);
    sendOrHold(RLYWireMessage::makeEnd(requestID, operation.resultObject(), operation.error()));
    updateReadingPause();
    finishIfInputEnded();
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
        sendOrHold(RLYWireMessage::makeRequestNotification(requestID, name, userInfo));
        return;
    }
}
