#include "platform/orvellakit/task/LMQListener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/AsioSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RateLimiter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/task/LMQError.h"
#include "platform/orvellakit/task/LMQListenerDelegate.h"
#include "platform/orvellakit/task/RLYFraming.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

namespace {

// The first descriptor a service manager passes (the sd_listen_fds convention).
constexpr int kFirstPassedDescriptor = 3;
// How long to wait before accepting again when the process is out of descriptors or memory: the
// first wait, and the longest the doubling reaches.
constexpr double kFirstAcceptRetryDelay = 0.1;
constexpr double kLongestAcceptRetryDelay = 5.0;

constexpr std::string_view kMaximumConnectionsKey = "LocalServiceMaximumConnections";
constexpr std::string_view kMaximumConnectionsPerUserKey = "LocalServiceMaximumConnectionsPerUser";
constexpr std::string_view kHandshakeTimeoutKey = "LocalServiceHandshakeTimeout";
constexpr std::string_view kMaximumPartialFrameBytesKey = "LocalServiceMaximumPartialFrameBytes";

// A positive number of the defaults, else the fallback.
double positiveDefault(std::string_view key, double fallback)
{
    const double value = UserDefaults::standardDefaults()->doubleValue(key);
    return std::isfinite(value) && value > 0 ? value : fallback;
}

std::optional<sockaddr_un> socketAddress(const std::string& path, ErrorPtr* error)
{
    sockaddr_un address{};
    if (path.size() > DaemonSettings::kMaximumSocketPathLength || path.size() >= sizeof address.sun_path) {
        setError(error, LMQErrorWithCode(kLMQErrorSocketPathTooLong, "The socket path " + path + " is longer than " +
                                                                      std::to_string(DaemonSettings::kMaximumSocketPathLength) + " bytes"));
        return std::nullopt;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// The descriptor the service manager passed, when the environment names this process; -1 when
// it names none, -2 (with why) when what it passed is not a listening local stream socket.
int passedSocket(ErrorPtr* error)
{
    const char* pidText = std::getenv("LISTEN_PID");
    const char* countText = std::getenv("LISTEN_FDS");
    if (!pidText || !countText) return -1;
    char* end = nullptr;
    const long pid = std::strtol(pidText, &end, 10);
    if (*end != '\0' || pid != ::getpid()) return -1;
    const long count = std::strtol(countText, &end, 10);
    if (*end != '\0' || count < 1) return -1;
    // Taken once; programs this one starts must not think they were passed it too.
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");

    const int descriptor = kFirstPassedDescriptor;
    struct stat status {};
    int accepting = 0, type = 0;
    socklen_t length = sizeof accepting;
    sockaddr_storage address{};
    socklen_t addressLength = sizeof address;
    socklen_t typeLength = sizeof type;
    if (::fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode) ||
        ::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) != 0 || !accepting ||
        ::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM ||
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0 || address.ss_family != AF_UNIX) {
        setError(error, LMQErrorWithCode(kLMQErrorCannotListen, "The service manager's descriptor is not a listening local stream socket"));
        return -2;
    }
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    return descriptor;
}

// Moves a socket out of the way that no listener serves any more (the caller holds the path's
// lock, which a live listener would hold); refuses to touch anything that is not a socket.
bool clearSocketPath(const std::string& path, ErrorPtr* error)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return true;
    if (!S_ISSOCK(status.st_mode)) {
        setError(error, LMQErrorWithCode(kLMQErrorAddressInUse, path + " exists and is not a socket"));
        return false;
    }
    ::unlink(path.c_str());
    return true;
}

}  // namespace

// Who holds the connections open now, in all and by user; shared with the connections, which give
// their place back when their socket closes (possibly after the listener is gone).
struct LMQListener::Admissions {
    std::mutex mutex;
    AdmissionLimits limits;
    std::size_t total = 0;
    std::unordered_map<uid_t, std::size_t> byUser;
    // When a refused user is logged again (the listener's own key for the limit in all).
    RateLimiter refusalLines;

    // True, and the place taken, when `user` may have one more connection; else why not.
    bool admit(uid_t user, std::string& why)
    {
        std::lock_guard lock(mutex);
        std::size_t& ofUser = byUser[user];
        if (total >= limits.maximumConnections)
            why = std::to_string(total) + " connections are open, the most the local service takes";
        else if (ofUser >= limits.maximumConnectionsPerUser)
            why = "user " + std::to_string(user) + " has " + std::to_string(ofUser) + " connections open, the most one user may";
        if (!why.empty()) {
            if (ofUser == 0) byUser.erase(user);
            return false;
        }
        ++total;
        ++ofUser;
        return true;
    }

    void release(uid_t user)
    {
        std::lock_guard lock(mutex);
        --total;
        if (auto it = byUser.find(user); it != byUser.end() && --it->second == 0) byUser.erase(it);
    }
};

// The listening socket, run by the main run loop; the handlers hold it, and the listener only weakly.
struct LMQListener::Acceptor {
    Acceptor(asio::io_context& io, int descriptor) : acceptor(io)
    {
        asio::error_code ignored;
        acceptor.assign(asio::local::stream_protocol(), descriptor, ignored);
    }

    asio::local::stream_protocol::acceptor acceptor;
    std::shared_ptr<Timer> retryTimer;
    // Failed accepts in a row: the episode that is logged once.
    std::uint64_t failures = 0;
    LMQListener::AcceptFunction accept;
    std::weak_ptr<LMQListener> listener;
    // The socket file this listener made, removed when it stops; unset for a passed socket.
    std::optional<std::pair<dev_t, ino_t>> boundFile;

    static void waitForClients(const std::shared_ptr<Acceptor>& self)
    {
        self->acceptor.async_wait(asio::socket_base::wait_read, [self](const asio::error_code& ec) {
            if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
            if (acceptAll(self)) waitForClients(self);
        });
    }

    // Accepts every client that is waiting; false when accepting has to wait a little.
    static bool acceptAll(const std::shared_ptr<Acceptor>& self)
    {
        for (;;) {
            const int listening = self->acceptor.native_handle();
            const int descriptor = self->accept ? self->accept(listening) : ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (descriptor < 0) {
                const int code = errno;
                if (code == EINTR || code == ECONNABORTED) continue;
                if (code == EAGAIN || code == EWOULDBLOCK) return true;
                // Clients wait in the backlog meanwhile; one line says so, not one per attempt.
                if (self->failures++ == 0)
                    Log::general().error("Local service cannot accept clients: %{public}s; trying again with growing delays",
                                         std::strerror(code));
                const double delay =
                    std::min(kLongestAcceptRetryDelay, kFirstAcceptRetryDelay * std::ldexp(1.0, static_cast<int>(std::min<std::uint64_t>(self->failures - 1, 16))));
                self->retryTimer = RunLoop::main().scheduleTimer(delay, [weak = std::weak_ptr<Acceptor>(self)](Timer&) {
                    auto acceptor = weak.lock();
                    if (acceptor && acceptor->acceptor.is_open() && acceptAll(acceptor)) waitForClients(acceptor);
                });
                return false;
            }
            if (self->failures > 0) {
                Log::general().log("Local service accepts clients again after %llu failed attempts",
                                   static_cast<unsigned long long>(std::exchange(self->failures, 0)));
            }
            if (auto listener = self->listener.lock())
                listener->didAccept(descriptor);
            else
                ::close(descriptor);
        }
    }
};

std::shared_ptr<LMQListener> LMQListener::make(std::filesystem::path socketPath, std::filesystem::path policyPath)
{
    return std::shared_ptr<LMQListener>(new LMQListener(std::move(socketPath), std::move(policyPath)));
}

std::shared_ptr<LMQListener> LMQListener::makeForService(std::string_view serviceName, const DaemonSettings& settings)
{
    auto listener = make(settings.runtimeDirectory() / std::string(serviceName), settings.entitlementsPath());
    listener->setAdmissionLimits(admissionLimitsFromDefaults());
    listener->setConnectionLimits(connectionLimitsFromDefaults());
    return listener;
}

LMQListener::AdmissionLimits LMQListener::admissionLimitsFromDefaults()
{
    AdmissionLimits limits;
    limits.maximumConnections =
        static_cast<std::size_t>(positiveDefault(kMaximumConnectionsKey, static_cast<double>(limits.maximumConnections)));
    limits.maximumConnectionsPerUser =
        static_cast<std::size_t>(positiveDefault(kMaximumConnectionsPerUserKey, static_cast<double>(limits.maximumConnectionsPerUser)));
    // (Past a terabyte a number of bytes means no bound, and does not overflow the conversion.)
    limits.maximumPartialFrameBytes = static_cast<std::size_t>(
        std::min(positiveDefault(kMaximumPartialFrameBytesKey, static_cast<double>(limits.maximumPartialFrameBytes)), 1e12));
    return limits;
}

LMQConnection::Limits LMQListener::connectionLimitsFromDefaults()
{
    LMQConnection::Limits limits;
    limits.handshakeTimeout = positiveDefault(kHandshakeTimeoutKey, limits.handshakeTimeout);
    return limits;
}

void LMQListener::setAdmissionLimits(const AdmissionLimits& limits)
{
    mFrameBudget->setMaximumBytes(limits.maximumPartialFrameBytes);
    std::lock_guard lock(mAdmissions->mutex);
    mAdmissions->limits = limits;
}

const RLYFrameBudget& LMQListener::partialFrameBudget() const
{
    return *mFrameBudget;
}

std::size_t LMQListener::connectionCount() const
{
    std::lock_guard lock(mAdmissions->mutex);
    return mAdmissions->total;
}

LMQListener::LMQListener(std::filesystem::path socketPath, std::filesystem::path policyPath)
    : mSocketPath(std::move(socketPath)), mPolicy(std::move(policyPath)), mAdmissions(std::make_shared<Admissions>()),
      mFrameBudget(RLYFrameBudget::make())
{
}

LMQListener::~LMQListener()
{
    invalidate();
}

void LMQListener::setDelegate(std::weak_ptr<LMQListenerDelegate> delegate)
{
    std::lock_guard lock(mMutex);
    mDelegate = std::move(delegate);
}

void LMQListener::setConnectionLimits(const LMQConnection::Limits& limits)
{
    std::lock_guard lock(mMutex);
    mLimits = limits;
}

void LMQListener::setAcceptFunctionForTesting(AcceptFunction accept)
{
    std::lock_guard lock(mMutex);
    mAcceptFunction = std::move(accept);
    if (mAcceptor) mAcceptor->accept = mAcceptFunction;
}

bool LMQListener::isListening() const
{
    std::lock_guard lock(mMutex);
    return mAcceptor != nullptr;
}

bool LMQListener::resume(ErrorPtr* error)
{
    std::lock_guard lock(mMutex);
    if (mInvalidated) {
        setError(error, LMQErrorWithCode(kLMQErrorInvalidated, "The listener is invalidated"));
        return false;
    }
    if (mAcceptor) return true;

    std::optional<std::pair<dev_t, ino_t>> boundFile;
    int descriptor = passedSocket(error);
    if (descriptor == -2) return false;
    if (descriptor < 0) {
        const std::string path = mSocketPath.string();
        std::optional<sockaddr_un> address = socketAddress(path, error);
        if (!address) return false;
        // Whoever serves the path holds its lock: asking the lock, unlike connecting, disturbs
        // nobody.
        ErrorPtr lockError;
        std::unique_ptr<FileLock> lock = FileLock::acquire(path + ".lock", &lockError);
        if (!lock) {
            setError(error, FileLock::isHeldElsewhere(lockError)
                                ? LMQErrorWithCode(kLMQErrorAddressInUse, "Another listener serves " + path)
                                : LMQErrorWithCode(kLMQErrorCannotListen, lockError->localizedDescription()));
            return false;
        }
        if (!clearSocketPath(path, error)) return false;
        mSocketLock = std::move(lock);
        descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (descriptor < 0) {
            setError(error, LMQErrorWithCode(kLMQErrorCannotListen, "No socket: " + std::string(std::strerror(errno)), errno));
            return false;
        }
        if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
            ::listen(descriptor, SOMAXCONN) != 0) {
            const int code = errno;
            ::close(descriptor);
            mSocketLock.reset();
            setError(error, LMQErrorWithCode(code == EADDRINUSE ? kLMQErrorAddressInUse : kLMQErrorCannotListen,
                                          "Cannot listen at " + path + ": " + std::strerror(code), code));
            return false;
        }
        // Connecting needs write permission on the socket and search permission on its directory;
        // admission is the policy's alone, so both are open to every local user.
        ::chmod(path.c_str(), 0666);
        struct stat status {};
        const std::string directory = mSocketPath.parent_path().string();
        if (::lstat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
            (status.st_mode & 0011) != 0011)
            ::chmod(directory.c_str(), (status.st_mode & 07777) | 0011);
        if (::lstat(path.c_str(), &status) == 0) boundFile = std::make_pair(status.st_dev, status.st_ino);
    }
    mAcceptor = std::make_shared<Acceptor>(RunLoop::main().ioContext(), descriptor);
    mAcceptor->listener = weakAs<LMQListener>();
    mAcceptor->boundFile = boundFile;
    mAcceptor->accept = mAcceptFunction;
    asio::post(RunLoop::main().ioContext(), [acceptor = mAcceptor] { Acceptor::waitForClients(acceptor); });
    return true;
}

void LMQListener::invalidate()
{
    std::shared_ptr<Acceptor> acceptor;
    {
        std::lock_guard lock(mMutex);
        mInvalidated = true;
        acceptor = std::move(mAcceptor);
    }
    if (!acceptor) return;
    struct stat status {};
    // Only the file this listener made: a later listener may have replaced it.
    if (acceptor->boundFile && ::lstat(mSocketPath.c_str(), &status) == 0 &&
        std::make_pair(status.st_dev, status.st_ino) == *acceptor->boundFile)
        ::unlink(mSocketPath.c_str());
    // After the socket is gone, so that the next listener never finds it live.
    {
        std::lock_guard lock(mMutex);
        mSocketLock.reset();
    }
    asio::post(RunLoop::main().ioContext(), [acceptor] {
        asio::error_code ignored;
        if (acceptor->retryTimer) acceptor->retryTimer->invalidate();
        acceptor->retryTimer.reset();
        acceptor->acceptor.close(ignored);
    });
}

void LMQListener::didAccept(int descriptor)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        Log::general().error("Local service cannot tell who a client is: %{public}s", std::strerror(errno));
        ::close(descriptor);
        return;
    }
    const RLYEntitlementPolicy::Peer peer{credentials.pid, credentials.uid, credentials.gid};
    // Counted before anything is read or made for the client.
    std::string why;
    if (!mAdmissions->admit(peer.userIdentifier, why)) {
        refuseOverLimit(descriptor, peer.userIdentifier, why);
        return;
    }
    Value::Dictionary entitlements = mPolicy.entitlementsForPeer(peer);
    std::shared_ptr<LMQListenerDelegate> delegate;
    LMQConnection::Limits limits;
    {
        std::lock_guard lock(mMutex);
        delegate = mDelegate.lock();
        limits = mLimits;
    }
    // The delegate decides on the connection itself; until it has, the connection reads nothing
    // and holds no buffer. Only an accepted one waits for its handshake.
    auto connection = LMQConnection::makeAccepted(descriptor, peer, std::move(entitlements), limits);
    connection->setCloseHandler([admissions = mAdmissions, user = peer.userIdentifier] { admissions->release(user); });
    connection->setFrameBudget(mFrameBudget);
    if (delegate && delegate->shouldAcceptNewConnection(*this, connection)) {
        connection->armHandshakeTimer();
        return;
    }
    connection->invalidateWithError(LMQErrorWithCode(kLMQErrorNotEntitled, "This client is not entitled to the service"));
}

void LMQListener::refuseOverLimit(int descriptor, uid_t user, const std::string& why)
{
    // The client's first read tells it why; a client that does not read loses nothing by it.
    static const std::vector<std::uint8_t> refusal = [] {
        std::vector<std::uint8_t> frame;
        RLYFraming::appendFrame(RLYWireMessage::makeHandshakeReply(
                                    std::nullopt, {}, LMQErrorWithCode(kLMQErrorTooManyConnections, "The local service has too many connections")),
                                frame);
        return frame;
    }();
    (void)::send(descriptor, refusal.data(), refusal.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(descriptor);
    std::optional<std::uint64_t> counted;
    {
        std::lock_guard lock(mAdmissions->mutex);
        counted = mAdmissions->refusalLines.admit(user, Clock::current().monotonicNow());
    }
    if (!counted) return;
    if (*counted > 0)
        Log::general().error("Refused %llu more connections of user %u over the local service's limits in the last minute",
                             static_cast<unsigned long long>(*counted), static_cast<unsigned>(user));
    Log::general().error("Refusing a connection of user %u: %{public}s", static_cast<unsigned>(user), why);
}
