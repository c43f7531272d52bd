#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/Object.h"
#include "platform/orvellakit/task/LMQConnection.h"
#include "platform/orvellakit/task/RLYEntitlementPolicy.h"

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

    LMQListener(std::filesystem::path socketPath, std::filesystem::path policyPath);
    // Asks the delegate about a client that has just connected.
    void didAccept(int descriptor);

    const std::filesystem::path mSocketPath;
    RLYEntitlementPolicy mPolicy;
    mutable std::mutex mMutex;
    std::weak_ptr<LMQListenerDelegate> mDelegate;
    LMQConnection::Limits mLimits;
    std::shared_ptr<Acceptor> mAcceptor;
    std::unique_ptr<FileLock> mSocketLock;
    bool mInvalidated = false;
};
