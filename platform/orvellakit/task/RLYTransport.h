#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/orvellakit/task/RLYWireCoder.h"

class RLYTransportDelegate;
struct RLYWireMessage;

// The connection a task session runs over: a local inter-process connection or a network one.
// The task server that takes a transport sets its delegate and the classes it decodes, resumes it,
// and from then on sends and hears the session's messages through it.
//
// Apart from invalidate(), every call has a default that carries nothing: a transport that is only
// a marker (in tests, a session made without a connection) need not implement them.
class RLYTransport : public Object {
public:
    std::string_view className() const override { return "RLYTransport"; }

    // Held weakly. Set, with the classes decoded, before resume().
    virtual void setDelegate(std::weak_ptr<RLYTransportDelegate>) {}
    virtual void setAllowedClasses(RLYWireCoder::ClassSet) {}
    // Starts hearing from the peer.
    virtual void resume() {}

    // Queues `message` for the peer; false, with why, when it cannot go.
    bool sendMessage(const RLYWireMessage& message, ErrorPtr* error = nullptr) { return send(message, error); }

    // Back-pressure: nothing more is heard from the peer while paused.
    virtual void setReadingPaused(bool) {}
    // Closes the connection once what is queued has gone.
    virtual void closeWhenFlushed() { invalidate(); }

    // Closes the connection for good; later calls do nothing.
    virtual void invalidate() = 0;
    // Tells the peer its session is over, for `error` (none when there is none), then closes. A
    // transport that is only a marker just closes.
    virtual void invalidateWithError(const ErrorPtr&) { invalidate(); }

    // Who is at the other end, in a form that stays the same for every connection the same peer
    // makes (for a local client, its user); none when the transport cannot tell. Only the peer that
    // opened a session may resume it.
    virtual std::optional<std::string> peerIdentity() const { return std::nullopt; }

    // Whether `error`, with which a transport reports that its connection went, is the peer's
    // orderly close (between two messages): a disconnection, where anything else is an interruption.
    static bool isOrderlyClose(const ErrorPtr& error);

protected:
    // What sendMessage() does; fails in the base.
    virtual bool send(const RLYWireMessage& message, ErrorPtr* error);
};
