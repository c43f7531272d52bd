/*
 * Carries framed task messages over TCP and TLS, with asio handlers running on the main run loop.
 * connect() and accept() each make a Channel, start the handshake timer, set up the context and
 * then the handshake; failure, timeout and success all meet in handshakeDidEnd(), which takes the
 * completion so that one outcome counts. Success starts the frames queued so far, and reading
 * begins once resume() has been called too, with mReading keeping the read loop single. Ending
 * marks the core at once and closes the stream on a later turn of the main thread.
 */
#include "platform/orvellakit/task/RLYTLSConnection.h"

#include <openssl/ssl.h>
#include <unistd.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "platform/foundation/AsioSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/orvellakit/task/RLYWireError.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "platform/services/Certificate.h"
#include "platform/services/Identity.h"

#include <asio/ssl.hpp>

namespace {

ErrorPtr networkError(std::int64_t code, std::string description)
{
    return Error::make(std::string(kRLYNetworkErrorDomain), code, {{std::string(kErrorLocalizedDescriptionKey), Value(std::move(description))}});
}

asio::io_context& loopContext()
{
    return RunLoop::main().ioContext();
}

// One TLS record's worth: what a read can hand over at once.
constexpr std::size_t kReadBufferSize = 16 * 1024;

// An end without anchors takes whatever certificate the peer proves it holds the key of.
int acceptAnyCertificate(int, X509_STORE_CTX*)
{
    // OpenSSL asks this during its chain check, and 1 means go on, so an unknown issuer or an
    // expired certificate does not end the handshake.
    return 1;
}

}  // namespace

// The TLS state is made from the context when the stream is, so the context is set up first
// (prepare()) and the stream made after it, around the socket.
struct RLYTLSConnection::Channel {
    Channel(asio::io_context& io, bool server)
        : context(server ? asio::ssl::context::tls_server : asio::ssl::context::tls_client), socket(io)
    {
    }
    // The first call moves the socket into the stream, so it must come after the context is
    // configured and the socket connected. After it, `socket` is moved from and only lowestLayer()
    // reaches the real one.
    asio::ssl::stream<asio::ip::tcp::socket>& tls()
    {
        if (!stream) stream.emplace(std::move(socket), context);
        return *stream;
    }
    asio::ip::tcp::socket& lowestLayer() { return stream ? stream->next_layer() : socket; }

    asio::ssl::context context;
    asio::ip::tcp::socket socket;
    std::optional<asio::ssl::stream<asio::ip::tcp::socket>> stream;
    // One buffer is enough, since the read handler asks for more only after didRead() has gone
    // through the bytes.
    std::array<std::uint8_t, kReadBufferSize> buffer{};
};

RLYTLSConnection::RLYTLSConnection(RLYWireProtocol::Side side, const Limits& limits, Completion completion)
    : RLYStreamConnection(side, {limits.maximumQueuedMessages, limits.maximumQueuedBytes},
                          {[] { return networkError(kRLYNetworkErrorInvalidated, "The connection is invalidated"); },
                           [] { return networkError(kRLYNetworkErrorConnectionFailed, "The peer no longer takes what it is sent"); }},
                          limits.partialFrameTimeout),
      mSide(side), mLimits(limits), mCompletion(std::move(completion))
{
}

// Defined here because unique_ptr needs the complete Channel to delete it, and the header only
// declares it.
RLYTLSConnection::~RLYTLSConnection() = default;

std::shared_ptr<RLYTLSConnection> RLYTLSConnection::connect(const std::string& address, std::uint16_t port, Credentials credentials,
                                                            RLYWireProtocol::Side side, const Limits& limits, Completion completion)
{
    std::shared_ptr<RLYTLSConnection> connection(new RLYTLSConnection(side, limits, std::move(completion)));
    connection->mChannel = std::make_unique<Channel>(loopContext(), false);
    connection->mPeerAddress = address;
    connection->mPeerPort = port;
    // Armed before anything can fail or wait, so one time limit covers both the TCP connect and
    // the handshake. It takes a weak reference, which exists only once a shared_ptr owns the
    // connection, hence not in the constructor.
    connection->armHandshakeTimer();
    ErrorPtr error;
    asio::error_code ec;
    const asio::ip::address_v4 ip = asio::ip::make_address_v4(address, ec);
    // Only dotted IPv4 parses, so a host name sets `ec`. Port 0 and the unspecified, multicast and
    // broadcast addresses do parse, but name no single peer to dial.
    if (ec || port == 0 || ip.is_unspecified() || ip.is_multicast() || ip == asio::ip::address_v4::broadcast()) {
        error = networkError(kRLYNetworkErrorCannotConnect, "Not an address to connect to: " + address + ":" + std::to_string(port));
    } else if (!connection->prepare(credentials, false, &error)) {
        // error says why
    }
    if (error) {
        // Posted, so the completion never runs inside connect(): the caller holds the returned
        // connection before it hears of the failure.
        asio::post(loopContext(), [connection, error] { connection->handshakeDidEnd(error); });
        return connection;
    }
    connection->mChannel->lowestLayer().async_connect(
        asio::ip::tcp::endpoint(ip, port), [connection](const asio::error_code& ec) {
            // An abort comes from closing the socket, and whoever closed it has already settled
            // the outcome. Reporting it here would add a second, misleading error.
            if (ec == asio::error::operation_aborted) return;
            if (ec) {
                connection->handshakeDidEnd(networkError(kRLYNetworkErrorCannotConnect, "Cannot connect to " + connection->mPeerAddress +
                                                                                               ":" + std::to_string(connection->mPeerPort) +
                                                                                               ": " + ec.message()));
                return;
            }
            connection->startHandshake(false);
        });
    return connection;
}

std::shared_ptr<RLYTLSConnection> RLYTLSConnection::accept(int descriptor, Credentials credentials, RLYWireProtocol::Side side,
                                                           const Limits& limits, Completion completion)
{
    std::shared_ptr<RLYTLSConnection> connection(new RLYTLSConnection(side, limits, std::move(completion)));
    connection->mChannel = std::make_unique<Channel>(loopContext(), true);
    connection->armHandshakeTimer();
    ErrorPtr error;
    asio::error_code ec;
    // On success the socket owns the descriptor and closes it; on failure it does not, so the
    // branch below has to close it.
    connection->mChannel->lowestLayer().assign(asio::ip::tcp::v4(), descriptor, ec);
    if (ec) {
        ::close(descriptor);
        error = networkError(kRLYNetworkErrorConnectionFailed, "Cannot take the socket: " + ec.message());
    } else {
        // A peer that has already gone may have no remote endpoint. The address then stays empty
        // and the port 0, and the handshake is still tried and reports the outcome.
        const auto remote = connection->mChannel->lowestLayer().remote_endpoint(ec);
        if (!ec) {
            connection->mPeerAddress = remote.address().to_string();
            connection->mPeerPort = remote.port();
        }
        connection->prepare(credentials, true, &error);
    }
    if (error) {
        asio::post(loopContext(), [connection, error] { connection->handshakeDidEnd(error); });
        return connection;
    }
    connection->startHandshake(true);
    return connection;
}

// Needs mChannel, and must run before the first tls() call, because the TLS state copies the
// certificate and the verification settings when it is made.
bool RLYTLSConnection::prepare(const Credentials& credentials, bool server, ErrorPtr* error)
{
    ErrorPtr why = configureContext(mChannel->context.native_handle(), credentials, server);
    if (why) setError(error, std::move(why));
    return !why;
}

ErrorPtr RLYTLSConnection::configureContext(SSL_CTX* context, const Credentials& credentials, bool server)
{
    if (!credentials.identity) return networkError(kRLYNetworkErrorNoIdentity, "There is no identity to present");
    // A stored identity is decoded here, at its first handshake; one that does not decode is
    // no identity to present.
    if (!credentials.identity->certificate() || !credentials.identity->privateKey())
        return networkError(kRLYNetworkErrorNoIdentity, "The identity to present cannot be decoded");
    X509_STORE* store = X509_STORE_new();
    // The chain of && stops at the first step that fails. Equal minimum and maximum versions leave
    // TLS 1.3 as the one choice, and the last step refuses a private key that does not belong to
    // the certificate.
    bool ready = store && SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) == 1 &&
                 SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) == 1 &&
                 SSL_CTX_use_certificate(context, credentials.identity->certificate()->x509()) == 1 &&
                 SSL_CTX_use_PrivateKey(context, credentials.identity->privateKey()) == 1 && SSL_CTX_check_private_key(context) == 1;
    // A null anchor is skipped, but the list still counts as not empty further down. A list of
    // nulls alone therefore trusts no peer, rather than taking any certificate.
    for (const auto& anchor : credentials.anchors)
        if (ready && anchor) ready = X509_STORE_add_cert(store, anchor->x509()) == 1;
    // The context has not taken the store yet, so it is freed here. Once SSL_CTX_set_cert_store()
    // has run, freeing it would be a double free.
    if (!ready) {
        if (store) X509_STORE_free(store);
        return networkError(kRLYNetworkErrorHandshakeFailed, "The identity or the anchors cannot be used for TLS");
    }
    // The store is the context's from here on. An anchor ends a chain even when it is not
    // self-signed, and validity is judged at the process's "now".
    SSL_CTX_set_cert_store(context, store);
    X509_VERIFY_PARAM* parameters = SSL_CTX_get0_param(context);
    X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_PARTIAL_CHAIN);
    // wallNow() counts from the reference date, so adding that date's Unix time gives Unix
    // seconds. floor() rounds down on both sides of zero, where the cast alone would turn -0.5
    // into 0 instead of -1. Each connection sets up its own context, so the moment fixed here is
    // that of its own handshake.
    X509_VERIFY_PARAM_set_time(parameters, static_cast<time_t>(std::floor(Clock::current().wallNow() + Value::kReferenceDateUnixTime)));
    // The second flag matters on the server end: without it a client that sends no certificate
    // would get through. A null callback leaves OpenSSL's own verdict on the chain standing.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       credentials.anchors.empty() ? acceptAnyCertificate : nullptr);
    // Sessions are not resumed: every connection authenticates both ends afresh.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    // A TLS 1.3 server sends tickets after the handshake even with the session cache off, so they
    // are turned off separately.
    if (server) SSL_CTX_set_num_tickets(context, 0);
    return nullptr;
}

std::string RLYTLSConnection::localAddress() const
{
    if (!mChannel) return {};
    asio::error_code ec;
    const auto local = mChannel->lowestLayer().local_endpoint(ec);
    return ec ? std::string() : local.address().to_string();
}

// The weak reference keeps a pending timer from holding the connection alive. When the timer wins,
// handshakeDidEnd() closes the stream, and the connect or handshake still under way comes back as
// aborted and is ignored.
void RLYTLSConnection::armHandshakeTimer()
{
    mHandshakeTimer = RunLoop::main().scheduleTimer(mLimits.handshakeTimeout, [weak = weakAs<RLYTLSConnection>()](Timer&) {
        if (auto self = weak.lock())
            self->handshakeDidEnd(networkError(kRLYNetworkErrorHandshakeTimedOut, "The connection and its TLS handshake did not complete within " +
                                                                                      std::to_string(self->mLimits.handshakeTimeout) + " seconds"));
    });
}

void RLYTLSConnection::startHandshake(bool server)
{
    // On both ends this is the first use of tls(), which wraps the connected socket. The handler's
    // strong reference keeps the channel alive while OpenSSL works on it.
    mChannel->tls().async_handshake(server ? asio::ssl::stream_base::server : asio::ssl::stream_base::client,
                                     [self = sharedAs<RLYTLSConnection>()](const asio::error_code& ec) {
                                         if (ec == asio::error::operation_aborted) return;
                                         if (ec) {
                                             self->handshakeDidEnd(networkError(kRLYNetworkErrorHandshakeFailed,
                                                                                "The TLS handshake failed: " + ec.message()));
                                             return;
                                         }
                                         self->handshakeDidEnd(nullptr);
                                     });
}

void RLYTLSConnection::handshakeDidEnd(const ErrorPtr& error)
{
    // The completion doubles as the mark of a handshake still pending. Taking it first makes a
    // late timer or handler return at once, and so does one that comes after invalidate() has
    // cleared it.
    Completion completion = std::exchange(mCompletion, nullptr);
    if (!completion) return;
    invalidateTimer(mHandshakeTimer);
    if (!error) {
        // get1 hands over a reference of our own, which X509_free() gives back. With `der` null,
        // i2d_X509() allocates the output, hence OPENSSL_free(). If encoding or decoding fails,
        // mPeerCertificate stays null and the handshake counts as failed below.
        if (X509* peer = SSL_get1_peer_certificate(mChannel->tls().native_handle())) {
            unsigned char* der = nullptr;
            const int length = i2d_X509(peer, &der);
            if (length > 0) mPeerCertificate = Certificate::fromDER(std::span<const std::uint8_t>(der, static_cast<std::size_t>(length)), nullptr);
            OPENSSL_free(der);
            X509_free(peer);
        }
    }
    ErrorPtr failure = error;
    if (!failure && !mPeerCertificate) failure = networkError(kRLYNetworkErrorHandshakeFailed, "The peer presented no certificate");
    // The owner has given the connection up, so the completion is dropped uncalled; the turn
    // posted by the invalidation closes the stream.
    if (mCore.isInvalidatedHere()) return;
    if (failure) {
        // The core and the stream are closed before the completion runs, so the owner finds the
        // connection already over.
        mCore.close(nullptr, false, false);
        closeStream();
        completion(failure);
        return;
    }
    // Set before writing starts, because canWrite() answers from it, and after mPeerCertificate is
    // filled in.
    mEstablished = true;
    // What was sent before the handshake was done goes now.
    if (mCore.startWritingIfQueued()) writeNext();
    // The owner may resume or invalidate the connection in here, so the state is tested only
    // afterwards. If it resumes, the line below starts reading and sets mReading, and the turn
    // posted by resume() then finds it true and starts no second loop.
    completion(nullptr);
    if (mCore.isResumed() && !mCore.isClosed() && !std::exchange(mReading, true)) readNext();
}

std::string RLYTLSConnection::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + std::string(className()) + ": " + address + " " + mPeerAddress + ":" + std::to_string(mPeerPort) + ">";
}

void RLYTLSConnection::resume()
{
    if (!mCore.resume(RLYWireMessage::kTaskInterface)) return;
    // On a later turn: the owner finishes what it is doing before the first message reaches it.
    asio::post(loopContext(), [self = sharedAs<RLYTLSConnection>()] {
        // mEstablished is tested first so that mReading stays false while the handshake runs.
        // Setting it early would keep handshakeDidEnd() from starting the read.
        if (self->mEstablished && !std::exchange(self->mReading, true)) self->readNext();
    });
}

void RLYTLSConnection::invalidate()
{
    // Marked on the caller's turn, so the connection counts as invalidated at once; mCompletion
    // and the stream belong to the main thread and wait for the posted turn.
    mCore.markInvalidated();
    asio::post(loopContext(), [self = sharedAs<RLYTLSConnection>()] {
        self->mCompletion = nullptr;
        self->close(nullptr, false);
    });
}

void RLYTLSConnection::invalidateWithError(const ErrorPtr& error)
{
    mCore.markInvalidated();
    asio::post(loopContext(), [self = sharedAs<RLYTLSConnection>(), error] {
        // Cleared before closing, so a handshake still under way ends without a report. The error
        // reaches the peer only if the handshake is done, as canTellPeer() answers.
        self->mCompletion = nullptr;
        self->close(error, true);
    });
}

// MARK: - The stream

void RLYTLSConnection::asyncWrite(const std::vector<std::uint8_t>& frame, WriteHandler handler)
{
    // asio does not copy the frame, so it must stay alive and unchanged until the handler runs.
    // The handler is called once, after the whole frame or an error, and writes must not overlap
    // on one TLS stream.
    asio::async_write(mChannel->tls(), asio::buffer(frame),
                      [handler = std::move(handler)](const asio::error_code& ec, std::size_t) { handler(ec); });
}

void RLYTLSConnection::shutdownStream()
{
    asio::error_code ignored;
    auto& socket = mChannel->lowestLayer();
    // Testing is_open() lets this be called again without effect. Closing aborts the pending
    // operations. No TLS close notice is sent, so a peer of this class sees a truncated stream,
    // which readNext() treats like an end of file.
    if (socket.is_open()) {
        socket.shutdown(asio::socket_base::shutdown_both, ignored);
        socket.close(ignored);
    }
}

// MARK: - Reading

void RLYTLSConnection::readNext()
{
    if (mCore.isClosed()) return;
    mChannel->tls().async_read_some(asio::buffer(mChannel->buffer),
                                     [self = sharedAs<RLYTLSConnection>()](const asio::error_code& ec, std::size_t count) {
                                         if (ec == asio::error::operation_aborted) return;
                                         if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
                                             // Only a close between two frames is orderly. Over TCP a peer
                                             // that is gone cannot be told from one that only stopped
                                             // sending, so either is a close: its session waits for it.
                                             const bool midFrame = self->mCore.hasPartialFrame();
                                             // If 10 bytes of a 50-byte frame have arrived when
                                             // the stream ends, the result is ConnectionFailed;
                                             // after the frame's last byte it is ConnectionClosed.
                                             self->close(midFrame ? networkError(kRLYNetworkErrorConnectionFailed,
                                                                                 "The peer closed the connection in the middle of a frame")
                                                                  : networkError(kRLYNetworkErrorConnectionClosed, "The peer closed the connection"),
                                                         false);
                                             return;
                                         }
                                         if (ec) {
                                             self->close(networkError(kRLYNetworkErrorConnectionFailed, "Reading failed: " + ec.message()), false);
                                             return;
                                         }
                                         if (self->didRead(std::span<const std::uint8_t>(self->mChannel->buffer.data(), count)))
                                             self->readNext();
                                     });
}

void RLYTLSConnection::readFromStream()
{
    if (deliverWaiting()) readNext();
}

ErrorPtr RLYTLSConnection::peerHangUpError() const
{
    if (!pollsPeerGone(mChannel->lowestLayer().native_handle(), true)) return nullptr;
    // Stricter than the read handler: even a whole frame still waiting for the pause to lift makes
    // this a failure, since it would be lost.
    if (hasUnreadInput()) return networkError(kRLYNetworkErrorConnectionFailed, "The peer closed the connection before what it sent was read");
    return networkError(kRLYNetworkErrorConnectionClosed, "The peer closed the connection");
}

void RLYTLSConnection::closeWhenFlushed()
{
    // Marked first, as in invalidate(), but close() is then asked to send what is already queued
    // before the stream goes.
    mCore.markInvalidated();
    asio::post(loopContext(), [self = sharedAs<RLYTLSConnection>()] {
        self->mCompletion = nullptr;
        self->close(nullptr, false, true);
    });
}

void RLYTLSConnection::handleMessage(const RLYWireMessage& message)
{
    // Without a delegate to tell, the message is dropped.
    if (auto delegate = mCore.delegateToTell()) delegate->connectionDidReceiveMessage(*this, message);
}

// MARK: - Ending

void RLYTLSConnection::connectionWillClose()
{
    // The connection may end while its handshake is still pending, and the timer would otherwise
    // stay scheduled for nothing.
    invalidateTimer(mHandshakeTimer);
}
