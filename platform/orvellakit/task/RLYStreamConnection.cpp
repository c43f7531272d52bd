#include "platform/orvellakit/task/RLYStreamConnection.h"

#include <poll.h>

#include <string>
#include <utility>

#include "platform/foundation/AsioSupport.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/orvellakit/task/RLYConnectionDelegate.h"
#include "platform/orvellakit/task/RLYWireError.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

namespace {

asio::io_context& loopContext()
{
    return RunLoop::main().ioContext();
}

}  // namespace

void RLYStreamConnection::invalidateTimer(std::shared_ptr<Timer>& timer)
{
    if (timer) timer->invalidate();
    timer.reset();
}

bool RLYStreamConnection::pollsPeerGone(int descriptor, bool inputEndCounts)
{
    pollfd status{descriptor, POLLRDHUP, 0};
    if (::poll(&status, 1, 0) < 0) return true;
    const short gone = static_cast<short>(POLLHUP | POLLERR | (inputEndCounts ? POLLRDHUP : 0));
    return (status.revents & gone) != 0;
}

RLYStreamConnection::RLYStreamConnection(RLYWireProtocol::Side side, RLYConnectionCore::QueueLimits limits,
                                         RLYConnectionCore::Errors errors, double partialFrameTimeout)
    : mCore(side, limits, std::move(errors)), mPartialFrameTimeout(partialFrameTimeout)
{
}

void RLYStreamConnection::setDelegate(std::weak_ptr<RLYConnectionDelegate> delegate)
{
    mCore.setDelegate(std::move(delegate));
}

void RLYStreamConnection::setAllowedClasses(RLYWireCoder::ClassSet allowedClasses)
{
    mCore.setAllowedClasses(std::move(allowedClasses));
}

bool RLYStreamConnection::isInvalidated() const
{
    return mCore.isInvalidated();
}

void RLYStreamConnection::setFrameBudget(std::shared_ptr<RLYFrameBudget> budget)
{
    // The budget wakes a connection from whichever thread gave room back.
    mCore.setFrameBudget(std::move(budget), [weak = weakAs<RLYStreamConnection>()] {
        asio::post(loopContext(), [weak] {
            if (auto self = weak.lock()) self->resumeReading();
        });
    });
}

// MARK: - Sending

bool RLYStreamConnection::send(const RLYWireMessage& message, ErrorPtr* error)
{
    ErrorPtr failure;
    switch (mCore.send(message, canWrite(), &failure)) {
    case RLYConnectionCore::Queued::Refused: setError(error, failure); return false;
    case RLYConnectionCore::Queued::Overflowed:
        setError(error, failure);
        asio::post(loopContext(), [self = sharedAs<RLYStreamConnection>(), failure] { self->close(failure, false); });
        return false;
    case RLYConnectionCore::Queued::Queued: return true;
    case RLYConnectionCore::Queued::StartWriting: break;
    }
    // The write is tried at once on the main thread, which runs the sockets.
    if (RunLoop::isMainThread())
        writeNext();
    else
        asio::post(loopContext(), [self = sharedAs<RLYStreamConnection>()] { self->writeNext(); });
    return true;
}

void RLYStreamConnection::writeNext()
{
    bool closeNow = false;
    const std::vector<std::uint8_t>* front = mCore.nextWrite(closeNow);
    if (closeNow) closeStream();
    if (!front) return;
    asyncWrite(*front, [self = sharedAs<RLYStreamConnection>()](const std::error_code& ec) {
        if (ec) {
            const bool closing = self->mCore.didFailWrite();
            if (ec == asio::error::operation_aborted) return;
            // What the peer sent before it went may still be unread (a refusal, why it ended the
            // session): reading ends the connection when it comes to the end of it.
            if (closing) self->closeStream();
            return;
        }
        if (self->mCore.didWrite()) self->resumeReading();
        self->writeNext();
    });
}

// MARK: - Reading

bool RLYStreamConnection::didRead(std::span<const std::uint8_t> bytes)
{
    bool completed = false;
    if (!mCore.read(
            bytes, [this](const RLYWireMessage& message) { handleMessage(message); }, [this](const ErrorPtr& error) { close(error, true); },
            completed))
        return false;
    armPartialFrameTimer(completed);
    return !parkIfPaused();
}

bool RLYStreamConnection::deliverWaiting()
{
    if (mCore.isClosed()) return false;
    // What was read before a pause goes first, as far as the pause allows.
    if (mCore.hasReceived()) {
        if (!mCore.deliverReceived([this](const RLYWireMessage& message) { handleMessage(message); },
                                   [this](const ErrorPtr& error) { close(error, true); }))
            return false;
        armPartialFrameTimer(false);
    }
    return !parkIfPaused();
}

bool RLYStreamConnection::parkIfPaused()
{
    if (!mCore.isReadingPaused()) return false;
    mReadParked = true;
    // One check at a time, kept across pauses: most pauses cost nothing more.
    if (!mParkedPeerCheckTimer) scheduleParkedPeerCheck();
    return true;
}

void RLYStreamConnection::scheduleParkedPeerCheck()
{
    mParkedPeerCheckTimer = RunLoop::main().scheduleTimer(mPartialFrameTimeout, [weak = weakAs<RLYStreamConnection>()](Timer&) {
        auto self = weak.lock();
        if (!self) return;
        self->mParkedPeerCheckTimer.reset();
        self->checkParkedPeer();
    });
}

void RLYStreamConnection::checkParkedPeer()
{
    // Resumed meanwhile: reading sees the end itself. The next pause checks again.
    if (!mReadParked || mCore.isClosed()) return;
    // A peer that hung up while nothing was read from it would otherwise keep its connection, and
    // what its owner runs for it, as long as the pause lasts: for ever, when what paused it never
    // ends.
    if (ErrorPtr gone = peerHangUpError()) {
        close(std::move(gone), false);
        return;
    }
    scheduleParkedPeerCheck();
}

void RLYStreamConnection::resumeReading()
{
    if (!std::exchange(mReadParked, false)) return;
    asio::post(loopContext(), [self = sharedAs<RLYStreamConnection>()] { self->readFromStream(); });
}

void RLYStreamConnection::setReadingPaused(bool paused)
{
    mCore.setReadingPausedByOwner(paused);
    if (paused) return;
    if (RunLoop::isMainThread())
        resumeReading();
    else
        asio::post(loopContext(), [self = sharedAs<RLYStreamConnection>()] { self->resumeReading(); });
}

void RLYStreamConnection::armPartialFrameTimer(bool restart)
{
    // A frame waiting for room in the budget waits for others, not for its peer: its time runs
    // from when it is let in.
    if (!mCore.hasPartialFrame() || mCore.isWaitingForBudget()) {
        invalidateTimer(mPartialFrameTimer);
        return;
    }
    // The time runs from the first byte of the frame that is incomplete, not from the last read.
    if (mPartialFrameTimer && !restart) return;
    invalidateTimer(mPartialFrameTimer);
    mPartialFrameTimer = RunLoop::main().scheduleTimer(mPartialFrameTimeout, [weak = weakAs<RLYStreamConnection>()](Timer&) {
        auto self = weak.lock();
        if (!self) return;
        self->mPartialFrameTimer.reset();
        self->close(RLYWireCoder::makeError(kRLYWireErrorPartialFrameTimeout,
                                            "A frame did not complete within " + std::to_string(self->mPartialFrameTimeout) + " seconds"),
                    true);
    });
}

// MARK: - Ending

void RLYStreamConnection::close(ErrorPtr error, bool tellPeer, bool flush)
{
    const RLYConnectionCore::Ending ending = mCore.close(error, tellPeer, canTellPeer(), flush);
    if (!ending.first) return;
    invalidateTimer(mPartialFrameTimer);
    connectionWillClose();
    if (ending.tellPeer) {
        // A peer that does not take the last word in time is cut off all the same.
        mFlushTimer = RunLoop::main().scheduleTimer(mPartialFrameTimeout, [weak = weakAs<RLYStreamConnection>()](Timer&) {
            if (auto self = weak.lock()) self->closeStream();
        });
        if (ending.startWriting) writeNext();
    } else {
        closeStream();
    }
    if (error && !ending.invalidatedHere) Log::general().info("%@: Connection ended: %{public}@", this, error->description());
    RunLoop::main().execute([self = sharedAs<RLYStreamConnection>(), error] {
        if (auto delegate = self->mCore.delegateToTell()) delegate->connectionDidClose(*self, error);
    });
}

void RLYStreamConnection::closeStream()
{
    invalidateTimer(mPartialFrameTimer);
    invalidateTimer(mFlushTimer);
    invalidateTimer(mParkedPeerCheckTimer);
    shutdownStream();
    streamDidClose();
}
