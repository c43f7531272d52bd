#include "daemon/configuration/LRNInvitationSessionManager.h"

#include <utility>

#include "daemon/configuration/LRNConfigurationManager.h"
#include "daemon/configuration/LRNInviteToCourseOperation.h"
#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNTaskOperationContext.h"
#include "daemon/core/RLYTaskSessionStudentAdditions.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCourseInvitationRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYOperation.h"
#include "platform/orvellakit/task/RLYRemoteTransport.h"
#include "platform/orvellakit/task/RLYTaskSession.h"

namespace {

const Log& managerLog()
{
    static const Log& log = Log::general();
    return log;
}

// The browser removed the session's address.
constexpr std::int64_t kSessionRemovedErrorCode = 6;
// The class has no live invitation.
constexpr std::int64_t kNoInvitationErrorCode = 12;

}  // namespace

std::shared_ptr<LRNInvitationSessionManager> LRNInvitationSessionManager::make()
{
    std::shared_ptr<LRNInvitationSessionManager> manager(new LRNInvitationSessionManager());
    manager->setUp();
    return manager;
}

RLYWireCoder::ClassSet LRNInvitationSessionManager::servedRequestClassNames()
{
    return {std::string(OVKInviteToCourseRequest::kClassName)};
}

void LRNInvitationSessionManager::setUp()
{
    mInvitationServer = RLYTaskServer::make();
    mInvitationServer->setDelegate(weakAs<LRNInvitationSessionManager>());
    // The one request these sessions may send, and what an invitation holds.
    mInvitationServer->setServedClasses(servedRequestClassNames(),
                                        {"OVKCourseInvitation", "GVFControlGroupIdentifier", "Certificate"});
    mOperationQueue = RLYOperationQueue::make("com.quillon.learnerd.invitations");
}

LRNInvitationSessionManager::~LRNInvitationSessionManager()
{
    if (mInvitationServer) mInvitationServer->invalidate();
}

void LRNInvitationSessionManager::setSessionBrowser(std::shared_ptr<OVKClassSessionBrowser> sessionBrowser)
{
    mSessionBrowser = std::move(sessionBrowser);
    if (mSessionBrowser) mSessionBrowser->setInvitationSessionDelegate(sharedAs<LRNInvitationSessionManager>());
}

void LRNInvitationSessionManager::setAdHocBaseUserIdentifier(std::optional<std::string> identifier)
{
    mAdHocBaseUserIdentifier = std::move(identifier);
    if (mAdHocBaseUserIdentifier)
        mInvitationServer->setUserInfo(Value::Dictionary{{std::string(OVKTaskServerBaseStudentIdentifierUserInfoKey), *mAdHocBaseUserIdentifier}});
    else
        mInvitationServer->setUserInfo(std::nullopt);
}

// MARK: Invitations

std::vector<std::shared_ptr<const OVKCourseInvitation>> LRNInvitationSessionManager::courseInvitations() const
{
    std::vector<std::shared_ptr<const OVKCourseInvitation>> invitations;
    for (const auto& [course, operation] : mInvitationOperationsByCourseIdentifier)
        if (auto request = std::dynamic_pointer_cast<const OVKInviteToCourseRequest>(operation->request()))
            invitations.push_back(request->invitation);
    return invitations;
}

bool LRNInvitationSessionManager::acceptCourseInvitationWithIdentifier(const std::shared_ptr<const GVFControlGroupIdentifier>& courseIdentifier,
                                                                       const std::string& pin, const Value::Dictionary& studentInformation,
                                                                       ErrorPtr* error)
{
    const std::string course = courseIdentifier ? courseIdentifier->stringValue() : std::string();
    auto found = mInvitationOperationsByCourseIdentifier.find(course);
    if (found != mInvitationOperationsByCourseIdentifier.end() && !found->second->isCancelled() && !found->second->isFinished()) {
        found->second->acceptInvitationWithPin(pin, studentInformation);
        return true;
    }
    if (error) *error = OVKErrorWithCodeAndUserInfo(kNoInvitationErrorCode, {{std::string(kOVKItemNameErrorKey), course}});
    return false;
}

void LRNInvitationSessionManager::invitationOperationDidFinish(const RLYOperation& operation)
{
    const auto& invite = static_cast<const LRNInviteToCourseOperation&>(operation);
    auto found = mInvitationOperationsByCourseIdentifier.find(invite.invitation().courseIdentifier->stringValue());
    // A replaced invitation that ends later leaves its successor in place.
    if (found != mInvitationOperationsByCourseIdentifier.end() && found->second.get() == &invite)
        mInvitationOperationsByCourseIdentifier.erase(found);
}

void LRNInvitationSessionManager::enqueuedOperationDidFail(const RLYOperation& operation)
{
    const ErrorPtr error = operation.error();
    managerLog().error("%{public}@: %{public}@", operation.className(), error ? error->verboseDescription() : std::string());
}

// MARK: Addresses

bool LRNInvitationSessionManager::isIPAddressConnected(const std::string& address) const
{
    auto found = mConnectedTransportsByIPAddress.find(address);
    // A transport that is gone holds nothing.
    return found != mConnectedTransportsByIPAddress.end() && !found->second.transport.expired();
}

std::optional<std::string> LRNInvitationSessionManager::addressOfSession(const std::shared_ptr<RLYTaskSession>& session) const
{
    if (session->transport())
        if (const std::string* address = mIPAddressesByTransport.get(session->transport())) return *address;
    if (const std::string* address = mIPAddressesBySession.get(session)) return *address;
    return std::nullopt;
}

void LRNInvitationSessionManager::releaseAddressOfSession(const std::shared_ptr<RLYTaskSession>& session)
{
    std::optional<std::string> address = addressOfSession(session);
    if (!address) return;
    auto found = mConnectedTransportsByIPAddress.find(*address);
    if (found == mConnectedTransportsByIPAddress.end()) return;
    auto holder = found->second.session.lock();
    if (!holder || holder == session) mConnectedTransportsByIPAddress.erase(found);
}

// MARK: Browser delegate

std::shared_ptr<const Identity> LRNInvitationSessionManager::browserNeedsClientIdentityForInvitationSession(OVKClassSessionBrowser&)
{
    return LRNConfigurationManager::sharedManager()->adHocIdentity();
}

void LRNInvitationSessionManager::didFindInvitationSessionWithIPAddress(OVKClassSessionBrowser&, const std::string& address,
                                                                        const std::shared_ptr<RLYTransport>& transport)
{
    if (!transport) return;
    if (isIPAddressConnected(address)) {
        managerLog().info("Invalidating new invitation session for ip address %{public}@ because we are already connected to %{public}@",
                          address, mConnectedTransportsByIPAddress.at(address).transport.lock());
        transport->invalidate();
        return;
    }
    mIPAddressesByTransport.set(transport, address);
    mInvitationServer->connectWithClientTransport(transport);
}

void LRNInvitationSessionManager::didRemoveInvitationSessionWithIPAddress(OVKClassSessionBrowser&, const std::string& address)
{
    for (const auto& session : mInvitationServer->clientSessions())
        if (addressOfSession(session) == address) session->invalidateWithError(OVKErrorWithCodeAndUserInfo(kSessionRemovedErrorCode));
}

// MARK: Task-server delegate

bool LRNInvitationSessionManager::shouldConnectWithTransport(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session,
                                                             const std::shared_ptr<RLYTransport>& transport)
{
    if (transport != session->transport()) {
        managerLog().info("INVITE SESSION RECONNECTING %{public}@ with transport %{public}@", session, transport);
        return true;
    }
    managerLog().info("INVITE SESSION CONNECTING %{public}@", session);
    // One per session, so that its invalidation closes only what it opened.
    if (!mTransactionsBySession.get(session)) mTransactionsBySession.set(session, std::make_shared<LMQTransaction>());
    return true;
}

void LRNInvitationSessionManager::clientSessionDidConnect(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session)
{
    managerLog().info("INVITE SESSION CONNECTED %{public}@", session);
    if (const auto& transport = session->transport()) {
        if (const std::string* address = mIPAddressesByTransport.get(transport)) {
            mConnectedTransportsByIPAddress[*address] = Connection{transport, session};
            mIPAddressesBySession.set(session, *address);
        }
    }
    const auto identifier = lrn_sessionIdentifier(*session, nullptr);
    const auto group = identifier ? identifier->groupIdentifier() : nullptr;
    const auto record = group ? LRNConfigurationManager::sharedManager()->enrollmentRecordWithIdentifier(group) : nullptr;
    // A pending invalidation stays: the class is enrolled, so the teacher has its class session.
    if (record && !record->isTombstoned()) return;
    managerLog().info("INVITE SESSION ASSERTING UNENROLLED IN %{public}@", group);
    auto& loop = RunLoop::main();
    loop.cancelPerforms(session.get(), kInvalidateSessionPerform);
    loop.cancelPerforms(session.get(), kAssertEnrollmentStatePerform);
    loop.performAfterDelay(session, std::string(kAssertEnrollmentStatePerform), Value(), kAssertEnrollmentStateDelay,
                           [weak = weakAs<LRNInvitationSessionManager>()](const std::shared_ptr<Object>& target, const Value&) {
                               if (auto self = weak.lock())
                                   self->assertEnrollmentStateForSession(std::static_pointer_cast<RLYTaskSession>(target));
                           });
}

void LRNInvitationSessionManager::assertEnrollmentStateForSession(const std::shared_ptr<RLYTaskSession>& session)
{
    session->postNotification(std::string(OVKStudentDidAssertEnrollmentStateNotificationName),
                              {{std::string(OVKStudentEnrollmentStateUserInfoKey), false}});
}

void LRNInvitationSessionManager::clientSessionDidDisconnect(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session)
{
    managerLog().info("INVITE SESSION DISCONNECTED %{public}@", session);
    auto& loop = RunLoop::main();
    loop.cancelPerforms(session.get(), kAssertEnrollmentStatePerform);
    releaseAddressOfSession(session);
    loop.cancelPerforms(session.get(), kInvalidateSessionPerform);
    loop.performAfterDelay(session, std::string(kInvalidateSessionPerform), Value(), LRNDaemon::disconnectedSessionTimeout(),
                           [weak = weakAs<LRNInvitationSessionManager>()](const std::shared_ptr<Object>& target, const Value&) {
                               if (auto self = weak.lock()) self->invalidateSession(std::static_pointer_cast<RLYTaskSession>(target));
                           });
}

void LRNInvitationSessionManager::invalidateSession(const std::shared_ptr<RLYTaskSession>& session)
{
    if (!session) return;
    if (!RunLoop::isMainThread()) {
        RunLoop::main().execute([weak = weakAs<LRNInvitationSessionManager>(), session] {
            if (auto self = weak.lock()) self->invalidateSession(session);
        });
        return;
    }
    session->invalidateWithError(RLYErrorWithCodeAndUserInfo(LRNDaemon::kSessionTimedOutErrorCode));
}

void LRNInvitationSessionManager::clientSessionDidInvalidate(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session)
{
    managerLog().info("INVITE SESSION INVALIDATED %{public}@", session);
    // Whether or not a disconnection came first, the address is free again.
    releaseAddressOfSession(session);
    if (session->transport()) mIPAddressesByTransport.remove(session->transport());
    mIPAddressesBySession.remove(session);
    auto& loop = RunLoop::main();
    loop.cancelPerforms(session.get(), kInvalidateSessionPerform);
    loop.cancelPerforms(session.get(), kAssertEnrollmentStatePerform);
    mTransactionsBySession.remove(session);
}

void LRNInvitationSessionManager::didInterruptWithError(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session, const ErrorPtr& error)
{
    const std::optional<std::string> address = addressOfSession(session);
    const std::string why = error ? error->verboseDescription() : std::string("no error");
    if (error && error->is(RLYErrorDomain, kRLYUnavailableErrorCode)) {
        managerLog().error("INVITE SESSION INVALIDATING %{public}@ %{public}@", session, why);
        if (address && mSessionBrowser) mSessionBrowser->invitationSessionWithIPAddressInvalidated(*address);
        session->invalidate();
        return;
    }
    managerLog().error("INVITE SESSION INTERRUPTION %{public}@ %{public}@", session, why);
    if (address) {
        managerLog().error("INVITE SESSION DISCONNECTING %{public}@", *address);
        if (mSessionBrowser) mSessionBrowser->lostConnectionToInvitationSessionWithIPAddress(*address);
    }
    session->disconnect();
}

std::shared_ptr<RLYTaskOperation> LRNInvitationSessionManager::operationForRequest(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session,
                                                                                  const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    if (!std::dynamic_pointer_cast<const OVKInviteToCourseRequest>(request)) return nullptr;
    if (!LRNInviteToCourseOperation::validateRequest(request, error)) return nullptr;
    // The invitation came before the not-enrolled notice: the teacher knows.
    RunLoop::main().cancelPerforms(session.get(), kAssertEnrollmentStatePerform);
    const auto& invitation = static_cast<const OVKInviteToCourseRequest&>(*request).invitation;
    const auto record = LRNConfigurationManager::sharedManager()->enrollmentRecordWithIdentifier(invitation->courseIdentifier);
    if (record && !record->isTombstoned()) {
        if (error) *error = OVKErrorWithCodeAndUserInfo(kAlreadyEnrolledErrorCode);
        return nullptr;
    }
    // The class's teachers will be trusted through the invitation's anchors: they must vouch for
    // the teacher who sends it.
    if (!invitation->anchorCertificates.empty()) {
        auto remote = std::dynamic_pointer_cast<RLYRemoteTransport>(session->transport());
        const auto& presented = remote ? remote->peerCertificate() : nullptr;
        if (!presented || !presented->chainsToAnyOf(invitation->anchorCertificates)) {
            managerLog().error("INVITE SESSION %{public}@: The invitation's anchor certificates do not vouch for the teacher's certificate",
                               session);
            if (error)
                *error = RLYErrorWithCodeAndUserInfo(kRLYInvalidParameterErrorCode, {{std::string(kRLYInvalidParameterErrorKey),
                                                                                    Value("request.invitation.anchorCertificates")}});
            return nullptr;
        }
    }
    const std::string* address = session->transport() ? mIPAddressesByTransport.get(session->transport()) : nullptr;
    return LRNInviteToCourseOperation::make(request, LRNTaskOperationContext::makeWithIPAddress(address ? *address : std::string()),
                                            weakAs<LRNInvitationSessionManager>());
}

void LRNInvitationSessionManager::enqueueOperation(RLYTaskServer&, const std::shared_ptr<RLYTaskSession>& session,
                                                   const std::shared_ptr<RLYOperation>& operation)
{
    auto invite = std::dynamic_pointer_cast<LRNInviteToCourseOperation>(operation);
    if (!invite) {
        mOperationQueue->addOperation(operation);
        return;
    }
    const std::string course = invite->invitation().courseIdentifier->stringValue();
    // The newer invitation of a class replaces the older.
    if (auto found = mInvitationOperationsByCourseIdentifier.find(course); found != mInvitationOperationsByCourseIdentifier.end())
        found->second->cancel();
    mInvitationOperationsByCourseIdentifier[course] = invite;
    invite->addTarget(
        sharedAs<Object>(),
        [](Object& target, Operation& finished, const Value&) {
            static_cast<LRNInvitationSessionManager&>(target).invitationOperationDidFinish(static_cast<const RLYOperation&>(finished));
        },
        Operation::kEventDidFinish);
    invite->addTarget(
        sharedAs<Object>(),
        [](Object& target, Operation& failed, const Value&) {
            static_cast<LRNInvitationSessionManager&>(target).enqueuedOperationDidFail(static_cast<const RLYOperation&>(failed));
        },
        Operation::kEventDidFail);
    mOperationQueue->addOperation(operation);
    managerLog().info("INVITE SESSION %{public}@ enqueued operation: %{public}@", session, operation->className());
}

void LRNInvitationSessionManager::needsToEnqueueOperation(LRNTaskOperation&, const std::shared_ptr<RLYOperation>& operation)
{
    mOperationQueue->addOperation(operation);
}
