#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/Object.h"
#include "platform/orvellakit/task/LMQConnection.h"
#include "platform/orvellakit/task/RLYEntitlementPolicy.h"
#include "platform/orvellakit/task/RLYFrameBudget.h"

class DaemonSettings;
class LMQListenerDelegate;

// The local service: a Unix-domain stream socket that local programs connect to. It is made
// suspended; resume() binds the socket (or takes over the one the service manager passed) and
// accepts from then on, on the main run loop. For each client the socket says which process, user
// and group it is; the entitlement policy says what that client holds; the delegate decides.
//
// Anyone may reach the socket (it is made 0666, in a directory others may search but not list):
// who is served is decided by the policy, never by the file system, and a refused client is told
// so and logged by the delegate. Invalidating the listener stops accepting and removes the socket
// it bound; connections it accepted go on.
//
// The listener keeps at most so many connections open at once, in all and of one user (by the
// socket's credentials, before the policy is read or anything is allocated for the client); a
// client past either is told so (LMQ 10 in a handshake reply) and closed, with one line per user
// and minute. A client must send its handshake within the connections' handshake time-out. When
// accepting fails (no descriptors or memory left), the listener waits before it tries again, from
// 0.1 s doubling up to 5 s, and says so once per episode. The frames its connections have begun
// to read are bounded in bytes in all (RLYFrameBudget): a frame that does not fit waits unread.
class LMQListener final : public Object {
public:
    // Listens at `socketPath`, admitting by the policy at `policyPath`.
    static std::shared_ptr<LMQListener> make(std::filesystem::path socketPath, std::filesystem::path policyPath);
    // The service `serviceName` of learnerd: the socket of that name in the runtime directory, the
    // policy the settings name.
    static std::shared_ptr<LMQListener> makeForService(std::string_view serviceName, const DaemonSettings& settings);

    ~LMQListener() override;

    std::string_view className() const override { return "LMQListener"; }

    const std::filesystem::path& socketPath() const { return mSocketPath; }
    RLYEntitlementPolicy& entitlementPolicy() { return mPolicy; }

    // Held weakly; asked on the main thread. Without one, every client is refused.
    void setDelegate(std::weak_ptr<LMQListenerDelegate> delegate);
    // The limits of the connections accepted from now on.
    void setConnectionLimits(const LMQConnection::Limits& limits);

    struct AdmissionLimits {
        std::size_t maximumConnections = 1024;
        std::size_t maximumConnectionsPerUser = 256;
        // Bytes of frames read and not yet handed out, over all connections (RLYFrameBudget).
        std::size_t maximumPartialFrameBytes = RLYFrameBudget::kDefaultMaximumBytes;
    };
    void setAdmissionLimits(const AdmissionLimits& limits);
    // Connections accepted and not yet closed; main thread.
    std::size_t connectionCount() const;
    // What the connections hold of their frames, in all.
    const RLYFrameBudget& partialFrameBudget() const;

    // The daemon's settings, from its user defaults (a value that is not a positive number keeps
    // the default): "LocalServiceMaximumConnections", "LocalServiceMaximumConnectionsPerUser",
    // "LocalServiceMaximumPartialFrameBytes", "LocalServiceHandshakeTimeout" (seconds).
    static AdmissionLimits admissionLimitsFromDefaults();
    static LMQConnection::Limits connectionLimitsFromDefaults();

    // What takes a client off the listening socket: accept4 (non-blocking, close-on-exec) unless
    // a test puts a function of its own in its place, answering a descriptor or -1 with errno set
    // as accept4 does (a process cannot be run out of descriptors inside a test). Main thread;
    // before or after resume().
    using AcceptFunction = std::function<int(int listeningDescriptor)>;
    void setAcceptFunctionForTesting(AcceptFunction accept);

    // Starts accepting: takes over the service manager's socket when LISTEN_PID and LISTEN_FDS
    // name this process (the first passed descriptor), else binds the socket path, replacing a
    // stale socket. A listener that binds holds the lock file "<socket path>.lock" while it
    // listens: a socket whose lock nobody holds is stale. False, with why, when the path is too
    // long, is taken by a live listener or by something that is not a socket, or the socket cannot
    // be made.
    bool resume(ErrorPtr* error = nullptr);
    void invalidate();
    bool isListening() const;

private:
    struct Acceptor;
    struct Admissions;

    LMQListener(std::filesystem::path socketPath, std::filesystem::path policyPath);
    // Asks the delegate about a client that has just connected.
    void didAccept(int descriptor);
    // Tells a client past the limits why and closes it; logged once per user and minute.
    void refuseOverLimit(int descriptor, uid_t user, const std::string& why);

    const std::filesystem::path mSocketPath;
    RLYEntitlementPolicy mPolicy;
    mutable std::mutex mMutex;
    std::weak_ptr<LMQListenerDelegate> mDelegate;
    LMQConnection::Limits mLimits;
    const std::shared_ptr<Admissions> mAdmissions;
    const std::shared_ptr<RLYFrameBudget> mFrameBudget;
    std::shared_ptr<Acceptor> mAcceptor;
    AcceptFunction mAcceptFunction;
    std::unique_ptr<FileLock> mSocketLock;
    bool mInvalidated = false;
};
