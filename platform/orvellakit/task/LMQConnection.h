#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/task/RLYStreamConnection.h"
#include "platform/orvellakit/task/RLYConnectionDelegate.h"
#include "platform/orvellakit/task/RLYEntitlementPolicy.h"
#include "platform/orvellakit/task/RLYFraming.h"
#include "platform/orvellakit/task/RLYWireCoder.h"
#include "platform/orvellakit/task/RLYWireProtocol.h"

class LMQExportedInterface;
class Timer;
struct RLYWireMessage;

// One connection of the local service, either end: accepted by an LMQListener (the server end,
// with the client's process, user, group and entitlements) or opened by a client with connect().
//
// Bytes move on the main thread, which runs the sockets (RunLoop::ioContext), in frames of the wire
// format; every message is checked against the order of the protocol as it is read, and what
// passes is handed to the delegate there and then. A connection reads nothing until it is resumed,
// so that its owner can be set first. Sending is safe from any thread: messages are queued, at
// most `Limits` of them, and written as the peer takes them; a peer that stops reading while the
// queue fills has its connection ended rather than the memory grow.
//
// Bad input (an oversized or empty frame, one that does not decode, an object of a class not
// allowed, a message out of order or of an unknown kind, a frame that stalls half-way, a handshake
// that does not come in time) ends only this connection; the server end first tells the client why, in a handshake reply or an
// invalidate message. On the server end, the interface asked for in the handshake must be the one
// it serves: the configuration interface when an exported interface is set, else the task interface.
class LMQConnection final : public RLYStreamConnection {
public:
    // Every time is on the main run loop's clock.
    // A configuration client with this many calls unanswered has nothing more read until one is.
    static constexpr std::size_t kMaximumRunningCalls = 256;

    struct Limits {
        // How long a frame may stay half-received: a peer that stops mid-frame holds nothing for
        // longer. Also how long the server end's last word may take to leave.
        double partialFrameTimeout = 10.0;
        // How long the server end waits for the client's handshake from the moment it accepted
        // the connection: an idle client holds nothing for longer.
        double handshakeTimeout = 10.0;
        std::size_t maximumQueuedMessages = 1024;
        std::size_t maximumQueuedBytes = 64 * 1024 * 1024;
    };

    // The client end: connects to the socket at `socketPath` (synchronously; a local socket answers
    // at once), decoding objects of `allowedClasses` only. Send the handshake, then resume.
    static std::shared_ptr<LMQConnection> connect(const std::filesystem::path& socketPath, RLYWireCoder::ClassSet allowedClasses,
                                                  const Limits& limits, ErrorPtr* error = nullptr);
    static std::shared_ptr<LMQConnection> connect(const std::filesystem::path& socketPath, RLYWireCoder::ClassSet allowedClasses,
                                                  ErrorPtr* error = nullptr);

    ~LMQConnection() override;

    std::string_view className() const override { return "LMQConnection"; }
    // "<LMQConnection: 0x… pid = …>"
    std::string description() const override;

    bool isServerEnd() const { return mSide == RLYWireProtocol::Side::Server; }
    // The client, as the socket said when it connected (the server end only; zero otherwise).
    pid_t processIdentifier() const { return mPeer.processIdentifier; }
    uid_t userIdentifier() const { return mPeer.userIdentifier; }
    gid_t groupIdentifier() const { return mPeer.groupIdentifier; }
    // What the entitlement policy grants the client for `name`; null when it grants nothing.
    // Entitlements are read as booleans: only the boolean true grants.
    Value valueForEntitlement(std::string_view name) const;

    // Makes the server end serve the configuration interface through `exported`, which it holds
    // until the connection ends. Its handshake is answered here. Set before resume().
    void setExportedInterface(std::shared_ptr<LMQExportedInterface> exported);
    // Starts reading. Later calls do nothing.
    void resume() override;

    // Ends the connection once what is queued has gone (within the flush time). The delegate is not told.
    void closeWhenFlushed() override;

    // Ends the connection: nothing more is read, sent or delivered. The delegate is not told.
    void invalidate() override;
    // The same, after telling the peer `error` (on the server end; a client end just closes). With
    // no error, a peer whose handshake was answered is still told that its session is over.
    void invalidateWithError(const ErrorPtr& error) override;

private:
    friend class LMQListener;
    struct Channel;

    LMQConnection(int descriptor, RLYWireProtocol::Side side, RLYEntitlementPolicy::Peer peer, Value::Dictionary entitlements,
                  Limits limits);
    // The server end of an accepted socket.
    static std::shared_ptr<LMQConnection> makeAccepted(int descriptor, RLYEntitlementPolicy::Peer peer,
                                                       Value::Dictionary entitlements, Limits limits);

    // Called once, on the main thread, when the socket closes (the listener counts its connections).
    void setCloseHandler(std::function<void()> handler) { mCloseHandler = std::move(handler); }
    void armHandshakeTimer();

    // The stream, as RLYStreamConnection asks; all on the main thread.
    void asyncWrite(const std::vector<std::uint8_t>& frame, WriteHandler handler) override;
    bool canTellPeer() const override;
    void shutdownStream() override;
    void readFromStream() override { readAvailable(); }
    // Only a peer that closed both ways: one that shut down only its writing side still reads.
    ErrorPtr peerHangUpError() const override;
    void handleMessage(const RLYWireMessage& message) override;
    void connectionWillClose() override;
    void streamDidClose() override;

    void readAvailable();
    // The client closed its end and everything it sent has been handed out.
    void inputDidEnd();
    // The peer closed its socket, not just its writing end.
    bool isPeerGone() const;
    void waitUntilReadable();
    void closeFlushing();
    // A configuration call was answered.
    void callDidEnd();

    void deliver(const RLYWireMessage& message);

    const RLYWireProtocol::Side mSide;
    const RLYEntitlementPolicy::Peer mPeer;
    const Value::Dictionary mEntitlements;
    const Limits mLimits;
    std::unique_ptr<Channel> mChannel;
    // Main thread only, like the socket.
    std::shared_ptr<Timer> mHandshakeTimer;
    std::function<void()> mCloseHandler;
    std::size_t mOpenCalls = 0;     // configuration calls not answered yet

    mutable std::mutex mMutex;
    std::shared_ptr<LMQExportedInterface> mExported;
};
