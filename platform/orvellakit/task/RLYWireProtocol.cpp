/*
 * Decides, for either side of a connection, whether a message may come or go at this point, by
 * tracking the handshake, its reply and the sets of open requests and calls. The interface selects
 * which kinds are in order. The checks change this state as they approve: a request or call opens
 * its identifier, an end or reply closes it. Each message must therefore be checked once, in the
 * order the connection carries it; a second check of the same end fails.
 */
#include "platform/orvellakit/task/RLYWireProtocol.h"

#include <string>

#include "platform/orvellakit/task/RLYWireCoder.h"
#include "platform/orvellakit/task/RLYWireError.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

namespace {

using Kind = RLYWireMessage::Kind;
using Verdict = RLYWireProtocol::Verdict;

Verdict fail(ErrorPtr* error, std::int64_t code, std::string description)
{
    setError(error, RLYWireCoder::makeError(code, std::move(description)));
    return Verdict::Fail;
}

Verdict unexpected(ErrorPtr* error, const RLYWireMessage& message, std::string_view why)
{
    const std::string_view kind = RLYWireMessage::kindName(message.kind);
    // Picks the article by the first letter: "An end message", but "A request message". kindName
    // returns no empty name, so front has a letter to read.
    const bool vowel = std::string_view("aeiou").find(kind.front()) != std::string_view::npos;
    return fail(error, kRLYWireErrorUnexpectedMessage,
                std::string(vowel ? "An " : "A ") + std::string(kind) + " message " + std::string(why));
}

bool refuse(ErrorPtr* error, const RLYWireMessage& message, std::string_view why)
{
    // Reuses the code and text of unexpected and drops its verdict, since outgoing checks answer
    // with a bool.
    unexpected(error, message, why);
    return false;
}

}  // namespace

bool RLYWireProtocol::isTask() const
{
    return mInterface == RLYWireMessage::kTaskInterface;
}

bool RLYWireProtocol::open(std::set<std::int64_t>& open, std::int64_t identifier, std::string_view what, ErrorPtr* error)
{
    // The duplicate test comes first, so a repeated identifier is reported as such even when the
    // set is full. The size is tested before the insert, so an insert here can bring the set up to
    // kMaximumOpenRequests but not past it.
    if (open.contains(identifier)) {
        fail(error, kRLYWireErrorDuplicateIdentifier, std::string(what) + " " + std::to_string(identifier) + " is still open");
        return false;
    }
    if (open.size() >= kMaximumOpenRequests) {
        fail(error, kRLYWireErrorTooManyOpenRequests, "More than " + std::to_string(kMaximumOpenRequests) + " open at once");
        return false;
    }
    open.insert(identifier);
    return true;
}

Verdict RLYWireProtocol::checkIncoming(const RLYWireMessage& message, ErrorPtr* error)
{
    return mSide == Side::Server ? checkServerIncoming(message, error) : checkClientIncoming(message, error);
}

bool RLYWireProtocol::checkOutgoing(const RLYWireMessage& message, ErrorPtr* error)
{
    return mSide == Side::Server ? checkServerOutgoing(message, error) : checkClientOutgoing(message, error);
}

Verdict RLYWireProtocol::checkServerIncoming(const RLYWireMessage& message, ErrorPtr* error)
{
    if (message.kind == Kind::Handshake) {
        if (mHandshakeSeen) return unexpected(error, message, "came a second time");
        // Set before the version and interface are tested, so a refused handshake cannot be
        // followed by a second try on the same connection.
        mHandshakeSeen = true;
        if (message.version != RLYWireMessage::kVersion)
            return fail(error, kRLYWireErrorUnsupportedVersion,
                        "Version " + std::to_string(message.version) + " is not spoken here; this server speaks version " +
                            std::to_string(RLYWireMessage::kVersion));
        if (message.interfaceName != mInterface)
            return fail(error, kRLYWireErrorInterfaceUnavailable,
                        "The interface \"" + message.interfaceName + "\" is not available to this client");
        return Verdict::Deliver;
    }
    // Only the handshake is required, not the reply, so a client may send requests without waiting
    // for the answer.
    if (!mHandshakeSeen) return unexpected(error, message, "came before the handshake");
    switch (message.kind) {
    case Kind::Request:
        // Breaking out leads to the error after the switch, for a kind that clients do send but on
        // the other interface; default is for kinds of the wrong direction. The other three checks
        // are built the same way.
        if (!isTask()) break;
        return open(mOpenRequests, message.requestID, "Request", error) ? Verdict::Deliver : Verdict::Fail;
    case Kind::Cancel:
    case Kind::RequestNotification:
        if (!isTask()) break;
        // A client can cancel request 7 while the server's end for 7 is on its way, and the server
        // has closed 7 by then. That crossing is no mistake, so the message is ignored instead of
        // failing.
        return mOpenRequests.contains(message.requestID) ? Verdict::Deliver : Verdict::Ignore;
    case Kind::SessionNotification:
        if (!isTask()) break;
        return Verdict::Deliver;
    case Kind::Call:
        if (isTask()) break;
        return open(mOpenCalls, message.callID, "Call", error) ? Verdict::Deliver : Verdict::Fail;
    default: return unexpected(error, message, "is not sent by a client");
    }
    return unexpected(error, message, "is not part of the " + mInterface + " interface");
}

bool RLYWireProtocol::checkServerOutgoing(const RLYWireMessage& message, ErrorPtr* error)
{
    if (message.kind == Kind::HandshakeReply) {
        if (mReplied) return refuse(error, message, "was sent already");
        // A client may be refused before its handshake has arrived, never accepted.
        if (!mHandshakeSeen && !message.error) return refuse(error, message, "cannot accept a handshake that has not arrived");
        if (message.resumedRequestIDs && (message.error || !isTask()))
            return refuse(error, message, "resumes requests without opening a task session");
        mReplied = true;
        // A resumed session's requests stay open on this connection until their ends. One the
        // client has sent again already is its mistake, which its session answers.
        if (message.resumedRequestIDs) mOpenRequests.insert(message.resumedRequestIDs->begin(), message.resumedRequestIDs->end());
        return true;
    }
    if (!mReplied) return refuse(error, message, "cannot go before the handshake reply");
    switch (message.kind) {
    case Kind::Progress:
    case Kind::RequestNotification:
        if (!isTask()) break;
        return mOpenRequests.contains(message.requestID) || refuse(error, message, "is for a request that is not open");
    case Kind::End:
        if (!isTask()) break;
        // erase returns 1 only if the identifier was open, so one call both tests and closes it. A
        // second end is refused, and the identifier is free for a new request.
        return mOpenRequests.erase(message.requestID) == 1 || refuse(error, message, "is for a request that is not open");
    case Kind::SessionNotification:
        if (!isTask()) break;
        return true;
    case Kind::Reply:
        if (isTask()) break;
        return mOpenCalls.erase(message.callID) == 1 || refuse(error, message, "is for a call that is not open");
    case Kind::Invalidate: return true;
    default: return refuse(error, message, "is not sent by a server");
    }
    return refuse(error, message, "is not part of the " + mInterface + " interface");
}

Verdict RLYWireProtocol::checkClientIncoming(const RLYWireMessage& message, ErrorPtr* error)
{
    if (message.kind == Kind::HandshakeReply) {
        if (mReplied) return unexpected(error, message, "came a second time");
        mReplied = true;
        // Here open refuses duplicates, unlike the server's plain insert: if the client has
        // already sent request 5 and the reply lists 5 as resumed, the check fails, since an
        // answer for 5 could belong to either.
        if (message.resumedRequestIDs) {
            if (message.error || !isTask()) return unexpected(error, message, "resumes requests without opening a task session");
            // The resumed session's requests are open on this connection too.
            for (std::int64_t requestID : *message.resumedRequestIDs)
                if (!open(mOpenRequests, requestID, "Resumed request", error)) return Verdict::Fail;
        }
        return Verdict::Deliver;
    }
    if (!mReplied) return unexpected(error, message, "came before the handshake reply");
    switch (message.kind) {
    case Kind::Progress:
    case Kind::RequestNotification:
        if (!isTask()) break;
        // No crossing excuses this, unlike a cancel at the server: the server's own check lets
        // nothing out for a request after its end.
        return mOpenRequests.contains(message.requestID) ? Verdict::Deliver
                                                         : unexpected(error, message, "is for a request that is not open");
    case Kind::End:
        if (!isTask()) break;
        return mOpenRequests.erase(message.requestID) == 1 ? Verdict::Deliver
                                                           : unexpected(error, message, "is for a request that is not open");
    case Kind::SessionNotification:
        if (!isTask()) break;
        return Verdict::Deliver;
    case Kind::Reply:
        if (isTask()) break;
        return mOpenCalls.erase(message.callID) == 1 ? Verdict::Deliver
                                                     : unexpected(error, message, "is for a call that is not open");
    case Kind::Invalidate: return Verdict::Deliver;
    default: return unexpected(error, message, "is not sent by a server");
    }
    return unexpected(error, message, "is not part of the " + mInterface + " interface");
}

bool RLYWireProtocol::checkClientOutgoing(const RLYWireMessage& message, ErrorPtr* error)
{
    if (message.kind == Kind::Handshake) {
        if (mHandshakeSeen) return refuse(error, message, "was sent already");
        if (message.interfaceName != RLYWireMessage::kTaskInterface &&
            message.interfaceName != RLYWireMessage::kConfigurationInterface)
            return refuse(error, message, "names no interface of this version");
        mHandshakeSeen = true;
        // The client takes its interface from its own handshake, and isTask depends on it in both
        // client checks. The server compares the handshake with an interface it already has.
        mInterface = message.interfaceName;
        return true;
    }
    if (!mHandshakeSeen) return refuse(error, message, "cannot go before the handshake");
    switch (message.kind) {
    case Kind::Request:
        if (!isTask()) break;
        return open(mOpenRequests, message.requestID, "Request", error);
    case Kind::Cancel:
    case Kind::RequestNotification:
        if (!isTask()) break;
        // A cancel leaves the request open; the server's end removes it in checkClientIncoming.
        // Until then progress for it is still accepted and its identifier cannot be used again.
        return mOpenRequests.contains(message.requestID) || refuse(error, message, "is for a request that is not open");
    case Kind::SessionNotification:
        if (!isTask()) break;
        return true;
    case Kind::Call:
        if (isTask()) break;
        return open(mOpenCalls, message.callID, "Call", error);
    default: return refuse(error, message, "is not sent by a client");
    }
    return refuse(error, message, "is not part of the " + mInterface + " interface");
}
