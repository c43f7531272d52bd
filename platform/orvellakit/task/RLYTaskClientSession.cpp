/*
 * Carries requests and calls over one connection at a time and pairs the server's answers with
 * them by number. connect() sends the handshake and moves to Connecting, the reply in
 * connectionDidReceiveMessage() moves to Connected, and a lost connection moves to Interrupted,
 * from which connect() may start again; Invalidated is final. Open operations and calls wait in
 * two maps, and an entry leaves its map before it is ended, because handlers may enqueue more or
 * drop the session. Messages after the handshake go out through send(), which checks the state.
 * Whatever arrives from a connection other than the current one is ignored.
 */
#include "platform/orvellakit/task/RLYTaskClientSession.h"

#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/orvellakit/task/LMQConnection.h"
#include "platform/orvellakit/task/LMQError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/orvellakit/task/RLYTaskClientSessionDelegate.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

namespace {

// Shared by an invalidated session, a missing connector, a refused connection and a send without a
// connection, so the code alone does not tell these cases apart.
ErrorPtr notConnectedError()
{
    return LMQErrorWithCode(kLMQErrorInvalidated, "The session is not connected");
}

}  // namespace

std::shared_ptr<RLYTaskClientSession> RLYTaskClientSession::make(std::filesystem::path socketPath, std::string interfaceName,
                                                                 Value::Dictionary userInfo, RLYWireCoder::ClassSet allowedClasses,
                                                                 std::optional<UUID> sessionUUID)
{
    // The closure owns the path, so a connect() after an interruption dials the same socket again.
    Connector connector = [socketPath = std::move(socketPath)](const RLYWireCoder::ClassSet& allowedClasses,
                                                               ErrorPtr* error) -> std::shared_ptr<RLYConnection> {
        return LMQConnection::connect(socketPath, allowedClasses, error);
    };
    return makeWithConnector(std::move(connector), std::move(interfaceName), std::move(userInfo), std::move(allowedClasses), sessionUUID);
}

std::shared_ptr<RLYTaskClientSession> RLYTaskClientSession::makeWithConnector(Connector connector, std::string interfaceName,
                                                                              Value::Dictionary userInfo, RLYWireCoder::ClassSet allowedClasses,
                                                                              std::optional<UUID> sessionUUID)
{
    // The constructor is private, which rules out std::make_shared. The session has to be owned by
    // a shared_ptr, since later steps take shared and weak references to it.
    return std::shared_ptr<RLYTaskClientSession>(new RLYTaskClientSession(std::move(connector), std::move(interfaceName),
                                                                          std::move(userInfo), std::move(allowedClasses),
                                                                          sessionUUID.value_or(UUID::random())));
}

RLYTaskClientSession::RLYTaskClientSession(Connector connector, std::string interfaceName, Value::Dictionary userInfo,
                                           RLYWireCoder::ClassSet allowedClasses, UUID sessionUUID)
    : mConnector(std::move(connector)), mInterfaceName(std::move(interfaceName)), mUserInfo(std::move(userInfo)),
      mAllowedClasses(std::move(allowedClasses)), mSessionUUID(sessionUUID)
{
}

std::string RLYTaskClientSession::description() const
{
    // Indexed by the value of State, so the names must keep the order of the enum: Interrupted is
    // 3 and gives "interrupted". A new state needs its name at the same position.
    static constexpr const char* kStateNames[] = {"idle", "connecting", "connected", "interrupted", "invalidated"};
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + std::string(className()) + ": " + address + " { sessionUUID = " + mSessionUUID.string() +
           ", state = " + kStateNames[static_cast<int>(mState)] + " }>";
}

void RLYTaskClientSession::setDelegate(std::weak_ptr<RLYTaskClientSessionDelegate> delegate)
{
    mDelegate = std::move(delegate);
}

bool RLYTaskClientSession::connect(ErrorPtr* error)
{
    // True while Connecting means only that the handshake went out; the server may still refuse
    // it. isConnected() turns true with the reply.
    if (mState == State::Connecting || mState == State::Connected) return true;
    if (mState == State::Invalidated || !mConnector) {
        setError(error, notConnectedError());
        return false;
    }
    // The connector fills in the error itself. A failure here leaves the state as it was, so an
    // interrupted session can try again.
    auto connection = mConnector(mAllowedClasses, error);
    if (!connection) return false;
    return connectWithConnection(std::move(connection), error);
}

bool RLYTaskClientSession::connectWithConnection(std::shared_ptr<RLYConnection> connection, ErrorPtr* error)
{
    if (!connection || mState == State::Connecting || mState == State::Connected || mState == State::Invalidated) {
        // The session takes charge of the connection even when it refuses it, so it is closed here
        // rather than left open with the caller.
        if (connection) connection->invalidate();
        setError(error, notConnectedError());
        return false;
    }
    connection->setAllowedClasses(mAllowedClasses);
    connection->setDelegate(weakAs<RLYTaskClientSession>());
    // Sent on the connection directly, because send() refuses until mConnection and the state are
    // set below. A failure changes neither of them, and the session can be connected again later.
    if (!connection->send(RLYWireMessage::makeHandshake(mInterfaceName, mSessionUUID, mUserInfo), error)) {
        connection->invalidate();
        return false;
    }
    connection->resume();
    mConnection = std::move(connection);
    mState = State::Connecting;
    return true;
}

void RLYTaskClientSession::disconnect()
{
    if (mState != State::Connecting && mState != State::Connected) return;
    auto self = sharedAs<RLYTaskClientSession>();
    // mConnection is emptied before the connection is closed, so a close reported by that
    // connection no longer matches in connectionDidClose() and the loss is handled once, by the
    // call below.
    if (auto connection = std::exchange(mConnection, nullptr)) connection->invalidate();
    connectionWasLost(LMQErrorWithCode(kLMQErrorConnectionClosed, "The session was disconnected here"));
}

void RLYTaskClientSession::invalidate()
{
    if (mState == State::Invalidated) return;
    // Set before anything is ended: a handler that enqueues or calls again meets the final state
    // and is refused by send(). The delegate is not told of an invalidation made on this side.
    mState = State::Invalidated;
    endEverything(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
}

void RLYTaskClientSession::endEverything(const ErrorPtr& error)
{
    if (auto connection = std::exchange(mConnection, nullptr)) connection->invalidate();
    // Ending an operation runs its handlers, which may enqueue more: take what is open first.
    auto operations = std::exchange(mOperations, {});
    auto calls = std::exchange(mCalls, {});
    // These numbers refer to operations taken out above, so none may be left for a later handshake
    // reply to look up.
    mAwaitingResumption.clear();
    for (auto& [requestID, operation] : operations) operation->endOperationWithError(error);
    for (auto& [callID, completion] : calls) completion({}, error);
}

void RLYTaskClientSession::connectionWasLost(const ErrorPtr& error)
{
    // Without the setting, operations and calls end alike. With it, only the calls end here, and
    // the operations stay in mOperations for resumeRequests() to settle.
    if (!mKeepsRequestsWhileDisconnected) {
        endWithServerError(State::Interrupted, error);
        return;
    }
    auto delegate = mDelegate.lock();
    mState = State::Interrupted;
    if (auto connection = std::exchange(mConnection, nullptr)) connection->invalidate();
    // If the connection goes again before the handshake reply, the set still holds the earlier
    // numbers and gains those enqueued since; a number already in it is not added twice.
    for (const auto& [requestID, operation] : mOperations) mAwaitingResumption.insert(requestID);
    // Calls are not resumed.
    const ErrorPtr lost = Error::wrapping(std::string(RLYErrorDomain), kConnectionLostErrorCode, error);
    // The map is emptied before the first completion runs, so a call made from a completion goes
    // into a fresh map and does not disturb this loop.
    for (auto& [callID, completion] : std::exchange(mCalls, {})) completion({}, lost);
    if (delegate) delegate->didInterruptWithError(*this, error);
}

// Suppose 3, 4 and 5 await resumption and the server names 3 and 7. 7 is not open here, so the
// server is asked to cancel it; 3 stays open for its answer; 4 and 5 end with 503. Without a list,
// all three end. Requests enqueued after the new handshake are not in mAwaitingResumption and stay
// open either way.
void RLYTaskClientSession::resumeRequests(const std::optional<std::vector<std::int64_t>>& resumedRequestIDs)
{
    std::set<std::int64_t> resumed;
    if (resumedRequestIDs) resumed.insert(resumedRequestIDs->begin(), resumedRequestIDs->end());
    for (std::int64_t requestID : resumed) {
        auto open = mOperations.find(requestID);
        // Given up here, or cancelled while the connection was away: the server is asked to stop.
        if (open == mOperations.end() || open->second->isCancelled()) send(RLYWireMessage::makeCancel(requestID), nullptr);
    }
    // What the server does not name, it never received or no longer knows.
    const ErrorPtr lost = Error::wrapping(
        std::string(RLYErrorDomain), kConnectionLostErrorCode,
        LMQErrorWithCode(kLMQErrorConnectionClosed, resumedRequestIDs ? "The request did not reach the server before the connection went"
                                                                      : "The server started a new session"));
    // Collected first and ended afterwards, because a handler run by the ending may change
    // mOperations or invalidate the session.
    std::vector<std::shared_ptr<RLYTaskClientOperation>> ended;
    for (std::int64_t requestID : std::exchange(mAwaitingResumption, {})) {
        if (resumed.contains(requestID)) continue;
        // The node is empty when the operation is no longer in the map, which leaves nothing to
        // end.
        if (auto node = mOperations.extract(requestID)) ended.push_back(std::move(node.mapped()));
    }
    for (const auto& operation : ended) operation->endOperationWithError(lost);
}

void RLYTaskClientSession::endWithServerError(State state, const ErrorPtr& error)
{
    // Held across the end: a handler may let go of the delegate.
    auto delegate = mDelegate.lock();
    mState = state;
    // Operations and calls get the 503 with the cause underneath, while the delegate below gets
    // the cause itself. It is told last, once the maps have been emptied.
    endEverything(Error::wrapping(std::string(RLYErrorDomain), kConnectionLostErrorCode, error));
    if (!delegate) return;
    if (state == State::Invalidated)
        delegate->didInvalidateWithError(*this, error);
    else
        delegate->didInterruptWithError(*this, error);
}

bool RLYTaskClientSession::send(const RLYWireMessage& message, ErrorPtr* error)
{
    // Connecting is enough: the handshake was sent before this state was set, so a request
    // enqueued now follows it without waiting for the reply.
    if (!mConnection || (mState != State::Connecting && mState != State::Connected)) {
        setError(error, notConnectedError());
        return false;
    }
    return mConnection->send(message, error);
}

void RLYTaskClientSession::enqueueOperation(const std::shared_ptr<RLYTaskClientOperation>& operation)
{
    if (!operation) return;
    // A live mSession marks an operation as enqueued already. Its number is its key in
    // mOperations, so enqueuing it twice would give one operation two entries.
    if (!operation->mSession.expired() || operation->isExecuting() || operation->isFinished()) {
        Log::general().error("%@: %@ is enqueued already", this, operation.get());
        return;
    }
    if (operation->isCancelled()) {
        // Ends it as cancelled, without sending anything.
        operation->start();
        return;
    }
    operation->mSession = weakAs<RLYTaskClientSession>();
    // Counts from 1 and is not reset on reconnecting, because a resumed session still refers to
    // requests by their old numbers.
    operation->mRequestID = ++mLastRequestID;
    // Entered before start(), so that a failed send finds the entry to remove and a cancel finds
    // the request open.
    mOperations.emplace(operation->mRequestID, operation);
    operation->start();
}

bool RLYTaskClientSession::sendRequest(RLYTaskClientOperation& operation, ErrorPtr* error)
{
    if (send(RLYWireMessage::makeRequest(operation.mRequestID, operation.request()), error)) return true;
    // Taken out so that a later loss or invalidation does not end the operation a second time; the
    // error goes back to the operation.
    mOperations.erase(operation.mRequestID);
    return false;
}

void RLYTaskClientSession::cancelRequest(std::int64_t requestID)
{
    // The operation stays in the map until the server's End arrives. A failed send is ignored: if
    // the connection is away and requests are kept, resumeRequests() sees isCancelled() and sends
    // the cancel then.
    if (mOperations.contains(requestID)) send(RLYWireMessage::makeCancel(requestID), nullptr);
}

bool RLYTaskClientSession::sendRequestNotification(std::int64_t requestID, const std::string& name, const Value::Dictionary& userInfo,
                                                   ErrorPtr* error)
{
    return send(RLYWireMessage::makeRequestNotification(requestID, name, userInfo), error);
}

bool RLYTaskClientSession::postNotification(const std::string& name, const Value::Dictionary& userInfo, ErrorPtr* error)
{
    return send(RLYWireMessage::makeSessionNotification(name, userInfo), error);
}

void RLYTaskClientSession::call(const std::string& name, Value::Array arguments, CallCompletion completion)
{
    const std::int64_t callID = ++mLastCallID;
    ErrorPtr error;
    if (!send(RLYWireMessage::makeCall(callID, name, std::move(arguments)), &error)) {
        // On a failed send the completion runs before call() returns, so callers must be ready for
        // it at that point. The call is not entered in mCalls.
        if (completion) completion({}, error);
        return;
    }
    mCalls.emplace(callID, std::move(completion));
}

void RLYTaskClientSession::connectionDidReceiveMessage(RLYConnection& connection, const RLYWireMessage& message)
{
    // A connection that has been replaced or let go may still deliver; acting on its messages
    // would mix an old connection's answers into the current one.
    if (&connection != mConnection.get()) return;
    // A delegate or handler may let go of this session.
    auto self = sharedAs<RLYTaskClientSession>();
    auto delegate = mDelegate.lock();
    using Kind = RLYWireMessage::Kind;
    switch (message.kind) {
    case Kind::HandshakeReply:
        if (message.error) {
            // A refused handshake is final: connect() fails from here on, unlike after a lost
            // connection.
            endWithServerError(State::Invalidated, message.error);
            return;
        }
        mState = State::Connected;
        mServerUserInfo = message.userInfo;
        // The server may have chosen another UUID than the one offered. The next handshake has to
        // carry the server's choice for the session to be resumed.
        if (message.sessionUUID) mSessionUUID = *message.sessionUUID;
        // The presence of the list counts, not its length: an empty list is a resumed session with
        // no requests left, no list is a new session.
        mDidResumeSession = message.resumedRequestIDs.has_value();
        resumeRequests(message.resumedRequestIDs);
        if (delegate) delegate->clientSessionDidConnect(*this);
        return;
    case Kind::Progress:
        // Progress for a request that has already ended finds no entry and is dropped.
        if (auto it = mOperations.find(message.requestID); it != mOperations.end()) {
            it->second->setTotalUnitCount(message.totalUnitCount);
            it->second->setCompletedUnitCount(message.completedUnitCount);
        }
        return;
    case Kind::RequestNotification:
        if (auto it = mOperations.find(message.requestID); it != mOperations.end())
            it->second->didReceiveNotification(message.name, message.userInfo);
        return;
    case Kind::End:
        // Extracting the entry keeps the operation alive through its own ending and makes a second
        // End for the same number do nothing.
        if (auto node = mOperations.extract(message.requestID)) {
            if (message.error)
                node.mapped()->endOperationWithError(message.error);
            else
                node.mapped()->endOperationWithResultObject(message.result);
        }
        return;
    case Kind::SessionNotification:
        if (delegate) delegate->didReceiveNotification(*this, message.name, message.userInfo);
        return;
    case Kind::Reply:
        // The completion is optional, so an empty one is dropped together with its entry.
        if (auto node = mCalls.extract(message.callID); node && node.mapped()) node.mapped()(message.values, nullptr);
        return;
    case Kind::Invalidate: endWithServerError(State::Invalidated, message.error); return;
    default: return;  // the connection lets no other kind through
    }
}

void RLYTaskClientSession::connectionDidClose(RLYConnection& connection, const ErrorPtr& error)
{
    // Closes of connections already let go by disconnect() or endEverything() stop here, as
    // mConnection no longer points to them.
    if (&connection != mConnection.get()) return;
    auto self = sharedAs<RLYTaskClientSession>();
    connectionWasLost(error);
}
