/*
 * Keeps the running requests in one map guarded by mMutex. begin() adds an entry, and an ending
 * asked for by the host or by a test goes through end(), which takes the entry out, invalidates
 * its connection, closes its listener and passes the callback to mCallbacks. A vendor call travels
 * from Proxy to answerVendorCall(), whose deferred answer asks listen() for the request's socket.
 * Extension, Connection and Listener point back to the service weakly, so none of them keeps it
 * alive. The listener's acceptor and clients are worked on the main run loop, and callbacks are
 * handed to the executor only after mMutex is released.
 */
#include "platform/services/simulated/SimulatedExtensionHostingService.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/foundation/AsioSupport.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/DaemonSettings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/services/LMQListenerEndpoint.h"

namespace {

// The code is an ErrorCode value or kErrorRequestCancelled, which share one domain and so must
// stay distinct.
ErrorPtr hostingError(std::int64_t code, std::string description)
{
    return Error::make(std::string(SimulatedExtensionHostingService::kErrorDomain), code,
                       {{std::string(kErrorLocalizedDescriptionKey), Value(std::move(description))}});
}

}  // namespace

// One look-up's extension object: the callbacks its requests report to.
class SimulatedExtensionHostingService::Extension final : public HostedExtension {
public:
    Extension(std::weak_ptr<SimulatedExtensionHostingService> service, std::string identifier)
        : mService(std::move(service)), mIdentifier(std::move(identifier))
    {
    }

    const std::string& identifier() const override { return mIdentifier; }

    void setRequestCompletionBlock(RequestCompletion completion) override
    {
        std::lock_guard lock(mMutex);
        mCompletion = std::move(completion);
    }
    void setRequestCancellationBlock(RequestCancellation cancellation) override
    {
        std::lock_guard lock(mMutex);
        mCancellation = std::move(cancellation);
    }
    void setRequestInterruptionBlock(RequestInterruption interruption) override
    {
        std::lock_guard lock(mMutex);
        mInterruption = std::move(interruption);
    }

    // The input items are ignored. The service keeps only a weak reference to this object, so the
    // caller must hold on to it to hear of the request's ending. Once the service is gone nothing
    // begins and the completion is not called.
    void beginExtensionRequestWithInputItems(Value::Array, BeginCompletion completion) override
    {
        if (auto service = mService.lock()) service->begin(sharedAs<Extension>(), std::move(completion));
    }
    void cancelExtensionRequestWithIdentifier(const UUID& request) override
    {
        auto service = mService.lock();
        if (!service) return;
        {
            // The scope ends before end() is called because end() locks the same non-recursive
            // mutex. The identifier is recorded whether or not it still names a running request.
            std::lock_guard lock(service->mMutex);
            service->mCancelledRequests.push_back(request);
        }
        service->end(request, Ending::Cancelled, hostingError(kErrorRequestCancelled, "The host cancelled the request."));
    }
    std::shared_ptr<ExtensionContext> extensionContextForUUID(const UUID& request) override
    {
        auto service = mService.lock();
        if (!service) return nullptr;
        std::lock_guard lock(service->mMutex);
        auto it = service->mRequests.find(request);
        // A context is given only to the extension object that began the request; another object
        // from a second look-up gets nullptr even though both carry the same identifier. The
        // result is also nullptr for a request begun without a context.
        return it != service->mRequests.end() && it->second.extension.lock().get() == this ? it->second.context : nullptr;
    }

    // The callback of that ending, bound to the request; empty when none is set.
    std::function<void()> callback(Ending ending, const UUID& request, const ErrorPtr& error) const
    {
        // The block is copied into the returned function under the lock and run later without it,
        // so a block may set new blocks on this object. An ending already handed over keeps the
        // block that was set at that time.
        std::lock_guard lock(mMutex);
        switch (ending) {
        case Ending::Completed:
            if (mCompletion) return [call = mCompletion, request] { call(request); };
            break;
        case Ending::Cancelled:
            if (mCancellation) return [call = mCancellation, request, error] { call(request, error); };
            break;
        case Ending::Interrupted:
            if (mInterruption) return [call = mInterruption, request] { call(request); };
            break;
        }
        return {};
    }

    std::string_view className() const override { return "SimulatedHostedExtension"; }

private:
    // Weak, since callers may keep an extension object longer than the service; each use locks it
    // first.
    const std::weak_ptr<SimulatedExtensionHostingService> mService;
    const std::string mIdentifier;
    mutable std::mutex mMutex;
    RequestCompletion mCompletion;
    RequestCancellation mCancellation;
    RequestInterruption mInterruption;
};

// One request's connection to the vendor; valid until the request ends.
class SimulatedExtensionHostingService::Connection final : public ExtensionAuxiliaryConnection {
public:
    Connection(std::weak_ptr<SimulatedExtensionHostingService> service, UUID request, std::shared_ptr<const LMQInterface> vendorInterface)
        : mService(std::move(service)), mRequest(request), mVendorInterface(std::move(vendorInterface))
    {
    }

    std::shared_ptr<ExtensionRemoteObjectProxy> remoteObjectProxyWithErrorHandler(ErrorHandler errorHandler) override;

    // Called when the request ends or the service is destroyed. There is no way back to valid, so
    // a proxy kept past that point stays dead.
    void invalidate() { mValid.store(false); }
    bool isValid() const { return mValid.load(); }
    // A context that gave no vendor interface declares nothing, so every call on its connection
    // ends as an unknown call.
    bool vendorDeclares(std::string_view callName) const { return mVendorInterface && mVendorInterface->declaresCall(callName); }

    const std::weak_ptr<SimulatedExtensionHostingService> mService;
    const UUID mRequest;

private:
    const std::shared_ptr<const LMQInterface> mVendorInterface;
    // Atomic because the thread that ends a request writes it while an answer may be reading it on
    // the executor, without mMutex.
    std::atomic<bool> mValid{true};
};

// What the host calls the vendor through. It shares ownership of the connection, so the connection
// can still be asked whether it is valid after the request has left the map. The call's arguments
// are dropped; only its name decides the answer.
class SimulatedExtensionHostingService::Proxy final : public ExtensionRemoteObjectProxy {
public:
    Proxy(std::shared_ptr<Connection> connection, ExtensionAuxiliaryConnection::ErrorHandler errorHandler)
        : mConnection(std::move(connection)), mErrorHandler(std::move(errorHandler))
    {
    }

    void call(const std::string& callName, Value::Array, Reply reply) override
    {
        if (auto service = mConnection->mService.lock())
            service->answerVendorCall(mConnection->mRequest, mConnection, callName, std::move(reply), mErrorHandler);
    }

private:
    const std::shared_ptr<Connection> mConnection;
    const ExtensionAuxiliaryConnection::ErrorHandler mErrorHandler;
};

std::shared_ptr<ExtensionRemoteObjectProxy> SimulatedExtensionHostingService::Connection::remoteObjectProxyWithErrorHandler(
    ErrorHandler errorHandler)
{
    return std::make_shared<Proxy>(sharedAs<Connection>(), std::move(errorHandler));
}

// A vendor's listening socket, run by the main run loop: it accepts clients and keeps them open
// until it closes. The handlers hold it.
class SimulatedExtensionHostingService::Listener final : public std::enable_shared_from_this<Listener> {
public:
    // Binds `path`, replacing what a request of an earlier run may have left there (the directory
    // is this user's alone). nullptr when it cannot.
    static std::shared_ptr<Listener> open(const std::filesystem::path& path, std::weak_ptr<SimulatedExtensionHostingService> service)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = path.string();
        // The path must fit with its terminating null, so a length equal to the array's size is
        // already too long: with the 108 bytes Linux has, 107 characters pass and 108 do not.
        if (text.size() >= sizeof address.sun_path) return nullptr;
        std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
        struct stat status {};
        // lstat does not follow a link, and only a socket is removed. A regular file or a link at
        // the path stays, bind then fails and the caller gets nullptr.
        if (::lstat(text.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) ::unlink(text.c_str());
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (descriptor < 0) return nullptr;
        if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(descriptor, 8) != 0) {
            ::close(descriptor);
            return nullptr;
        }
        // Plain new, because make_shared cannot reach the private constructor. The listener must
        // be owned by a shared_ptr before acceptNext() or close() calls shared_from_this().
        auto listener = std::shared_ptr<Listener>(new Listener(path, std::move(service), descriptor));
        // Posted, as the caller may be on any thread while the acceptor is used on the main run
        // loop. A close() called after open() posts its work behind this, so the first wait has
        // started by the time it is cancelled.
        asio::post(RunLoop::main().ioContext(), [listener] { listener->acceptNext(); });
        return listener;
    }

    // Removes the socket now; the run loop closes it and the clients it kept.
    void close()
    {
        ::unlink(mPath.c_str());
        // The acceptor, clients and timer belong to the run loop, so they are torn down there; the
        // captured pointer keeps the listener alive until that has run, even when the request has
        // already dropped it.
        asio::post(RunLoop::main().ioContext(), [self = shared_from_this()] {
            asio::error_code ignored;
            self->mAcceptor.close(ignored);
            self->mClients.clear();
            if (self->mRetryTimer) self->mRetryTimer->invalidate();
            self->mRetryTimer.reset();
        });
    }

private:
    Listener(std::filesystem::path path, std::weak_ptr<SimulatedExtensionHostingService> service, int descriptor)
        : mPath(std::move(path)), mService(std::move(service)), mAcceptor(RunLoop::main().ioContext())
    {
        asio::error_code ignored;
        mAcceptor.assign(asio::local::stream_protocol(), descriptor, ignored);
    }

    void acceptNext()
    {
        // Waits only for the socket to become readable; accept4 in acceptWaiting() takes the
        // clients, which leaves its error code to choose the next step. The pending handler owns
        // the listener.
        mAcceptor.async_wait(asio::socket_base::wait_read, [self = shared_from_this()](const asio::error_code& ec) {
            // A wait that had already succeeded when close() ran does not report
            // operation_aborted, hence the second test.
            if (ec == asio::error::operation_aborted || !self->mAcceptor.is_open()) return;
            self->acceptWaiting();
        });
    }

    // Accepts every client that is waiting, then waits for more.
    void acceptWaiting()
    {
        // May be empty once the service is gone; clients are then accepted without being counted.
        const auto service = mService.lock();
        for (;;) {
            int descriptor = -1;
            // Stands as the reason when a test makes accepting fail: accept4 is skipped, the
            // descriptor stays -1 and the code leads to acceptLater() as a real shortage would.
            int code = EMFILE;
            if (!service || !service->acceptsFail()) {
                descriptor = ::accept4(mAcceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                code = errno;
            }
            if (descriptor < 0) {
                // These concern a single attempt or a client that gave up, not the listener, so
                // the next client is tried at once. EAGAIN means the backlog is empty, and waiting
                // for readability starts again.
                if (code == EINTR || code == ECONNABORTED) continue;
                if (code == EAGAIN || code == EWOULDBLOCK) return acceptNext();
                return acceptLater(code);
            }
            // The first success ends the episode: exchange() hands the count to the log line and
            // sets it to zero, so the next failure is logged again and starts from the shortest
            // delay.
            if (mFailures > 0)
                Log::general().log("The teacher extension's listener accepts clients again after %llu failed attempts",
                                   static_cast<unsigned long long>(std::exchange(mFailures, 0)));
            // Counted before the limit is applied, so a seventeenth client adds to the count
            // although it is closed at once.
            if (service) service->countAcceptedClient();
            if (mClients.size() >= kMaximumKeptClients) {
                ::close(descriptor);
                continue;
            }
            asio::local::stream_protocol::socket client(mAcceptor.get_executor());
            asio::error_code ignored;
            client.assign(asio::local::stream_protocol(), descriptor, ignored);
            mClients.push_back(std::move(client));
        }
    }

    // Accepting failed (out of descriptors or memory): the socket stays readable, so trying again
    // at once would spin the main run loop. Clients wait in the backlog meanwhile; one line tells
    // of the episode, not one per attempt.
    void acceptLater(int code)
    {
        if (mFailures++ == 0)
            Log::general().error("The teacher extension's listener cannot accept clients: %{public}s; trying again with growing delays",
                                 std::strerror(code));
        // mFailures is at least 1 here. The first failure waits 0.1 s, then 0.2, 0.4, 0.8, 1.6 and
        // 3.2; the seventh would give 6.4 and is held to 5. Limiting the exponent to 16 keeps the
        // cast to int in range however long the episode lasts.
        const double delay = std::min(kLongestAcceptRetryDelay,
                                      kFirstAcceptRetryDelay * std::ldexp(1.0, static_cast<int>(std::min<std::uint64_t>(mFailures - 1, 16))));
        // The timer refers to the listener weakly, so a pending retry does not keep it alive. No
        // readability wait is pending meanwhile; this timer alone resumes accepting.
        mRetryTimer = RunLoop::main().scheduleTimer(delay, [weak = weak_from_this()](Timer&) {
            if (auto self = weak.lock(); self && self->mAcceptor.is_open()) self->acceptWaiting();
        });
    }

    const std::filesystem::path mPath;
    const std::weak_ptr<SimulatedExtensionHostingService> mService;
    asio::local::stream_protocol::acceptor mAcceptor;
    std::vector<asio::local::stream_protocol::socket> mClients;
    std::shared_ptr<Timer> mRetryTimer;
    // Failed accepts in a row.
    std::uint64_t mFailures = 0;
};

SimulatedExtensionHostingService::SimulatedExtensionHostingService(std::shared_ptr<const ApplicationRegistry> registry,
                                                                   std::filesystem::path socketDirectory)
    : mRegistry(std::move(registry)), mSocketDirectory(std::move(socketDirectory))
{
}

// Requests still running get no callback. Listeners have to be closed explicitly: a pending wait
// handler owns its listener, so dropping the map alone would leave the socket open and its file in
// place.
SimulatedExtensionHostingService::~SimulatedExtensionHostingService()
{
    for (auto& [identifier, request] : mRequests) {
        if (request.connection) request.connection->invalidate();
        if (request.listener) request.listener->close();
    }
}

// Every look-up is counted, failed ones too. A set error wins over the registry's answer.
std::shared_ptr<HostedExtension> SimulatedExtensionHostingService::extensionWithIdentifier(const std::string& identifier, ErrorPtr* error)
{
    {
        std::lock_guard lock(mMutex);
        ++mLookUpCount;
        if (mLookUpError) {
            setError(error, mLookUpError);
            return nullptr;
        }
    }
    // An unknown identifier or a missing application gives nullptr without touching the error,
    // which tells "not there" from a look-up that failed.
    if (identifier != kInstructorExtensionIdentifier || !mRegistry || !mRegistry->isApplicationInstalled(kInstructorApplicationIdentifier))
        return nullptr;
    return std::make_shared<Extension>(weakAs<SimulatedExtensionHostingService>(), identifier);
}

void SimulatedExtensionHostingService::begin(const std::shared_ptr<Extension>& extension, HostedExtension::BeginCompletion completion)
{
    // Stays empty when begins are set to give no identifier; the completion is still called, with
    // nothing in it.
    std::optional<UUID> identifier;
    {
        std::lock_guard lock(mMutex);
        ++mBegunRequestCount;
        if (!mBeginsGiveNoIdentifier) {
            identifier = UUID::random();
            Request request;
            request.extension = extension;
            // The cast gives nullptr when the registry makes no object or one that is not an
            // ExtensionContext; the request then runs without context or connection.
            if (!mContextsMissing)
                request.context = std::dynamic_pointer_cast<ExtensionContext>(ClassRegistry::shared().make(kInstructorHostContextClassName));
            if (request.context && !mConnectionsMissing) {
                request.connection = std::make_shared<Connection>(weakAs<SimulatedExtensionHostingService>(), *identifier,
                                                                  request.context->auxiliaryVendorInterface());
                request.context->setAuxiliaryConnection(request.connection);
            }
            // The entry is in the map before the completion is handed over, so the completion can
            // already fetch the context by its identifier.
            mRequests.emplace(*identifier, std::move(request));
        }
    }
    mCallbacks.execute([completion = std::move(completion), identifier] {
        if (completion) completion(identifier);
    });
}

bool SimulatedExtensionHostingService::end(const UUID& identifier, Ending ending, ErrorPtr error)
{
    Request request;
    {
        // Finding and removing the entry happen under one lock, so a request ends once: of two
        // threads ending it, the second finds nothing and returns false. The entry is moved to a
        // local so that the rest, and its destruction, run without mMutex.
        std::lock_guard lock(mMutex);
        auto it = mRequests.find(identifier);
        if (it == mRequests.end()) return false;
        request = std::move(it->second);
        mRequests.erase(it);
    }
    // Invalidated before the callback is handed over, so vendor answers still waiting in the
    // executor report kErrorConnectionInvalid.
    if (request.connection) request.connection->invalidate();
    if (request.listener) request.listener->close();
    // When the host has released the extension object nobody is told, yet the request has ended
    // and the result is true. Only the cancellation callback uses the error.
    if (auto extension = request.extension.lock()) {
        if (std::function<void()> callback = extension->callback(ending, identifier, error)) mCallbacks.execute(std::move(callback));
    }
    return true;
}

// The set connection error is copied when the call is made, so changing it later does not affect a
// call already under way. Validity is read only when the answer runs.
void SimulatedExtensionHostingService::answerVendorCall(const UUID& request, const std::shared_ptr<Connection>& connection,
                                                        const std::string& callName, ExtensionRemoteObjectProxy::Reply reply,
                                                        ExtensionAuxiliaryConnection::ErrorHandler errorHandler)
{
    ErrorPtr connectionError;
    {
        std::lock_guard lock(mMutex);
        ++mVendorCallCount;
        connectionError = mConnectionError;
    }
    // Whether the request still runs is asked when the answer goes, as a transport would find out.
    mCallbacks.execute([weak = weakAs<SimulatedExtensionHostingService>(), request, connection, callName, reply = std::move(reply),
                        errorHandler = std::move(errorHandler), connectionError] {
        auto fail = [&](ErrorPtr error) {
            if (errorHandler) errorHandler(error);
        };
        auto service = weak.lock();
        // The order decides which error is reported: an ended request comes before a set
        // connection error, and that before an unknown call.
        if (!service || !connection->isValid()) return fail(hostingError(kErrorConnectionInvalid, "The request to the extension has ended."));
        if (connectionError) return fail(connectionError);
        // The name must both be declared by the vendor's interface and be the one call this vendor
        // answers; any other declared call is reported as unknown too.
        if (!connection->vendorDeclares(callName) || callName != kListenerEndpointCallName)
            return fail(hostingError(kErrorUnknownCall, "The extension's interface has no call \"" + callName + "\"."));
        // Done before looking at the reply, so a call without one still binds the socket.
        const std::string socketPath = service->listen(request);
        if (!reply) return;
        // An empty argument list is how the vendor says it has no endpoint; the error handler is
        // not used for this.
        if (socketPath.empty()) return reply({});
        auto endpoint = std::make_shared<LMQListenerEndpoint>();
        endpoint->socketPath = socketPath;
        reply({Value(std::shared_ptr<const Object>(std::move(endpoint)))});
    });
}

std::string SimulatedExtensionHostingService::listen(const UUID& identifier)
{
    std::lock_guard lock(mMutex);
    auto it = mRequests.find(identifier);
    // The request may end on another thread between the validity check and this lock.
    if (it == mRequests.end()) return {};
    // The file name has 36 characters: 27 of the extension's identifier, a dash and the first 8 of
    // the request's. Keeping it short leaves the directory more of the limit Listener::open()
    // checks.
    const std::filesystem::path path =
        mSocketDirectory / (std::string(kInstructorExtensionIdentifier) + "-" + identifier.string().substr(0, 8));
    // Later asks of the same request return the same path. After a failure the listener stays
    // null, so the next ask tries again.
    if (!it->second.listener) {
        if (!DaemonSettings::ensurePrivateDirectory(mSocketDirectory, "extensions' socket directory")) return {};
        it->second.listener = Listener::open(path, weakAs<SimulatedExtensionHostingService>());
        if (!it->second.listener) return {};
    }
    return path.string();
}

// Called by listeners from the main run loop, hence the lock. The listener must not be called back
// while mMutex is held.
void SimulatedExtensionHostingService::countAcceptedClient()
{
    std::lock_guard lock(mMutex);
    ++mAcceptedClientCount;
}

void SimulatedExtensionHostingService::setLookUpError(ErrorPtr error)
{
    std::lock_guard lock(mMutex);
    mLookUpError = std::move(error);
}

void SimulatedExtensionHostingService::setBeginsGiveNoIdentifier(bool none)
{
    std::lock_guard lock(mMutex);
    mBeginsGiveNoIdentifier = none;
}

// Read only in begin(), so requests already running keep their context. Without a context there is
// no connection either.
void SimulatedExtensionHostingService::setContextsMissing(bool missing)
{
    std::lock_guard lock(mMutex);
    mContextsMissing = missing;
}

void SimulatedExtensionHostingService::setConnectionsMissing(bool missing)
{
    std::lock_guard lock(mMutex);
    mConnectionsMissing = missing;
}

// Takes effect at a listener's next attempt. After turning it off, a listener waiting for its
// retry timer resumes only when that fires, up to 5 seconds later.
void SimulatedExtensionHostingService::setAcceptsFail(bool fail)
{
    std::lock_guard lock(mMutex);
    mAcceptsFail = fail;
}

bool SimulatedExtensionHostingService::acceptsFail() const
{
    std::lock_guard lock(mMutex);
    return mAcceptsFail;
}

void SimulatedExtensionHostingService::setConnectionError(ErrorPtr error)
{
    std::lock_guard lock(mMutex);
    mConnectionError = std::move(error);
}

bool SimulatedExtensionHostingService::completeRequest(const UUID& request)
{
    return end(request, Ending::Completed, nullptr);
}

// Not entered in mCancelledRequests, which records the host's own cancels only.
bool SimulatedExtensionHostingService::cancelRequestFromExtension(const UUID& request, ErrorPtr error)
{
    return end(request, Ending::Cancelled, std::move(error));
}

bool SimulatedExtensionHostingService::interruptRequest(const UUID& request)
{
    return end(request, Ending::Interrupted, nullptr);
}

std::size_t SimulatedExtensionHostingService::lookUpCount() const
{
    std::lock_guard lock(mMutex);
    return mLookUpCount;
}

std::size_t SimulatedExtensionHostingService::begunRequestCount() const
{
    std::lock_guard lock(mMutex);
    return mBegunRequestCount;
}

// Ordered by identifier, as the map is, not by when the requests began.
std::vector<UUID> SimulatedExtensionHostingService::runningRequests() const
{
    std::lock_guard lock(mMutex);
    std::vector<UUID> running;
    for (const auto& [identifier, request] : mRequests) running.push_back(identifier);
    return running;
}

std::vector<UUID> SimulatedExtensionHostingService::cancelledRequests() const
{
    std::lock_guard lock(mMutex);
    return mCancelledRequests;
}

// Grows when the call arrives, before its answer runs, and includes calls that end in an error.
std::size_t SimulatedExtensionHostingService::vendorCallCount() const
{
    std::lock_guard lock(mMutex);
    return mVendorCallCount;
}

std::size_t SimulatedExtensionHostingService::acceptedClientCount() const
{
    std::lock_guard lock(mMutex);
    return mAcceptedClientCount;
}
