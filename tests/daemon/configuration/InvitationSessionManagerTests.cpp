#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "daemon/configuration/LRNInvitationSessionManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKCourseInvitationRequests.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/LMQTransaction.h"
#include "platform/orvellakit/task/RLYError.h"
#include "platform/orvellakit/task/RLYTaskSession.h"
#include "platform/orvellakit/task/RLYWireMessage.h"
#include "tests/daemon/core/CoreTestEnvironment.h"
#include "tests/platform/orvellakit/InMemoryTransport.h"

namespace {

// The invitation-session manager on its own, its teachers played through in-memory transports
// as the browser would hand them over.
class InvitationSessionManagerTest : public CoreTest {
protected:
    std::shared_ptr<InMemoryTransport> found(const std::string& address)
    {
        auto transport = std::make_shared<InMemoryTransport>("teacher at " + address);
        manager->didFindInvitationSessionWithIPAddress(*browser, address, transport);
        if (!transport->invalidated) transport->handshake();
        runMainLoop();
        return transport;
    }
    // The end of request `requestID`'s error, as the teacher heard it.
    static ErrorPtr endError(const InMemoryTransport& transport, std::int64_t requestID)
    {
        auto end = transport.endOf(requestID);
        return end ? end->error : nullptr;
    }

    std::shared_ptr<OVKClassSessionBrowser> browser = OVKClassSessionBrowser::make();
    std::shared_ptr<LRNInvitationSessionManager> manager = LRNInvitationSessionManager::make();
    const std::size_t baselineTransactions = LMQTransaction::openCount();
};

TEST_F(InvitationSessionManagerTest, OneSessionPerAddressWhichIsFreeAgainOnceItsSessionDisconnectsOrEnds)
{
    auto first = found("10.0.0.7");
    ASSERT_TRUE(manager->isIPAddressConnected("10.0.0.7"));
    EXPECT_EQ(LMQTransaction::openCount(), baselineTransactions + 1);
    auto refused = found("10.0.0.7");
    EXPECT_TRUE(refused->invalidated);
    EXPECT_TRUE(log->contains("Invalidating new invitation session for ip address 10.0.0.7 because we are already connected to"));
    EXPECT_EQ(manager->invitationServer()->clientSessions().size(), 1u);
    // Another address is another teacher.
    auto other = found("10.0.0.8");
    EXPECT_FALSE(other->invalidated);

    struct Ending {
        const char* name;
        std::function<void(InMemoryTransport&)> end;
    };
    const Ending endings[] = {
        {"a broken protocol (503): invalidated at once",
         [](InMemoryTransport& transport) { transport.interrupt(RLYErrorWithCodeAndUserInfo(kRLYUnavailableErrorCode)); }},
        {"a lost connection: disconnected",
         [](InMemoryTransport& transport) { transport.interrupt(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode)); }},
        {"the browser's removal: invalidated without a disconnection",
         [this](InMemoryTransport&) { manager->didRemoveInvitationSessionWithIPAddress(*browser, "10.0.0.7"); }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        ending.end(*first);
        runMainLoop();
        EXPECT_FALSE(manager->isIPAddressConnected("10.0.0.7"));
        first = found("10.0.0.7");
        EXPECT_FALSE(first->invalidated);
        EXPECT_TRUE(manager->isIPAddressConnected("10.0.0.7"));
    }
    // The disconnected one of those is invalidated after the grace time; each session closes what it opened.
    clock->advance(10.0);
    runMainLoop();
    EXPECT_EQ(manager->invitationServer()->clientSessions().size(), 2u);
    EXPECT_EQ(LMQTransaction::openCount(), baselineTransactions + 2);
    manager->didRemoveInvitationSessionWithIPAddress(*browser, "10.0.0.7");
    manager->didRemoveInvitationSessionWithIPAddress(*browser, "10.0.0.8");
    runMainLoop();
    EXPECT_TRUE(first->toldError && first->toldError->is(OVKErrorDomain, 6));
    EXPECT_TRUE(manager->invitationServer()->clientSessions().empty());
    EXPECT_EQ(LMQTransaction::openCount(), baselineTransactions);
}

TEST_F(InvitationSessionManagerTest, OnlyAValidInvitationIsServed)
{
    auto teacher = found("10.0.0.7");
    teacher->request(1, std::make_shared<OVKEmptyRequest>());
    auto invalid = std::make_shared<OVKInviteToCourseRequest>();
    teacher->request(2, invalid);
    auto unnamed = std::make_shared<OVKInviteToCourseRequest>();
    auto invitation = std::make_shared<OVKCourseInvitation>();
    invitation->courseIdentifier = GVFControlGroupIdentifier::make(UUID::random(), 4);
    invitation->instructorName = "Mr Fox";
    unnamed->invitation = invitation;
    teacher->request(3, unnamed);
    runMainLoop();

    ErrorPtr other = endError(*teacher, 1);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->is(RLYErrorDomain, kRLYRequestNotServedErrorCode)) << other->description();
    ErrorPtr noInvitation = endError(*teacher, 2);
    ASSERT_TRUE(noInvitation);
    EXPECT_TRUE(noInvitation->is(RLYErrorDomain, kRLYInvalidParameterErrorCode));
    EXPECT_EQ(noInvitation->userInfo().at(std::string(kRLYInvalidParameterErrorKey)), Value("request.invitation"));
    ErrorPtr noName = endError(*teacher, 3);
    ASSERT_TRUE(noName);
    EXPECT_EQ(noName->userInfo().at(std::string(kRLYInvalidParameterErrorKey)), Value("request.invitation.courseName"));
    EXPECT_TRUE(manager->courseInvitations().empty());

    ErrorPtr error;
    EXPECT_FALSE(manager->acceptCourseInvitationWithIdentifier(invitation->courseIdentifier, "1234", {}, &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(OVKErrorDomain, 12));
    EXPECT_EQ(error->userInfo().at(std::string(kOVKItemNameErrorKey)), Value(invitation->courseIdentifier->stringValue()));
}

}  // namespace
