#include "platform/orvellakit/task/LMQConnection.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/foundation/AsioSupport.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/orvellakit/task/LMQConnectionDelegate.h"
#include "platform/orvellakit/task/LMQError.h"
#include "platform/orvellakit/task/LMQExportedInterface.h"
#include "platform/orvellakit/task/RLYWireError.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

namespace {

ErrorPtr invalidatedError()
{
    return LMQErrorWithCode(kLMQErrorInvalidated, "The connection is invalidated");
}

// Every socket is read on the main thread, one at a time, and what is read is framed before the
// next read: one buffer serves every connection. What a frame needs beyond it grows with the
// frame and goes with it.
constexpr std::size_t kReadBufferSize = 64 * 1024;
// How many buffers full one connection may read before the others have their turn.
constexpr int kReadsPerTurn = 4;

std::span<std::uint8_t> loopReadBuffer()
{
    static std::uint8_t* const buffer = new std::uint8_t[kReadBufferSize];
    return {buffer, kReadBufferSize};
}

// A socket is reached only in a directory that no one but its owner (this user or root) can change:
// never through a link, so that another user cannot re-point the client at a socket of theirs.
bool isTrustedSocketDirectory(const std::filesystem::path& directory, ErrorPtr* error)
{
    struct stat status {};
    const std::string path = directory.empty() ? std::string(".") : directory.string();
    std::string problem;
    if (::lstat(path.c_str(), &status) != 0)
        problem = std::strerror(errno);
    else if (S_ISLNK(status.st_mode))
        problem = "it is a symbolic link";
    else if (!S_ISDIR(status.st_mode))
        problem = "it is not a directory";
    else if (status.st_uid != ::geteuid() && status.st_uid != 0)
        problem = "it belongs to another user";
    else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        problem = "others can write to it";
    if (problem.empty()) return true;
    setError(error, LMQErrorWithCode(kLMQErrorCannotConnect, "Will not connect through " + path + ": " + problem));
    return false;
}

asio::io_context& loopContext()
{
    return RunLoop::main().ioContext();
}

}  // namespace

// The socket: touched on the main thread only, which runs it.
struct LMQConnection::Channel {
    explicit Channel(asio::io_context& io) : socket(io) {}

    asio::local::stream_protocol::socket socket;
};

LMQConnection::LMQConnection(int descriptor, RLYWireProtocol::Side side, RLYEntitlementPolicy::Peer peer,
                             Value::Dictionary entitlements, Limits limits)
    : RLYStreamConnection(side, {limits.maximumQueuedMessages, limits.maximumQueuedBytes},
                          {invalidatedError, [] { return LMQErrorWithCode(kLMQErrorConnectionFailed, "The peer no longer takes what it is sent"); }},
                          limits.partialFrameTimeout),
      mSide(side), mPeer(peer), mEntitlements(std::move(entitlements)), mLimits(limits),
      mChannel(std::make_unique<Channel>(loopContext()))
{
    asio::error_code ec;
    mChannel->socket.assign(asio::local::stream_protocol(), descriptor, ec);
    if (!ec) mChannel->socket.non_blocking(true, ec);
    if (ec) {
        ::close(descriptor);
        mCore.close(nullptr, false, false);
    }
}

LMQConnection::~LMQConnection()
{
    if (auto handler = std::exchange(mCloseHandler, nullptr)) handler();
}

std::shared_ptr<LMQConnection> LMQConnection::makeAccepted(int descriptor, RLYEntitlementPolicy::Peer peer,
                                                           Value::Dictionary entitlements, Limits limits)
{
    return std::shared_ptr<LMQConnection>(
        new LMQConnection(descriptor, RLYWireProtocol::Side::Server, peer, std::move(entitlements), limits));
}

std::shared_ptr<LMQConnection> LMQConnection::connect(const std::filesystem::path& socketPath, RLYWireCoder::ClassSet allowedClasses,
                                                      ErrorPtr* error)
{
    return connect(socketPath, std::move(allowedClasses), Limits(), error);
}

std::shared_ptr<LMQConnection> LMQConnection::connect(const std::filesystem::path& socketPath, RLYWireCoder::ClassSet allowedClasses,
                                                      const Limits& limits, ErrorPtr* error)
{
    const std::string path = socketPath.string();
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        setError(error, LMQErrorWithCode(kLMQErrorSocketPathTooLong, "The socket path " + path + " is too long"));
        return nullptr;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (!isTrustedSocketDirectory(socketPath.parent_path(), error)) return nullptr;
    int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        setError(error, LMQErrorWithCode(kLMQErrorCannotConnect, "No socket: " + std::string(std::strerror(errno)), errno));
        return nullptr;
    }
    int result = 0;
    do {
        result = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int code = errno;
        ::close(descriptor);
        setError(error, LMQErrorWithCode(kLMQErrorCannotConnect, "Cannot connect to " + path + ": " + std::strerror(code), code));
        return nullptr;
    }
    std::shared_ptr<LMQConnection> connection(
        new LMQConnection(descriptor, RLYWireProtocol::Side::Client, {}, {}, limits));
    connection->setAllowedClasses(std::move(allowedClasses));
    return connection;
}

std::string LMQConnection::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::string text = "<" + std::string(className()) + ": " + address;
    if (isServerEnd()) text += " pid = " + std::to_string(mPeer.processIdentifier);
    return text + ">";
}

Value LMQConnection::valueForEntitlement(std::string_view name) const
{
    auto it = mEntitlements.find(name);
    return it == mEntitlements.end() ? Value() : it->second;
}

void LMQConnection::setExportedInterface(std::shared_ptr<LMQExportedInterface> exported)
{
    std::lock_guard lock(mMutex);
    if (!mCore.isClosed()) mExported = std::move(exported);
}

void LMQConnection::resume()
{
    bool configuration = false;
    {
        std::lock_guard lock(mMutex);
        configuration = mExported != nullptr;
    }
    if (!mCore.resume(configuration ? RLYWireMessage::kConfigurationInterface : RLYWireMessage::kTaskInterface)) return;
    // On a later turn: the owner finishes what it is doing before the first message reaches it.
    asio::post(loopContext(), [self = sharedAs<LMQConnection>()] { self->readAvailable(); });
}

void LMQConnection::invalidate()
{
    mCore.markInvalidated();
    asio::post(loopContext(), [self = sharedAs<LMQConnection>()] { self->close(nullptr, false); });
}

void LMQConnection::invalidateWithError(const ErrorPtr& error)
{
    mCore.markInvalidated();
    asio::post(loopContext(), [self = sharedAs<LMQConnection>(), error] { self->close(error, true); });
}

// MARK: - The stream

void LMQConnection::asyncWrite(const std::vector<std::uint8_t>& frame, WriteHandler handler)
{
    asio::async_write(mChannel->socket, asio::buffer(frame),
                      [handler = std::move(handler)](const asio::error_code& ec, std::size_t) { handler(ec); });
}

bool LMQConnection::canTellPeer() const
{
    return mChannel->socket.is_open();
}

void LMQConnection::shutdownStream()
{
    asio::error_code ignored;
    if (mChannel->socket.is_open()) {
        mChannel->socket.shutdown(asio::socket_base::shutdown_both, ignored);
        mChannel->socket.close(ignored);
    }
}

void LMQConnection::streamDidClose()
{
    if (auto handler = std::exchange(mCloseHandler, nullptr)) handler();
}

// MARK: - Reading

void LMQConnection::readAvailable()
{
    if (!deliverWaiting()) return;
    if (mCore.isInputEnded()) {
        inputDidEnd();
        return;
    }
    // Reads until the socket has nothing more (then waits for it to be readable again: the
    // reactor reports only new data), for a few buffers at most, then lets others have a turn.
    const std::span<std::uint8_t> buffer = loopReadBuffer();
    for (int reads = 0; reads < kReadsPerTurn; ++reads) {
        asio::error_code ec;
        const std::size_t count = mChannel->socket.read_some(asio::buffer(buffer.data(), buffer.size()), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            waitUntilReadable();
            return;
        }
        if (ec == asio::error::interrupted) continue;
        if (ec == asio::error::eof) {
            // Only a close between two frames is orderly. A peer that only closed its end (it
            // still reads) is answered what it sent before it; one that is gone is not.
            if (mCore.hasPartialFrame()) {
                close(LMQErrorWithCode(kLMQErrorConnectionFailed, "The peer closed the connection in the middle of a frame"), false);
                return;
            }
            mCore.setInputEnded();
            if (isPeerGone()) {
                close(LMQErrorWithCode(kLMQErrorConnectionClosed, "The peer closed the connection"), false);
                return;
            }
            inputDidEnd();
            return;
        }
        if (ec) {
            close(LMQErrorWithCode(kLMQErrorConnectionFailed, "Reading failed: " + ec.message(), ec.value()), false);
            return;
        }
        if (!didRead(buffer.first(count))) return;
    }
    asio::post(loopContext(), [self = sharedAs<LMQConnection>()] { self->readAvailable(); });
}

bool LMQConnection::isPeerGone() const
{
    // A local socket whose peer closed both ways polls as hung up; one that shut down only its
    // writing side does not.
    return pollsPeerGone(mChannel->socket.native_handle(), false);
}

ErrorPtr LMQConnection::peerHangUpError() const
{
    if (!isPeerGone()) return nullptr;
    int pending = 0;
    if (hasUnreadInput() || ::ioctl(mChannel->socket.native_handle(), FIONREAD, &pending) != 0 || pending > 0)
        return LMQErrorWithCode(kLMQErrorConnectionFailed, "The peer hung up before what it sent was read");
    return LMQErrorWithCode(kLMQErrorConnectionClosed, "The peer closed the connection");
}

void LMQConnection::inputDidEnd()
{
    if (mCore.isClosed()) return;
    bool configuration = false;
    {
        std::lock_guard lock(mMutex);
        configuration = mExported != nullptr;
    }
    if (configuration) {
        // The last reply closes it.
        if (mOpenCalls == 0) closeWhenFlushed();
        return;
    }
    auto delegate = mCore.delegateToTell();
    if (delegate && delegate->connectionDidEndInput(*this)) return;
    close(LMQErrorWithCode(kLMQErrorConnectionClosed, "The peer closed the connection"), false);
}

void LMQConnection::closeWhenFlushed()
{
    if (!RunLoop::isMainThread()) {
        asio::post(loopContext(), [self = sharedAs<LMQConnection>()] { self->closeWhenFlushed(); });
        return;
    }
    mCore.markInvalidated();
    closeFlushing();
}

void LMQConnection::waitUntilReadable()
{
    mChannel->socket.async_wait(asio::socket_base::wait_read, [self = sharedAs<LMQConnection>()](const asio::error_code& ec) {
        if (ec == asio::error::operation_aborted) return;
        self->readAvailable();
    });
}

void LMQConnection::handleMessage(const RLYWireMessage& message)
{
    if (message.kind == RLYWireMessage::Kind::Handshake) invalidateTimer(mHandshakeTimer);
    const bool answerHere = isServerEnd() && message.kind == RLYWireMessage::Kind::Handshake &&
                            mCore.interfaceName() == RLYWireMessage::kConfigurationInterface;
    if (answerHere) {
        // The configuration interface has no session and nothing of its own to tell the client.
        send(RLYWireMessage::makeHandshakeReply(std::nullopt, {}));
        return;
    }
    deliver(message);
}

void LMQConnection::armHandshakeTimer()
{
    mHandshakeTimer = RunLoop::main().scheduleTimer(mLimits.handshakeTimeout, [weak = weakAs<LMQConnection>()](Timer&) {
        auto self = weak.lock();
        if (!self) return;
        self->mHandshakeTimer.reset();
        self->close(LMQErrorWithCode(kLMQErrorHandshakeTimedOut,
                                     "No handshake arrived within " + std::to_string(self->mLimits.handshakeTimeout) + " seconds"),
                    true);
    });
}

// MARK: - Ending

void LMQConnection::closeFlushing()
{
    close(nullptr, false, true);
}

void LMQConnection::connectionWillClose()
{
    invalidateTimer(mHandshakeTimer);
    std::shared_ptr<LMQExportedInterface> exported;
    {
        std::lock_guard lock(mMutex);
        exported = std::move(mExported);
    }
    // Let go of on a later turn, before the delegate hears of the end: a call being answered
    // finishes first.
    if (exported) RunLoop::main().execute([exported = std::move(exported)]() mutable { exported.reset(); });
}

// MARK: - Delivery

void LMQConnection::deliver(const RLYWireMessage& message)
{
    if (mCore.isInvalidatedHere()) return;
    std::shared_ptr<RLYConnectionDelegate> delegate = mCore.delegateToTell();
    std::shared_ptr<LMQExportedInterface> exported;
    {
        std::lock_guard lock(mMutex);
        exported = mExported;
    }
    if (message.kind == RLYWireMessage::Kind::Call) {
        if (exported) {
            std::weak_ptr<LMQConnection> weak = sharedAs<LMQConnection>();
            const std::int64_t callID = message.callID;
            // A client that keeps many calls waiting is read again once they are answered.
            if (++mOpenCalls >= kMaximumRunningCalls) mCore.setReadingPausedByOwner(true);
            exported->handleCall(message.name, message.values, [weak, callID](Value::Array values) {
                auto connection = weak.lock();
                if (!connection) return;
                connection->send(RLYWireMessage::makeReply(callID, std::move(values)));
                RunLoop::main().execute([weak] {
                    if (auto connection = weak.lock()) connection->callDidEnd();
                });
            });
        }
    } else if (delegate) {
        delegate->connectionDidReceiveMessage(*this, message);
    }
}

void LMQConnection::callDidEnd()
{
    if (mOpenCalls > 0) --mOpenCalls;
    if (mOpenCalls + 1 == kMaximumRunningCalls) setReadingPaused(false);
    if (mOpenCalls == 0 && mCore.isInputEnded() && !mCore.hasReceived()) closeWhenFlushed();
}
