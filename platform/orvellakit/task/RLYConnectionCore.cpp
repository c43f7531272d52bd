/*
 * Carries messages between a connection's socket code and its owner without touching the socket
 * itself. Outgoing, send() encodes and queues a frame, and the socket code alternates nextWrite()
 * and didWrite() until the queue is empty; mWriting marks that such a loop is running. Incoming,
 * read() cuts bytes into frames, and deliverReceived() decodes them, checks them against the
 * protocol and hands them out until reading pauses. close() settles what may still go out.
 * Delegate, protocol, queue and state flags sit under mMutex; the framing state and mReceived are
 * used without it, on the reading thread.
 */
#include "platform/orvellakit/task/RLYConnectionCore.h"

#include <utility>

#include "platform/orvellakit/task/RLYWireError.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

RLYConnectionCore::RLYConnectionCore(RLYWireProtocol::Side side, QueueLimits limits, Errors errors)
    : mSide(side), mLimits(limits), mErrors(std::move(errors)), mCoder(std::make_shared<RLYWireCoder>()), mProtocol(side)
{
}

void RLYConnectionCore::setDelegate(std::weak_ptr<RLYConnectionDelegate> delegate)
{
    std::lock_guard lock(mMutex);
    mDelegate = std::move(delegate);
}

// Answers a strong reference and lets go of the lock, so the caller can run the delegate while it
// calls back into the core.
std::shared_ptr<RLYConnectionDelegate> RLYConnectionCore::delegateToTell() const
{
    std::lock_guard lock(mMutex);
    return mInvalidated ? nullptr : mDelegate.lock();
}

void RLYConnectionCore::setAllowedClasses(RLYWireCoder::ClassSet allowedClasses)
{
    auto coder = std::make_shared<const RLYWireCoder>(std::move(allowedClasses));
    std::lock_guard lock(mMutex);
    // Replaced whole, never changed in place: a delivery under way keeps decoding with the coder
    // it copied.
    mCoder = std::move(coder);
}

bool RLYConnectionCore::resume(std::string_view servedInterface)
{
    std::lock_guard lock(mMutex);
    if (mResumed || mClosed) return false;
    mResumed = true;
    if (isServerEnd()) mProtocol.setServedInterface(servedInterface);
    return true;
}

bool RLYConnectionCore::isResumed() const
{
    std::lock_guard lock(mMutex);
    return mResumed;
}

std::string RLYConnectionCore::interfaceName() const
{
    std::lock_guard lock(mMutex);
    return mProtocol.interfaceName();
}

void RLYConnectionCore::markInvalidated()
{
    std::lock_guard lock(mMutex);
    // mClosed stays as it is, so a later close() still counts as the first and reports
    // invalidatedHere.
    mInvalidated = true;
}

bool RLYConnectionCore::isInvalidated() const
{
    std::lock_guard lock(mMutex);
    return mInvalidated || mClosed;
}

bool RLYConnectionCore::isInvalidatedHere() const
{
    std::lock_guard lock(mMutex);
    return mInvalidated;
}

bool RLYConnectionCore::isClosed() const
{
    std::lock_guard lock(mMutex);
    return mClosed;
}

RLYConnectionCore::Queued RLYConnectionCore::send(const RLYWireMessage& message, bool canWrite, ErrorPtr* error)
{
    std::vector<std::uint8_t> frame;
    // Encoded before the lock is taken, so a large message does not hold up the other threads.
    if (!RLYFraming::appendFrame(message, frame, error)) return Queued::Refused;
    std::lock_guard lock(mMutex);
    if (mClosed || mInvalidated) {
        setError(error, mErrors.invalidated());
        return Queued::Refused;
    }
    if (mWriteFailed) {
        setError(error, mErrors.peerGone());
        return Queued::Refused;
    }
    // Checked and queued under one lock, so frames stand in the queue in the order the protocol
    // passed them.
    if (!mProtocol.checkOutgoing(message, error)) return Queued::Refused;
    // The frame being written still counts, as it leaves the queue only in didWrite(). With the
    // default limits the 1025th message overflows, while a frame that brings the total to exactly
    // 64 MiB still fits.
    if (mOutgoing.size() >= mLimits.maximumQueuedMessages || mOutgoingBytes + frame.size() > mLimits.maximumQueuedBytes) {
        // The peer is not reading what it is sent: it gets no more memory, and no goodbye either,
        // which it would not read.
        setError(error, RLYWireCoder::makeError(kRLYWireErrorPeerNotReading, "The peer does not read what it is sent; its queue is full"));
        return Queued::Overflowed;
    }
    mOutgoingBytes += frame.size();
    mOutgoing.push_back(std::move(frame));
    // A running loop will reach the new frame by itself; only the call that sets mWriting answers
    // StartWriting, so two loops never write at once.
    if (!canWrite || mWriting) return Queued::Queued;
    mWriting = true;
    return Queued::StartWriting;
}

bool RLYConnectionCore::startWritingIfQueued()
{
    std::lock_guard lock(mMutex);
    if (mWriting || mOutgoing.empty()) return false;
    mWriting = true;
    return true;
}

const std::vector<std::uint8_t>* RLYConnectionCore::nextWrite(bool& closeNow)
{
    std::lock_guard lock(mMutex);
    closeNow = false;
    if (mOutgoing.empty()) {
        // Cleared under the same lock that found the queue empty: a send() just after this sees no
        // writer and starts one, so no frame is left stranded.
        mWriting = false;
        closeNow = mCloseAfterFlush;
        return nullptr;
    }
    // Deque elements stay where they are while others are pushed behind them.
    return &mOutgoing.front();
}

// Call only once the frame from nextWrite() has been written whole; its pointer is dead
// afterwards.
bool RLYConnectionCore::didWrite()
{
    std::lock_guard lock(mMutex);
    mOutgoingBytes -= mOutgoing.front().size();
    mOutgoing.pop_front();
    if (!mPausedForOutgoing || isOutgoingPastHalfLocked()) return false;
    mPausedForOutgoing = false;
    // With the owner's pause still on, reading stays stopped until the owner lifts it.
    return !mPausedByOwner;
}

bool RLYConnectionCore::isOutgoingPastHalfLocked() const
{
    // Halves round down: of 1024 messages, 513 are past half and 512 are not; with a limit of 1, a
    // single queued frame already is.
    return mOutgoing.size() > mLimits.maximumQueuedMessages / 2 || mOutgoingBytes > mLimits.maximumQueuedBytes / 2;
}

bool RLYConnectionCore::isReadingPausedLocked() const
{
    return mPausedByOwner || mPausedForOutgoing;
}

void RLYConnectionCore::setReadingPausedByOwner(bool paused)
{
    std::lock_guard lock(mMutex);
    mPausedByOwner = paused;
}

bool RLYConnectionCore::isReadingPaused() const
{
    if (mFraming.isWaitingForBudget()) return true;
    std::lock_guard lock(mMutex);
    return isReadingPausedLocked();
}

void RLYConnectionCore::setFrameBudget(std::shared_ptr<RLYFrameBudget> budget, std::function<void()> wake)
{
    mFraming.setBudget(std::move(budget), std::move(wake));
}

void RLYConnectionCore::resumeAfterBudget()
{
    if (!mFraming.isWaitingForBudget() || mFramingError) return;
    std::vector<RLYFraming::Frame> frames;
    ErrorPtr framingError;
    const bool framed = mFraming.resumeAfterBudget(frames, &framingError);
    // Frames completed ahead of a framing error are kept, and deliverReceived() reports the error
    // only after them.
    for (auto& frame : frames) mReceived.push_back(std::move(frame));
    if (!framed) mFramingError = framingError;
}

bool RLYConnectionCore::didFailWrite()
{
    std::lock_guard lock(mMutex);
    mWriting = false;
    mWriteFailed = true;
    // Frees the frame nextWrite() pointed to, so the writer must be done with it. Later sends are
    // refused with peerGone.
    mOutgoing.clear();
    mOutgoingBytes = 0;
    return mCloseAfterFlush;
}

bool RLYConnectionCore::read(std::span<const std::uint8_t> bytes, const std::function<void(const RLYWireMessage&)>& handle,
                             const std::function<void(const ErrorPtr&)>& fail, bool& completed)
{
    std::vector<RLYFraming::Frame> frames;
    ErrorPtr framingError;
    // Bytes are framed even while delivery is paused; the frames then wait in mReceived.
    const bool framed = mFraming.append(bytes, frames, &framingError);
    completed = !frames.empty();
    for (auto& frame : frames) mReceived.push_back(std::move(frame));
    if (!framed) mFramingError = framingError;
    return deliverReceived(handle, fail);
}

bool RLYConnectionCore::deliverReceived(const std::function<void(const RLYWireMessage&)>& handle,
                                        const std::function<void(const ErrorPtr&)>& fail)
{
    resumeAfterBudget();
    std::shared_ptr<const RLYWireCoder> coder;
    {
        std::lock_guard lock(mMutex);
        // Copied so that decoding runs without the lock; classes set meanwhile apply from the next
        // call.
        coder = mCoder;
    }
    for (;;) {
        {
            std::lock_guard lock(mMutex);
            // Looked at again for each frame, since handling the last one may have closed or
            // paused the connection.
            if (mClosed) return false;
            // The queue is looked at here, after the last message's answers were queued.
            if (!mPausedForOutgoing && isOutgoingPastHalfLocked()) mPausedForOutgoing = true;
            if (isReadingPausedLocked()) return true;
        }
        if (mReceived.empty()) break;
        // Its part of the budget goes back once it is decoded and handed out.
        const RLYFraming::Frame frame = std::move(mReceived.front());
        // Taken out before it is handled, because a close() from within handle() clears mReceived.
        mReceived.pop_front();
        ErrorPtr error;
        std::optional<RLYWireMessage> message = RLYWireMessage::decode(frame.payload, *coder, &error);
        if (!message) {
            fail(error);
            return false;
        }
        RLYWireProtocol::Verdict verdict;
        {
            std::lock_guard lock(mMutex);
            if (mClosed) return false;
            verdict = mProtocol.checkIncoming(*message, &error);
        }
        if (verdict == RLYWireProtocol::Verdict::Fail) {
            fail(error);
            return false;
        }
        // Called with no lock held, so the owner can send() an answer from inside it. Any verdict
        // besides Fail and Deliver drops the message and goes on.
        if (verdict == RLYWireProtocol::Verdict::Deliver) handle(*message);
    }
    if (mFramingError) {
        // Reached only when mReceived has run empty; a pause returns earlier and leaves the error
        // for a later call. The exchange makes sure it is reported once.
        fail(std::exchange(mFramingError, nullptr));
        return false;
    }
    std::lock_guard lock(mMutex);
    return !mClosed;
}

RLYConnectionCore::Ending RLYConnectionCore::close(const ErrorPtr& error, bool tellPeer, bool canTell, bool flush)
{
    // Nothing more is handed out: what was read goes now, and with it its part of the budget.
    // (On the reading thread, or before anything was read.)
    mFraming.abandon();
    mReceived.clear();
    std::lock_guard lock(mMutex);
    Ending ending;
    // A repeated close gets an Ending with every flag false.
    if (mClosed) return ending;
    mClosed = true;
    ending.first = true;
    ending.invalidatedHere = mInvalidated;
    // mWriting counts even with an empty queue: the loop then has yet to call nextWrite(), which
    // will answer closeNow. With nothing to flush, the rules for a goodbye below apply.
    if (flush && canTell && !mWriteFailed && (mWriting || !mOutgoing.empty())) {
        mCloseAfterFlush = true;
        ending.tellPeer = true;
        // True only when no loop was running; mWriting is then already claimed for the caller, who
        // must start writing.
        ending.startWriting = !std::exchange(mWriting, true);
    }
    if (ending.tellPeer) return ending;
    if (!(tellPeer && isServerEnd() && canTell)) return ending;
    // A session ended without a reason is still over, and its client hears so (an invalidate with
    // no error), lest it take the close for an interruption and try to come back. Before the
    // handshake is answered only a refusal can be said, and a refusal needs its reason.
    const bool replied = mProtocol.isHandshakeReplied();
    if (!error && !replied) return ending;
    RLYWireMessage goodbye = replied ? RLYWireMessage::makeInvalidate(error) : RLYWireMessage::makeHandshakeReply(std::nullopt, {}, error);
    std::vector<std::uint8_t> frame;
    // A goodbye the protocol does not allow, or that does not encode, is left out, and tellPeer
    // stays false.
    if (!mProtocol.checkOutgoing(goodbye, nullptr) || !RLYFraming::appendFrame(goodbye, frame)) return ending;
    // The last word goes out even past the queue's limits; nothing follows it.
    mOutgoingBytes += frame.size();
    mOutgoing.push_back(std::move(frame));
    mCloseAfterFlush = true;
    ending.tellPeer = true;
    ending.startWriting = !std::exchange(mWriting, true);
    return ending;
}
