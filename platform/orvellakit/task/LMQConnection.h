#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/task/RLYConnection.h"
#include "platform/orvellakit/task/RLYConnectionCore.h"
#include "platform/orvellakit/task/RLYConnectionDelegate.h"
#include "platform/orvellakit/task/RLYEntitlementPolicy.h"
#include "platform/orvellakit/task/RLYFraming.h"
#include "platform/orvellakit/task/RLYWireCoder.h"
#include "platform/orvellakit/task/RLYWireProtocol.h"

class LMQExportedInterface;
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
// allowed, a message out of order or of an unknown kind, a frame that stalls half-way) ends only
// this connection; the server end first tells the client why, in a handshake reply or an
// invalidate message. On the server end, the interface asked for in the handshake must be the one
// it serves: the configuration interface when an exported interface is set, else the task interface.
class LMQConnection final : public RLYConnection {
public:
    struct Limits {
        // How long a frame may stay half-received, in steady (real) time: a peer that stops
        // mid-frame holds nothing for longer.
        double partialFrameTimeout = 10.0;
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

    // Held weakly. Set before resume().
    void setDelegate(std::weak_ptr<RLYConnectionDelegate> delegate) override;
    // The classes whose objects this end decodes (errors always). Set before resume().
    void setAllowedClasses(RLYWireCoder::ClassSet allowedClasses) override;
    // Makes the server end serve the configuration interface through `exported`, which it holds
    // until the connection ends. Its handshake is answered here. Set before resume().
    void setExportedInterface(std::shared_ptr<LMQExportedInterface> exported);
    // Starts reading. Later calls do nothing.
    void resume() override;

    // Queues `message`. False, with why, when it does not encode, the protocol does not allow this
    // end to send it now, the connection is over, or the queue is full (which ends the connection).
    bool send(const RLYWireMessage& message, ErrorPtr* error) override;
    using RLYConnection::send;

    // Ends the connection: nothing more is read, sent or delivered. The delegate is not told.
    void invalidate() override;
    // The same, after telling the peer `error` (on the server end; a client end just closes).
    void invalidateWithError(const ErrorPtr& error) override;
    bool isInvalidated() const override;

private:
    friend class LMQListener;
    struct Channel;

    LMQConnection(int descriptor, RLYWireProtocol::Side side, RLYEntitlementPolicy::Peer peer, Value::Dictionary entitlements,
                  Limits limits);
    // The server end of an accepted socket.
    static std::shared_ptr<LMQConnection> makeAccepted(int descriptor, RLYEntitlementPolicy::Peer peer,
                                                       Value::Dictionary entitlements, Limits limits);

    // All on the main thread.
    void readAvailable();
    void waitUntilReadable();
    void handle(const RLYWireMessage& message);
    void armPartialFrameTimer(bool restart);
    void writeNext();
    // Ends the connection for `error`; `tellPeer` sends it first, on the server end.
    void close(ErrorPtr error, bool tellPeer);
    void closeSocket();

    void deliver(const RLYWireMessage& message);

    const RLYWireProtocol::Side mSide;
    const RLYEntitlementPolicy::Peer mPeer;
    const Value::Dictionary mEntitlements;
    const Limits mLimits;
    std::unique_ptr<Channel> mChannel;
    RLYConnectionCore mCore;

    mutable std::mutex mMutex;
    std::shared_ptr<LMQExportedInterface> mExported;
};
