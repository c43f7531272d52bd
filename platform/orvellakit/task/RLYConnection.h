#pragma once

#include <memory>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/orvellakit/task/RLYWireCoder.h"

class RLYConnectionDelegate;
struct RLYWireMessage;

// One connection that carries task-layer messages in frames of the wire format, either end: over
// the local service (LMQConnection) or over the network with TLS (RLYTLSConnection). Its owner sets
// the delegate and the classes it decodes, then resumes it; from then on the connection hands the
// owner each message the order of the protocol allows, on the main thread, and says once when it is
// over. Sending is safe from any thread.
class RLYConnection : public Object {
public:
    std::string_view className() const override { return "RLYConnection"; }

    // Held weakly. Set before resume().
    virtual void setDelegate(std::weak_ptr<RLYConnectionDelegate> delegate) = 0;
    // The classes whose objects this end decodes (errors always). Set before resume().
    virtual void setAllowedClasses(RLYWireCoder::ClassSet allowedClasses) = 0;
    // Starts reading. Later calls do nothing.
    virtual void resume() = 0;

    // Queues `message`. False, with why, when it does not encode, the protocol does not allow this
    // end to send it now, the connection is over, or the queue is full (which ends the connection).
    virtual bool send(const RLYWireMessage& message, ErrorPtr* error) = 0;
    bool send(const RLYWireMessage& message) { return send(message, nullptr); }

    // Back-pressure: while paused, nothing more is read from the peer (what was read waits) and
    // nothing more is handed to the delegate; resuming goes on where it stopped. A peer that hangs
    // up meanwhile ends the connection all the same, within the time a frame may take, with what
    // it sent unread. Main thread.
    virtual void setReadingPaused(bool paused) = 0;
    // Ends the connection once what is queued for the peer has gone (within the flush time),
    // without a word of its own. The delegate is not told.
    virtual void closeWhenFlushed() = 0;

    // Ends the connection: nothing more is read, sent or delivered. The delegate is not told.
    virtual void invalidate() = 0;
    // The same, after telling the peer `error` (on the server end; a client end just closes). With
    // no error, a peer whose handshake was answered is still told that its session is over.
    virtual void invalidateWithError(const ErrorPtr& error) = 0;
    virtual bool isInvalidated() const = 0;
};
