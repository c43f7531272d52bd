#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/orvellakit/task/RLYConnectionDelegate.h"
#include "platform/orvellakit/task/RLYFraming.h"
#include "platform/orvellakit/task/RLYWireCoder.h"
#include "platform/orvellakit/task/RLYWireProtocol.h"

struct RLYWireMessage;

// What every connection keeps alike, whatever carries its bytes (a local socket, TLS): the
// delegate and the classes it decodes, the order of the protocol, the frames read and the frames
// queued for the peer within their limits, and the state of its ending.
//
// Back-pressure: frames are handed to the owner one at a time, and while reading is paused the
// ones already read wait here and nothing more is read from the socket. Reading pauses while the
// owner asks (a session with as many requests open as it runs), and while the frames queued for
// the peer are past half of their limits (a peer that sends and does not read what it is
// answered): it resumes as they drain, so such a peer is slowed down, not cut off. The connection does the
// socket work and asks the core what to do; the core has a mutex of its own, so that sending is
// safe from any thread. Reading and ending run on the thread that runs the sockets.
class RLYConnectionCore {
public:
    struct QueueLimits {
        std::size_t maximumQueuedMessages = 1024;
        std::size_t maximumQueuedBytes = 64 * 1024 * 1024;
    };
    // The connection's own errors: one that is over, one whose peer no longer takes what it is sent.
    struct Errors {
        std::function<ErrorPtr()> invalidated;
        std::function<ErrorPtr()> peerGone;
    };
    // What sending did.
    enum class Queued {
        Refused,       // nothing queued; the error says why
        Queued,        // queued behind a write in progress
        StartWriting,  // queued; the connection starts writing
        Overflowed,    // the queue is full: the connection is to end with the error, without a word
    };
    // What closing asks of the connection.
    struct Ending {
        bool first = false;            // false: it was over already, nothing to do
        bool tellPeer = false;         // the last word is queued: flush it, then close the socket
        bool startWriting = false;     // and no write is in progress to flush it
        bool invalidatedHere = false;  // this side invalidated it: the delegate is not told
    };

    RLYConnectionCore(RLYWireProtocol::Side side, QueueLimits limits, Errors errors);

    bool isServerEnd() const { return mSide == RLYWireProtocol::Side::Server; }

    void setDelegate(std::weak_ptr<RLYConnectionDelegate> delegate);
    // The delegate, unless this side invalidated the connection.
    std::shared_ptr<RLYConnectionDelegate> delegateToTell() const;
    void setAllowedClasses(RLYWireCoder::ClassSet allowedClasses);

    // The first resume that finds the connection open: true, and the server end serves `servedInterface`.
    bool resume(std::string_view servedInterface);
    bool isResumed() const;
    // The interface the server end serves.
    std::string interfaceName() const;

    // This side ends the connection: nothing more is delivered.
    void markInvalidated();
    // Invalidated by this side, or over.
    bool isInvalidated() const;
    // Invalidated by this side.
    bool isInvalidatedHere() const;
    bool isClosed() const;

    // Encodes and checks `message` and queues its frame. `canWrite` false holds the frame until
    // startWritingIfQueued() (a connection whose handshake is not done).
    Queued send(const RLYWireMessage& message, bool canWrite, ErrorPtr* error);
    bool startWritingIfQueued();
    // The frame to write next, nullptr when the queue is empty (writing stops; `closeNow` says
    // whether the last word was flushed and the socket is to close).
    const std::vector<std::uint8_t>* nextWrite(bool& closeNow);
    // True when this write took the queue back under half its limits and reading had paused for it.
    bool didWrite();
    // A write failed: the queue is dropped. True when the connection was flushing its last word.
    bool didFailWrite();

    // Frames `bytes` and hands each message the order allows to `handle`, while reading is not
    // paused; on bad input, `fail` is called with why and false answered. False too once the
    // connection is closed. `completed` says whether a frame completed: the time allowed for a
    // partial frame runs from then.
    bool read(std::span<const std::uint8_t> bytes, const std::function<void(const RLYWireMessage&)>& handle,
              const std::function<void(const ErrorPtr&)>& fail, bool& completed);
    // Hands out what was read and waited, while reading is not paused; as read() answers.
    bool deliverReceived(const std::function<void(const RLYWireMessage&)>& handle, const std::function<void(const ErrorPtr&)>& fail);
    bool hasReceived() const { return !mReceived.empty() || mFramingError || mFraming.isWaitingForBudget(); }
    bool hasPartialFrame() const { return mFraming.hasPartialFrame(); }

    // Counts the frames read from now on against `budget` (the listener's, shared by its
    // connections). While a frame waits for room, what was read before it is still handed out but
    // nothing more is read; `wake` (any thread) asks the connection to go on reading.
    void setFrameBudget(std::shared_ptr<RLYFrameBudget> budget, std::function<void()> wake);
    // A frame waits for room in the budget: its time does not run meanwhile (it is not the peer's doing).
    bool isWaitingForBudget() const { return mFraming.isWaitingForBudget(); }

    // The owner's pause (any thread); the connection resumes reading when it lifts it.
    void setReadingPausedByOwner(bool paused);
    // Nothing more is to be read from the socket (the owner's pause, the peer's queue, the budget).
    bool isReadingPaused() const;
    // The peer closed its end between two frames: nothing more will be read. The connection
    // still delivers what waits and answers it.
    void setInputEnded() { mInputEnded = true; }
    bool isInputEnded() const { return mInputEnded; }

    // Ends the connection for `error`; with `tellPeer` (and `canTell`: the socket can still take
    // it), the server end queues why as its last word: an invalidate, with no error when there is
    // none, or a refusing handshake reply before the handshake is answered (only with an error).
    // With `flush`, what is queued goes first (Ending::tellPeer then says there is something to
    // flush).
    Ending close(const ErrorPtr& error, bool tellPeer, bool canTell, bool flush = false);

private:
    bool isOutgoingPastHalfLocked() const;
    bool isReadingPausedLocked() const;
    // Frames what waited for the budget once it let the frame in.
    void resumeAfterBudget();

    const RLYWireProtocol::Side mSide;
    const QueueLimits mLimits;
    const Errors mErrors;
    // The reading thread's only.
    RLYFraming mFraming;
    std::deque<RLYFraming::Frame> mReceived;  // framed, not yet handed out
    ErrorPtr mFramingError;                            // after what was received before it
    bool mInputEnded = false;

    mutable std::mutex mMutex;
    std::weak_ptr<RLYConnectionDelegate> mDelegate;
    std::shared_ptr<const RLYWireCoder> mCoder;
    RLYWireProtocol mProtocol;
    bool mResumed = false;
    bool mInvalidated = false;  // by this side: nothing more is delivered
    bool mClosed = false;       // nothing more is read or accepted for sending
    bool mCloseAfterFlush = false;
    bool mWriting = false;
    bool mWriteFailed = false;
    bool mPausedByOwner = false;
    bool mPausedForOutgoing = false;  // the queue went past half its limits while reading
    std::deque<std::vector<std::uint8_t>> mOutgoing;
    std::size_t mOutgoingBytes = 0;
};
