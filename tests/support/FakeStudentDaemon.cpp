/*
 * Listens on a socket in a temporary directory and plays the daemon's side of a session. A new
 * connection is passed to the main run loop, where take() wraps it in a transport that reports to
 * this object; didReceiveMessage() then records each request and runs the answer registered for
 * its class. Answers and tests end a request through finish(), which clears its open flag, so it
 * is ended once at most. Ended requests stay in mRequests, and the pointers handed to tests stay
 * valid as long as the daemon lives.
 */
#include "support/FakeStudentDaemon.h"

#include <unistd.h>

#include <set>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/PropertyListFile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UUID.h"
#include "platform/orvellakit/task/LMQConnection.h"
#include "platform/orvellakit/task/LMQListener.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYLMQTransport.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

FakeStudentDaemon::FakeStudentDaemon() : mSocketPath(mRoot / "run" / "com.quillon.learnerd") {}

std::shared_ptr<FakeStudentDaemon> FakeStudentDaemon::make()
{
    auto daemon = std::shared_ptr<FakeStudentDaemon>(new FakeStudentDaemon());
    std::filesystem::create_directories(daemon->mRoot / "run");
    std::filesystem::permissions(daemon->mRoot / "run", std::filesystem::perms::owner_all);
    const auto policyPath = daemon->mRoot / "Entitlements.plist";
    const Value policy = Value::Dictionary{{"Rules", Value::Array{Value::Dictionary{
                                                         {"UID", Value(std::int64_t(::geteuid()))},
                                                         {"Entitlements", Value::Dictionary{{"com.quillon.learnerd-access", Value(true)}}}}}}};
    PropertyListFile::write(policyPath, policy, AtomicFile::kDefaultPermissions);
    daemon->mListener = LMQListener::make(daemon->mSocketPath, policyPath);
    // The delegate is passed as a shared object, which a constructor could not do with itself;
    // hence the set-up in make().
    daemon->mListener->setDelegate(daemon);
    daemon->mListener->resume();
    return daemon;
}

FakeStudentDaemon::~FakeStudentDaemon()
{
    if (mListener) mListener->invalidate();
    for (const auto& transport : mTransports) transport->invalidate();
}

bool FakeStudentDaemon::shouldAcceptNewConnection(LMQListener&, const std::shared_ptr<LMQConnection>& connection)
{
    // The task may run after the daemon is gone. The weak reference then fails to lock, and the
    // connection is dropped with the task.
    std::weak_ptr<FakeStudentDaemon> weakSelf = weakAs<FakeStudentDaemon>();
    RunLoop::main().execute([weakSelf, connection] {
        if (const auto self = weakSelf.lock()) self->take(connection);
    });
    return true;
}

void FakeStudentDaemon::take(const std::shared_ptr<LMQConnection>& connection)
{
    auto transport = RLYLMQTransport::make(connection);
    transport->setDelegate(weakAs<FakeStudentDaemon>());
    // Takes the names registered at this moment; a class registered later is allowed only on
    // connections taken after that.
    const auto names = ClassRegistry::shared().names();
    transport->setAllowedClasses(RLYWireCoder::ClassSet(names.begin(), names.end()));
    // Delegate and allowed classes are set before messages can flow, so the first one finds both.
    transport->resume();
    mTransports.push_back(std::move(transport));
}

void FakeStudentDaemon::didReceiveMessage(RLYTransport& transport, const RLYWireMessage& message)
{
    // Holds because take() makes each transport that reports here, and makes them of this type.
    auto& local = static_cast<RLYLMQTransport&>(transport);
    using Kind = RLYWireMessage::Kind;
    switch (message.kind) {
    case Kind::Handshake:
        ++mHandshakes;
        local.sendMessage(RLYWireMessage::makeHandshakeReply(message.sessionUUID.value_or(UUID::random()), {}));
        return;
    case Kind::Request: {
        // The callback gives a plain reference, so the owning pointer is looked up for the request
        // to keep a weak one. A recorded request thus never keeps a connection alive.
        std::shared_ptr<RLYLMQTransport> owner;
        for (const auto& held : mTransports)
            if (held.get() == &local) owner = held;
        auto& request = mRequests.emplace_back(Request{message.requestID, message.request, owner});
        const auto found = mAnswers.find(request.className());
        if (found != mAnswers.end()) {
            // Runs a copy, since an answer may call answer() or hold() for its own class, which
            // would destroy the stored function while it runs.
            const Answer answer = found->second;
            answer(*this, request);
        }
        return;
    }
    case Kind::Cancel:
        for (auto& request : mRequests) {
            // The transport is compared too, because two clients may both have a request 1, and a
            // cancel from one must not end the other's.
            if (request.requestID != message.requestID || !request.open || request.transport.lock().get() != &local) continue;
            request.cancelled = true;
            finish(request, Value(), RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode));
        }
        return;
    default: return;
    }
}

void FakeStudentDaemon::didInterruptWithError(RLYTransport& transport, const ErrorPtr&)
{
    // Has to come before the erase: that may release the last owner of the transport, after which
    // the weak pointers would lock to null and match nothing.
    for (auto& request : mRequests)
        if (request.transport.lock().get() == &transport) request.open = false;
    std::erase_if(mTransports, [&](const auto& held) { return held.get() == &transport; });
}

void FakeStudentDaemon::answer(std::string className, Answer answer) { mAnswers[std::move(className)] = std::move(answer); }

void FakeStudentDaemon::answerWith(std::string className, Value result, ErrorPtr error)
{
    // The lambda keeps its result and error and passes copies on, so one registration serves any
    // number of requests.
    answer(std::move(className), [result = std::move(result), error = std::move(error)](FakeStudentDaemon& daemon, Request& request) {
        daemon.finish(request, result, error);
    });
}

void FakeStudentDaemon::finish(Request& request, Value result, ErrorPtr error)
{
    // Finishing a request that was already answered, cancelled or cut off does nothing, so a test
    // need not check first.
    if (!request.open) return;
    request.open = false;
    if (const auto transport = request.transport.lock())
        transport->sendMessage(RLYWireMessage::makeEnd(request.requestID, std::move(result), std::move(error)));
}

void FakeStudentDaemon::notify(Request& request, std::string name, Value::Dictionary userInfo)
{
    if (!request.open) return;
    if (const auto transport = request.transport.lock())
        transport->sendMessage(RLYWireMessage::makeRequestNotification(request.requestID, std::move(name), std::move(userInfo)));
}

void FakeStudentDaemon::postSessionNotification(std::string name, Value::Dictionary userInfo)
{
    // Name and user info are copied for each transport rather than moved, as the next one needs
    // them too.
    for (const auto& transport : mTransports) transport->sendMessage(RLYWireMessage::makeSessionNotification(name, userInfo));
}

void FakeStudentDaemon::dropConnections()
{
    // Empties the member first, so that a callback from invalidate() into didInterruptWithError()
    // cannot erase from the list this loop walks.
    auto transports = std::move(mTransports);
    mTransports.clear();
    for (auto& request : mRequests) request.open = false;
    for (const auto& transport : transports) transport->invalidate();
}

// Oldest first, closed and cancelled requests included, which is why last() can take the back
// element.
std::vector<FakeStudentDaemon::Request*> FakeStudentDaemon::requestsOf(std::string_view className)
{
    std::vector<Request*> found;
    for (auto& request : mRequests)
        if (request.className() == className) found.push_back(&request);
    return found;
}

FakeStudentDaemon::Request* FakeStudentDaemon::last(std::string_view className)
{
    const auto found = requestsOf(className);
    return found.empty() ? nullptr : found.back();
}
