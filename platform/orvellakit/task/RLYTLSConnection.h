#pragma once

#include <openssl/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/orvellakit/task/RLYStreamConnection.h"
#include "platform/orvellakit/task/RLYConnectionDelegate.h"
#include "platform/orvellakit/task/RLYFraming.h"
#include "platform/orvellakit/task/RLYWireCoder.h"
#include "platform/orvellakit/task/RLYWireProtocol.h"

class Certificate;
class Identity;
class Timer;

// Failures of a network connection itself: it could not be made, it was refused during the TLS
// handshake, or it closed or failed afterwards.
inline constexpr std::string_view kRLYNetworkErrorDomain = "RLYNetworkErrorDomain";

enum RLYNetworkErrorCode : std::int64_t {
    kRLYNetworkErrorConnectionClosed = 1,   // the peer closed the connection
    kRLYNetworkErrorConnectionFailed = 2,   // reading or writing failed (reset, broken pipe, a TLS alert)
    kRLYNetworkErrorCannotConnect = 3,      // nothing answers at the address, or the address is not one
    kRLYNetworkErrorHandshakeFailed = 4,    // the TLS handshake failed: a certificate that is not trusted, or none
    kRLYNetworkErrorHandshakeTimedOut = 5,  // the connection and its handshake did not complete in time
    kRLYNetworkErrorInvalidated = 6,        // the connection was invalidated
    kRLYNetworkErrorNoIdentity = 7,         // there is no identity to present
};

// One task-layer connection over TCP with TLS 1.3 and mutual authentication, either end of the TLS
// handshake and either end of the task protocol: a student dials the teacher (the TLS client)
// but serves the teacher's requests (the task server end).
//
// Each end presents its identity and takes only a peer certificate that chains to one of its
// anchors (an anchor may be the peer's own certificate), valid now on the process's clock; a peer
// without a certificate, or with one that does not chain, is refused during the handshake, before
// any frame is read. An end made without anchors takes any certificate the peer proves it holds
// the key of, and names it (peerCertificate) for the owner to check: invitation sessions learn
// their anchors only from the invitation.
//
// Everything runs on the main thread, which runs the sockets (RunLoop::ioContext). The connection
// and its handshake must complete within `handshakeTimeout`, a frame within `partialFrameTimeout`,
// both on the main run loop's clock. Past that, and otherwise, the limits are those of the local
// service's connections: frames of at most 16 MiB, messages queued for a peer bounded in number
// and bytes (a peer that does not read has its connection ended), bad input ends only this
// connection after telling the peer why (on the task server end). Sending is safe from any thread.
class RLYTLSConnection final : public RLYStreamConnection {
public:
    struct Limits {
        double handshakeTimeout = 10.0;
        double partialFrameTimeout = 10.0;
        std::size_t maximumQueuedMessages = 1024;
        std::size_t maximumQueuedBytes = 64 * 1024 * 1024;
    };
    struct Credentials {
        std::shared_ptr<const Identity> identity;
        // Empty: any peer certificate is taken, and only named.
        std::vector<std::shared_ptr<const Certificate>> anchors;
    };
    // On the main thread, once: nullptr when the connection is up and both ends are authenticated,
    // else why not (the connection is over by then, and its delegate is never told).
    using Completion = std::function<void(const ErrorPtr& error)>;

    // Dials `address` (dotted IPv4) at `port` and runs the client end of the TLS handshake.
    static std::shared_ptr<RLYTLSConnection> connect(const std::string& address, std::uint16_t port, Credentials credentials,
                                                     RLYWireProtocol::Side side, const Limits& limits, Completion completion);
    // Runs the server end of the TLS handshake on a connected TCP socket, which it takes.
    static std::shared_ptr<RLYTLSConnection> accept(int descriptor, Credentials credentials, RLYWireProtocol::Side side,
                                                    const Limits& limits, Completion completion);

    ~RLYTLSConnection() override;

    // Sets up `context` as both ends of this transport do: TLS 1.3 only, presenting the identity,
    // taking only a peer certificate that chains to an anchor (any certificate without anchors),
    // no session resumption. Also for other TLS servers that must admit the same peers. nullptr,
    // or why the identity or the anchors cannot be used.
    static ErrorPtr configureContext(SSL_CTX* context, const Credentials& credentials, bool server);

    std::string_view className() const override { return "RLYTLSConnection"; }
    // "<RLYTLSConnection: 0x… a.b.c.d:port>"
    std::string description() const override;

    // The peer's address in dotted form, and its port.
    const std::string& peerAddress() const { return mPeerAddress; }
    // This end's address in dotted form, where the peer reaches this device; empty once closed.
    std::string localAddress() const;
    std::uint16_t peerPort() const { return mPeerPort; }
    // The certificate the peer presented; nullptr until the handshake completed.
    const std::shared_ptr<const Certificate>& peerCertificate() const { return mPeerCertificate; }
    bool isEstablished() const { return mEstablished; }

    // Starts reading once the handshake completed. Later calls do nothing.
    void resume() override;
    void closeWhenFlushed() override;
    void invalidate() override;
    void invalidateWithError(const ErrorPtr& error) override;

private:
    struct Channel;

    RLYTLSConnection(RLYWireProtocol::Side side, const Limits& limits, Completion completion);
    // Sets up TLS for `server` (the TLS server end) with the credentials; false, with why, when it cannot.
    bool prepare(const Credentials& credentials, bool server, ErrorPtr* error);
    void armHandshakeTimer();
    void startHandshake(bool server);
    void handshakeDidEnd(const ErrorPtr& error);

    // The stream, as RLYStreamConnection asks; all on the main thread.
    void asyncWrite(const std::vector<std::uint8_t>& frame, WriteHandler handler) override;
    bool canTellPeer() const override { return mEstablished; }
    bool canWrite() const override { return mEstablished; }
    void shutdownStream() override;
    // Hands out what waited, then reads on, unless paused again.
    void readFromStream() override;
    // Over TCP a peer that is gone cannot be told from one that only stopped sending: either is.
    ErrorPtr peerHangUpError() const override;
    void handleMessage(const RLYWireMessage& message) override;
    void connectionWillClose() override;

    void readNext();

    const RLYWireProtocol::Side mSide;
    const Limits mLimits;
    std::unique_ptr<Channel> mChannel;
    Completion mCompletion;
    std::string mPeerAddress;
    std::uint16_t mPeerPort = 0;
    std::shared_ptr<const Certificate> mPeerCertificate;
    bool mReading = false;
    std::shared_ptr<Timer> mHandshakeTimer;

    // Set on the main thread once the handshake is done; read by senders on any thread.
    std::atomic<bool> mEstablished{false};
};
