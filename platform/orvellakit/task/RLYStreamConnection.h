#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/orvellakit/task/RLYConnection.h"
#include "platform/orvellakit/task/RLYConnectionCore.h"
#include "platform/orvellakit/task/RLYFrameBudget.h"

class Timer;
struct RLYWireMessage;

// What a connection does alike whatever stream carries its bytes (a local socket, TLS over TCP),
// around the core it keeps: the frames read from the stream and handed out while reading is not
// paused, the reading parked while it is (and the stream looked at for its peer's hang-up) and
// taken up again, the time a frame may take, the frames written one after the other, and the
// ending (the last word flushed within its time, the delegate told once). A subclass owns the stream: it reads from it and hands what it read to
// didRead(), and writes, closes and reports on it as asked.
//
// Everything but sending and pausing runs on the main thread, which runs the sockets.
class RLYStreamConnection : public RLYConnection {
public:
    void setDelegate(std::weak_ptr<RLYConnectionDelegate> delegate) override;
    void setAllowedClasses(RLYWireCoder::ClassSet allowedClasses) override;
    bool send(const RLYWireMessage& message, ErrorPtr* error) override;
    using RLYConnection::send;
    void setReadingPaused(bool paused) override;
    bool isInvalidated() const override;

    // Counts the frames this end reads against `budget`, shared with other connections (a
    // listener's). Set before resume().
    void setFrameBudget(std::shared_ptr<RLYFrameBudget> budget);

protected:
    RLYStreamConnection(RLYWireProtocol::Side side, RLYConnectionCore::QueueLimits limits, RLYConnectionCore::Errors errors,
                        double partialFrameTimeout);

    // The stream, for the subclass to provide.
    using WriteHandler = std::function<void(const std::error_code& ec)>;
    virtual void asyncWrite(const std::vector<std::uint8_t>& frame, WriteHandler handler) = 0;
    // Frames may still be written (the last word can reach the peer).
    virtual bool canTellPeer() const = 0;
    virtual void shutdownStream() = 0;
    // Goes on reading from the stream after a pause; what waited has been handed out.
    virtual void readFromStream() = 0;
    // A message the order of the protocol let through.
    virtual void handleMessage(const RLYWireMessage& message) = 0;
    // Frames may be written now (a TLS connection waits for its handshake).
    virtual bool canWrite() const { return true; }
    // Called once, as the connection ends, before the delegate is told (on the main thread).
    virtual void connectionWillClose() {}
    // Called each time the stream has been shut down.
    virtual void streamDidClose() {}
    // While reading is parked: the error to end the connection with when its peer has gone (as
    // the stream says now, without reading it); nullptr while it is there.
    virtual ErrorPtr peerHangUpError() const = 0;

    // Frames `bytes` just read from the stream and hands out what the pause allows; false when
    // reading is to stop: the connection closed, or reading paused (then it is parked, and taken
    // up again through readFromStream() when the pause lifts).
    bool didRead(std::span<const std::uint8_t> bytes);
    // Hands out what waited before going on with the stream; as didRead() answers.
    bool deliverWaiting();
    // Ends the connection for `error`; `tellPeer` sends it first, on the server end; `flush`
    // sends what is queued first.
    void close(ErrorPtr error, bool tellPeer, bool flush = false);
    // Closes the stream at once.
    void closeStream();
    void writeNext();
    static void invalidateTimer(std::shared_ptr<Timer>& timer);
    // Whether the socket `descriptor` polls as its peer gone: hung up or failed, or, with
    // `inputEndCounts`, also only done sending. A socket that cannot be polled counts as gone.
    static bool pollsPeerGone(int descriptor, bool inputEndCounts);
    // Something the peer sent is still to be handed out: framed and waiting, or a frame begun.
    bool hasUnreadInput() const { return mCore.hasReceived() || mCore.hasPartialFrame(); }

    RLYConnectionCore mCore;

private:
    void armPartialFrameTimer(bool restart);
    void resumeReading();
    bool parkIfPaused();
    // A parked stream is looked at for its peer hanging up, which reading it would have seen,
    // once per partial-frame time while it stays parked.
    void scheduleParkedPeerCheck();
    void checkParkedPeer();

    const double mPartialFrameTimeout;
    // Main thread only, like the stream.
    std::shared_ptr<Timer> mPartialFrameTimer;
    std::shared_ptr<Timer> mFlushTimer;
    std::shared_ptr<Timer> mParkedPeerCheckTimer;
    bool mReadParked = false;  // reading stopped for a pause
};
