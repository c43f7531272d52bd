#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/core/LRNTaskOperationDelegate.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakKeyMap.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKClassSessionBrowser.h"
#include "platform/orvellakit/product/OVKCourseInvitation.h"
#include "platform/orvellakit/product/OVKInvitationSessionBrowserDelegate.h"
#include "platform/orvellakit/task/LMQTransaction.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"
#include "platform/orvellakit/task/RLYTaskServer.h"
#include "platform/orvellakit/task/RLYTaskServerDelegate.h"
#include "platform/orvellakit/task/RLYTransport.h"
#include "platform/orvellakit/task/RLYWireCoder.h"

class LRNInviteToCourseOperation;
class RLYOperation;
class RLYTaskSession;

// Owns the sessions of teachers who invite the student to a class: the class-session browser
// hands it each invitation session it connects, by the teacher's IPv4 address, and the manager
// serves them on a task server of its own, separate from the daemon's, which serves exactly one
// request, OVKInviteToCourseRequest (LRNInviteToCourseOperation), on the manager's own queue.
//
// One session per teacher address: a second one found while the first is connected is refused.
// An address is free again once its session disconnects or is invalidated, whichever comes first.
// One live invitation per class: a newer one cancels the older. A teacher whose class the student
// is not enrolled in (or has left) hears so 1.0 s after connecting, unless it sends its
// invitation first. A disconnected session that is not back within "DisconnectedSessionTimeout"
// seconds is invalidated with the task layer's 4; the browser's removal of an address invalidates
// its sessions with product-domain 6. Each session holds the process open (a transaction) from its
// first connection to its invalidation. Main thread only.
class LRNInvitationSessionManager final : public Object,
                                          public OVKInvitationSessionBrowserDelegate,
                                          public RLYTaskServerDelegate,
                                          public LRNTaskOperationDelegate {
public:
    static constexpr std::string_view kAssertEnrollmentStatePerform = "assertEnrollmentStateForSession";
    static constexpr std::string_view kInvalidateSessionPerform = "invalidateSession";
    // Seconds between a teacher's connection and the not-enrolled notice.
    static constexpr double kAssertEnrollmentStateDelay = 1.0;
    // The product-domain code of an invitation for a class the student is in.
    static constexpr std::int64_t kAlreadyEnrolledErrorCode = 201;

    static std::shared_ptr<LRNInvitationSessionManager> make();
    ~LRNInvitationSessionManager() override;

    // The request classes the invitation sessions' server serves (OVKInviteToCourseRequest).
    static RLYWireCoder::ClassSet servedRequestClassNames();

    const std::shared_ptr<OVKClassSessionBrowser>& sessionBrowser() const { return mSessionBrowser; }
    // Keeps the browser and makes the manager its invitation-session delegate.
    void setSessionBrowser(std::shared_ptr<OVKClassSessionBrowser> sessionBrowser);

    // The base of the student identifiers of ad-hoc classes, as the daemon last gave it; the
    // manager's task server tells its clients, as the daemon's does.
    const std::optional<std::string>& adHocBaseUserIdentifier() const { return mAdHocBaseUserIdentifier; }
    void setAdHocBaseUserIdentifier(std::optional<std::string> identifier);

    // The invitations of the live invitation operations, in no particular order.
    std::vector<std::shared_ptr<const OVKCourseInvitation>> courseInvitations() const;
    // Hands the student's acceptance (the code and the student's information) to the class's live
    // invitation; false, with product-domain 12 naming the class, when it has none.
    bool acceptCourseInvitationWithIdentifier(const std::shared_ptr<const GVFControlGroupIdentifier>& courseIdentifier,
                                              const std::string& pin, const Value::Dictionary& studentInformation, ErrorPtr* error);

    const std::shared_ptr<RLYTaskServer>& invitationServer() const { return mInvitationServer; }
    const std::shared_ptr<RLYOperationQueue>& operationQueue() const { return mOperationQueue; }
    // Whether a connected session of that teacher address holds it.
    bool isIPAddressConnected(const std::string& address) const;

    // Tells the session's teacher that the student is not enrolled in its class.
    void assertEnrollmentStateForSession(const std::shared_ptr<RLYTaskSession>& session);
    // Invalidates the session with the task layer's 4; moves to the main thread when called elsewhere.
    void invalidateSession(const std::shared_ptr<RLYTaskSession>& session);
    void invitationOperationDidFinish(const RLYOperation& operation);
    void enqueuedOperationDidFail(const RLYOperation& operation);

    // Browser delegate.
    std::shared_ptr<const Identity> browserNeedsClientIdentityForInvitationSession(OVKClassSessionBrowser& browser) override;
    void didFindInvitationSessionWithIPAddress(OVKClassSessionBrowser& browser, const std::string& address,
                                               const std::shared_ptr<RLYTransport>& transport) override;
    void didRemoveInvitationSessionWithIPAddress(OVKClassSessionBrowser& browser, const std::string& address) override;

    // Task-server delegate.
    bool shouldConnectWithTransport(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session,
                                    const std::shared_ptr<RLYTransport>& transport) override;
    void clientSessionDidConnect(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session) override;
    std::shared_ptr<RLYTaskOperation> operationForRequest(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session,
                                                          const std::shared_ptr<Object>& request, ErrorPtr* error) override;
    void enqueueOperation(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session,
                          const std::shared_ptr<RLYOperation>& operation) override;
    void didInterruptWithError(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session, const ErrorPtr& error) override;
    void clientSessionDidDisconnect(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session) override;
    void clientSessionDidInvalidate(RLYTaskServer& server, const std::shared_ptr<RLYTaskSession>& session) override;

    // Operation delegate: children run on the manager's queue.
    void needsToEnqueueOperation(LRNTaskOperation& sender, const std::shared_ptr<RLYOperation>& operation) override;

    std::string_view className() const override { return "LRNInvitationSessionManager"; }

private:
    struct Connection {
        std::weak_ptr<RLYTransport> transport;
        std::weak_ptr<RLYTaskSession> session;
    };

    LRNInvitationSessionManager() = default;
    void setUp();
    // The teacher address of the session: of its transport, or, once that is gone, the one it connected from.
    std::optional<std::string> addressOfSession(const std::shared_ptr<RLYTaskSession>& session) const;
    // Frees the address when this session holds it.
    void releaseAddressOfSession(const std::shared_ptr<RLYTaskSession>& session);

    std::shared_ptr<RLYTaskServer> mInvitationServer;
    std::shared_ptr<RLYOperationQueue> mOperationQueue;
    WeakKeyMap<RLYTransport, std::string> mIPAddressesByTransport;
    std::map<std::string, Connection> mConnectedTransportsByIPAddress;
    // By the class identifier's string form.
    std::map<std::string, std::shared_ptr<LRNInviteToCourseOperation>> mInvitationOperationsByCourseIdentifier;
    // The address each session connected from, for after its transport is gone.
    WeakKeyMap<RLYTaskSession, std::string> mIPAddressesBySession;
    // Open from a session's first connection until its invalidation.
    WeakKeyMap<RLYTaskSession, std::shared_ptr<LMQTransaction>> mTransactionsBySession;
    std::shared_ptr<OVKClassSessionBrowser> mSessionBrowser;
    std::optional<std::string> mAdHocBaseUserIdentifier;
};
