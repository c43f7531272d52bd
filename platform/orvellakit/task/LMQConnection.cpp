#include "platform/orvellakit/task/LMQConnection.h"

#include <poll.h>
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

void invalidateTimer(std::shared_ptr<Timer>& timer)
{
    if (timer) timer->invalidate();
    timer.reset();
}

}  // namespace

// The socket: touched on the main thread only, which runs it.
struct LMQConnection::Channel {
    explicit Channel(asio::io_context& io) : socket(io) {}

    asio::local::stream_protocol::socket socket;
};

LMQConnection::LMQConnection(int descriptor, RLYWireProtocol::Side side, RLYEntitlementPolicy::Peer peer,
                             Value::Dictionary entitlements, Limits limits)
    : mSide(side), mPeer(peer), mEntitlements(std::move(entitlements)), mLimits(limits),
      mChannel(std::make_unique<Channel>(loopContext())),
      mCore(side, {limits.maximumQueuedMessages, limits.maximumQueuedBytes},
            {invalidatedError, [] { return LMQErrorWithCode(kLMQErrorConnectionFailed, "The peer no longer takes what it is sent"); }})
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

void LMQConnection::setDelegate(std::weak_ptr<RLYConnectionDelegate> delegate)
{
    mCore.setDelegate(std::move(delegate));
}

void LMQConnection::setAllowedClasses(RLYWireCoder::ClassSet allowedClasses)
{
    mCore.setAllowedClasses(std::move(allowedClasses));
}

void LMQConnection::setExportedInterface(std::shared_ptr<LMQExportedInterface> exported)
{
    std::lock_guard lock(mMutex);
    if (!mCore.isClosed()) mExported = std::move(exported);
}

void LMQConnection::setFrameBudget(std::shared_ptr<RLYFrameBudget> budget)
{
    // The budget wakes a connection from whichever thread gave room back.
    mCore.setFrameBudget(std::move(budget), [weak = weakAs<LMQConnection>()] {
        asio::post(loopContext(), [weak] {
            if (auto self = weak.lock()) self->resumeReading();
        });
    });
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

bool LMQConnection::isInvalidated() const
{
    return mCore.isInvalidated();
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

// MARK: - Sending

bool LMQConnection::send(const RLYWireMessage& message, ErrorPtr* error)
{
    ErrorPtr failure;
    switch (mCore.send(message, true, &failure)) {
    case RLYConnectionCore::Queued::Refused: setError(error, failure); return false;
    case RLYConnectionCore::Queued::Overflowed:
        setError(error, failure);
        asio::post(loopContext(), [self = sharedAs<LMQConnection>(), failure] { self->close(failure, false); });
        return false;
    case RLYConnectionCore::Queued::Queued: return true;
    case RLYConnectionCore::Queued::StartWriting: break;
    }
    // The write is tried at once on the main thread, which runs the sockets.
    if (RunLoop::isMainThread())
        writeNext();
    else
        asio::post(loopContext(), [self = sharedAs<LMQConnection>()] { self->writeNext(); });
    return true;
}

void LMQConnection::writeNext()
{
    bool closeNow = false;
    const std::vector<std::uint8_t>* front = mCore.nextWrite(closeNow);
    if (closeNow) closeSocket();
    if (!front) return;
    asio::async_write(mChannel->socket, asio::buffer(*front),
                      [self = sharedAs<LMQConnection>()](const asio::error_code& ec, std::size_t) {
                          if (ec) {
                              const bool closing = self->mCore.didFailWrite();
                              if (ec == asio::error::operation_aborted) return;
                              // What the peer sent before it went may still be unread (a refusal,
                              // why it ended the session): reading ends the connection when it
                              // comes to the end of it.
                              if (closing) self->closeSocket();
                              return;
                          }
                          if (self->mCore.didWrite()) self->resumeReading();
                          self->writeNext();
                      });
}

// MARK: - Reading

void LMQConnection::readAvailable()
{
    const auto handleMessage = [this](const RLYWireMessage& message) { handle(message); };
    const auto fail = [this](const ErrorPtr& error) { close(error, true); };
    if (mCore.isClosed()) return;
    // What was read before a pause goes first, as far as the pause allows.
    if (mCore.hasReceived()) {
        if (!mCore.deliverReceived(handleMessage, fail)) return;
        armPartialFrameTimer(false);
    }
    if (mCore.isReadingPaused()) {
        mReadParked = true;
        return;
    }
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
        bool completed = false;
        if (!mCore.read(buffer.first(count), handleMessage, fail, completed)) return;
        armPartialFrameTimer(completed);
        if (mCore.isReadingPaused()) {
            mReadParked = true;
            return;
        }
    }
    asio::post(loopContext(), [self = sharedAs<LMQConnection>()] { self->readAvailable(); });
}

bool LMQConnection::isPeerGone()
{
    // A local socket whose peer closed both ways polls as hung up; one that shut down only its
    // writing side does not.
    pollfd status{mChannel->socket.native_handle(), POLLRDHUP, 0};
    if (::poll(&status, 1, 0) < 0) return true;
    return (status.revents & (POLLHUP | POLLERR)) != 0;
}

void LMQConnection::resumeReading()
{
    if (!std::exchange(mReadParked, false)) return;
    asio::post(loopContext(), [self = sharedAs<LMQConnection>()] { self->readAvailable(); });
}

void LMQConnection::setReadingPaused(bool paused)
{
    mCore.setReadingPausedByOwner(paused);
    if (paused) return;
    if (RunLoop::isMainThread())
        resumeReading();
    else
        asio::post(loopContext(), [self = sharedAs<LMQConnection>()] { self->resumeReading(); });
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

void LMQConnection::handle(const RLYWireMessage& message)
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

void LMQConnection::armPartialFrameTimer(bool restart)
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
    mPartialFrameTimer = RunLoop::main().scheduleTimer(mLimits.partialFrameTimeout, [weak = weakAs<LMQConnection>()](Timer&) {
        auto self = weak.lock();
        if (!self) return;
        self->mPartialFrameTimer.reset();
        self->close(RLYWireCoder::makeError(kRLYWireErrorPartialFrameTimeout,
                                            "A frame did not complete within " + std::to_string(self->mLimits.partialFrameTimeout) + " seconds"),
                    true);
    });
}

// MARK: - Ending

void LMQConnection::closeFlushing()
{
    close(nullptr, false, true);
}

void LMQConnection::close(ErrorPtr error, bool tellPeer, bool flush)
{
    const RLYConnectionCore::Ending ending = mCore.close(error, tellPeer, mChannel->socket.is_open(), flush);
    if (!ending.first) return;
    std::shared_ptr<LMQExportedInterface> exported;
    {
        std::lock_guard lock(mMutex);
        exported = std::move(mExported);
    }
    invalidateTimer(mPartialFrameTimer);
    invalidateTimer(mHandshakeTimer);
    if (ending.tellPeer) {
        // A peer that does not take the last word in time is cut off all the same.
        mFlushTimer = RunLoop::main().scheduleTimer(mLimits.partialFrameTimeout, [weak = weakAs<LMQConnection>()](Timer&) {
            if (auto self = weak.lock()) self->closeSocket();
        });
        if (ending.startWriting) writeNext();
    } else {
        closeSocket();
    }
    if (error && !ending.invalidatedHere) Log::general().info("%@: Connection ended: %{public}@", this, error->description());
    RunLoop::main().execute([self = sharedAs<LMQConnection>(), error, exported = std::move(exported)]() mutable {
        exported.reset();
        if (auto delegate = self->mCore.delegateToTell()) delegate->connectionDidClose(*self, error);
    });
}

void LMQConnection::closeSocket()
{
    asio::error_code ignored;
    invalidateTimer(mPartialFrameTimer);
    invalidateTimer(mFlushTimer);
    if (mChannel->socket.is_open()) {
        mChannel->socket.shutdown(asio::socket_base::shutdown_both, ignored);
        mChannel->socket.close(ignored);
    }
    if (auto handler = std::exchange(mCloseHandler, nullptr)) handler();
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
