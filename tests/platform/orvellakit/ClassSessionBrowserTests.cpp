/*
 * Drives the class session browser without network traffic: beacons are encoded in the test and
 * handed to the browser as datagrams, and time moves on a manual clock. The browser reports to
 * Owner, which records each call as a line of text that the tests take and compare. Beacon parsing
 * is tested first by itself, since the browser's counters depend on why a datagram was refused.
 * After that come the filters, the session limit, the timing of offers and removals, the counted
 * assertions, and stopping.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/product/OVKClassSessionBeacon.h"
#include "platform/orvellakit/product/OVKClassSessionBrowser.h"
#include "support/TemporaryDirectory.h"

namespace {

const UUID kOrganization = *UUID::fromString("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF");
const UUID kOtherOrganization = *UUID::fromString("11111111-2222-4333-8444-555555555555");

// The kind is left at its default, which is a class session. The defaults describe the class the
// fixture enrolls in when group is 3, so a test names only what differs.
OVKClassSessionBeacon classBeacon(std::uint16_t group, const char* address = "10.0.0.7", std::uint16_t flags = 0, UUID organization = kOrganization)
{
    OVKClassSessionBeacon beacon;
    beacon.flags = flags;
    ::inet_pton(AF_INET, address, &beacon.address);
    beacon.port = 45211;
    beacon.groupID = group;
    beacon.organizationUUID = organization;
    return beacon;
}

std::vector<std::uint8_t> bytesOf(const OVKClassSessionBeacon& beacon)
{
    // Copied into a vector so that tests can shorten, lengthen or patch the bytes.
    const auto bytes = beacon.encode();
    return {bytes.begin(), bytes.end()};
}

TEST(ClassSessionBeaconTest, WellFormedBeaconsReadBackAndEverythingElseIsRefusedWithWhy)
{
    const auto valid = bytesOf(classBeacon(3, "192.168.1.20", 2));
    std::optional<OVKClassSessionBeacon> read = OVKClassSessionBeacon::parse(valid);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, OVKClassSessionBeacon::Kind::ClassSession);
    EXPECT_EQ(read->flags, 2);
    EXPECT_EQ(read->port, 45211);
    EXPECT_EQ(read->groupID, 3);
    EXPECT_EQ(read->organizationUUID, kOrganization);
    EXPECT_EQ(GVFControlSessionIdentifier::dottedIPv4Address(read->address), "192.168.1.20");
    // Encoding the parsed beacon gives the same bytes again, so no field is lost or altered on the
    // way.
    EXPECT_EQ(bytesOf(*read), valid);

    OVKClassSessionBeacon invitation;
    invitation.kind = OVKClassSessionBeacon::Kind::InvitationSession;
    ::inet_pton(AF_INET, "192.168.1.21", &invitation.address);
    invitation.port = 7000;
    // An invitation carries neither organization nor group and is still well formed, whereas a
    // class beacon without an organization is refused below.
    ASSERT_TRUE(OVKClassSessionBeacon::parse(bytesOf(invitation)));

    using Refusal = OVKClassSessionBeacon::Refusal;
    // Works on a fresh copy, so each case differs from a valid beacon in one byte and can be
    // refused for that reason alone.
    const auto changed = [&](std::size_t at, std::uint8_t value) {
        auto bytes = valid;
        bytes[at] = value;
        return bytes;
    };
    auto longer = valid;
    // A single extra byte is enough to be oversized, and that is a different reason from being too
    // short.
    longer.push_back(0);
    auto invitationWithClass = bytesOf(invitation);
    // Byte 15 lies beyond the port in bytes 12 and 13. Setting it makes the invitation name a
    // class, which its kind does not allow.
    invitationWithClass[15] = 1;
    auto address = [&](const char* text) { return bytesOf(classBeacon(3, text)); };
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Refusal refusal;
    } refused[] = {
        {"empty", {}, Refusal::Malformed},
        {"short", std::vector<std::uint8_t>(valid.begin(), valid.end() - 1), Refusal::Malformed},
        {"oversized", longer, Refusal::Oversized},
        {"bad magic", changed(0, 'X'), Refusal::Malformed},
        {"another version", changed(4, 2), Refusal::UnknownVersion},
        {"unknown kind", changed(5, 3), Refusal::Malformed},
        {"port 0", [&] { auto b = valid; b[12] = b[13] = 0; return b; }(), Refusal::Malformed},
        {"no address", address("0.0.0.0"), Refusal::Malformed},
        {"multicast address", address("224.0.0.251"), Refusal::Malformed},
        {"broadcast address", address("255.255.255.255"), Refusal::Malformed},
        {"class of no organization", bytesOf(classBeacon(3, "10.0.0.7", 0, UUID())), Refusal::Malformed},
        {"invitation naming a class", invitationWithClass, Refusal::Malformed},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        Refusal refusal{};
        EXPECT_FALSE(OVKClassSessionBeacon::parse(c.bytes, &refusal));
        // The reason matters, not just the refusal: the browser keeps separate counts for
        // malformed and oversized beacons.
        EXPECT_EQ(refusal, c.refusal);
    }
}

// Keeps what the browser tells its owner, and answers no identity.
class Owner : public OVKClassSessionBrowserDelegate {
public:
    // With no identity to present, a connection attempt ends before any transport is made, so the
    // tests never connect to anything.
    std::shared_ptr<const Identity> clientIdentityForGroup(OVKClassSessionBrowser&, const GVFControlGroupIdentifier&) override { return nullptr; }
    std::vector<std::shared_ptr<const Certificate>> trustedAnchorCertificatesForGroup(OVKClassSessionBrowser&,
                                                                                     const GVFControlGroupIdentifier&) override
    {
        return {};
    }
    void classSessionDidBecomeConnectable(OVKClassSessionBrowser&, const SessionIdentifierPtr& identifier, std::uint64_t flags) override
    {
        // The flags go into the text so that a test can tell a repeated offer from one caused by
        // changed flags.
        events.push_back("connectable " + identifier->stringValue() + " " + std::to_string(flags));
    }
    void classSessionDidBecomeNotConnectable(OVKClassSessionBrowser&, const SessionIdentifierPtr& identifier, std::uint64_t) override
    {
        events.push_back("not connectable " + identifier->stringValue());
    }
    void didFindClassSession(OVKClassSessionBrowser&, const SessionIdentifierPtr& identifier, const std::shared_ptr<RLYTransport>&) override
    {
        events.push_back("found " + identifier->stringValue());
    }
    void didRemoveClassSession(OVKClassSessionBrowser&, const SessionIdentifierPtr& identifier) override
    {
        events.push_back("removed " + identifier->stringValue());
    }
    void didFailWithError(OVKClassSessionBrowser&, const ErrorPtr& error) override { events.push_back("failed " + error->description()); }

    // Empties the list as it returns it, so each expectation covers only what happened since the
    // previous take.
    std::vector<std::string> take() { return std::exchange(events, {}); }
    std::vector<std::string> events;
};

class ClassSessionBrowserTest : public ::testing::Test {
protected:
    // The members exist before this body runs, so the browser is made before its settings are
    // stored. They still count because browsing starts later, in each test. The root variable has
    // to be set before the standard defaults are fetched.
    ClassSessionBrowserTest()
    {
        ::setenv("LEARNERD_ROOT", (root.path() / "root").c_str(), 1);
        auto defaults = UserDefaults::standardDefaults();
        defaults->set("ClassSessionBeaconAddress", Value("127.0.0.1"));
        // Port 0 lets the system pick a free port, so runs side by side do not collide; the first
        // test checks that a real port came back.
        defaults->set("ClassSessionBeaconPort", Value(0));
        browser->setDelegate(owner);
        browser->setOrganizationUUIDs({kOrganization});
        browser->setEnrolledControlGroupIdentifiers({GVFControlGroupIdentifier::make(kOrganization, 3)});
    }
    // Enters at the point where a datagram has already been read, bypassing the socket.
    void receive(const OVKClassSessionBeacon& beacon) { browser->receiveDatagram(bytesOf(beacon)); }
    static std::string id(std::uint16_t group, const char* address = "10.0.0.7", const UUID& organization = kOrganization)
    {
        return organization.string() + ":" + std::to_string(group) + "@" + address;
    }

    TemporaryDirectory root;
    // Declared ahead of the browser, so the manual clock and the log sink are installed before the
    // browser is constructed.
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    TestLogSink::Installation log = TestLogSink::install();
    std::shared_ptr<OVKClassSessionBrowser> browser = OVKClassSessionBrowser::make();
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
};

TEST_F(ClassSessionBrowserTest, OnlySessionsTheSettingsLetPassAreOfferedAndKept)
{
    browser->startBrowsing();
    ASSERT_TRUE(browser->isBrowsing());
    EXPECT_NE(browser->beaconPort(), 0);

    receive(classBeacon(3));                                          // enrolled
    receive(classBeacon(4));                                          // the organization's, not enrolled
    receive(classBeacon(3, "10.0.0.8", 0, kOtherOrganization));       // another organization's
    EXPECT_EQ(owner->take(), std::vector<std::string>{"connectable " + id(3) + " 0"});
    // Sessions that the filter turns away are not kept, not merely left unreported.
    EXPECT_EQ(browser->sessionCount(), 1u);

    // A shared device at its login screen may join any class of its organizations.
    browser->setAllowUnenrolledSessions(true);
    // The earlier beacon of group 4 left nothing behind, so it has to be heard again after the
    // setting changes. The other organization stays shut out even now.
    receive(classBeacon(4));
    receive(classBeacon(3, "10.0.0.8", 0, kOtherOrganization));
    EXPECT_EQ(owner->take(), std::vector<std::string>{"connectable " + id(4) + " 0"});

    // Unenrolled no longer: the unenrolled class is no longer connectable.
    browser->setAllowUnenrolledSessions(false);
    // The setter itself withdraws the offer; no beacon or clock step is needed. Group 3 is
    // enrolled and stays.
    EXPECT_EQ(owner->take(), std::vector<std::string>{"not connectable " + id(4)});

    // Invitation sessions only while they are allowed.
    OVKClassSessionBeacon invitation;
    invitation.kind = OVKClassSessionBeacon::Kind::InvitationSession;
    ::inet_pton(AF_INET, "10.0.0.9", &invitation.address);
    invitation.port = 7000;
    const std::size_t before = browser->sessionCount();
    receive(invitation);
    EXPECT_EQ(browser->sessionCount(), before);
    browser->setAllowInvitationSessions(true);
    // The refused invitation was not remembered either, so the same beacon has to arrive again.
    receive(invitation);
    EXPECT_EQ(browser->sessionCount(), before + 1);
}

TEST_F(ClassSessionBrowserTest, BadBeaconsAreCountedAndSessionsPastTheLimitDropped)
{
    // Stored before browsing starts, so the browser has the limit from its first beacon.
    UserDefaults::standardDefaults()->set("MaximumClassSessions", Value(2));
    browser->setAllowUnenrolledSessions(true);
    browser->startBrowsing();
    // Ten bytes are too few for a beacon and a hundred too many. Each datagram raises one counter
    // only, and neither makes a session.
    browser->receiveDatagram(std::vector<std::uint8_t>(10, 0));
    browser->receiveDatagram(std::vector<std::uint8_t>(100, 0));
    EXPECT_EQ(browser->malformedBeaconCount(), 1u);
    EXPECT_EQ(browser->oversizedBeaconCount(), 1u);
    EXPECT_EQ(browser->sessionCount(), 0u);

    receive(classBeacon(3));
    receive(classBeacon(4));
    // With a limit of 2, groups 3 and 4 keep their places and the newcomer is dropped; an older
    // session is not pushed out for it.
    receive(classBeacon(5));
    EXPECT_EQ(browser->sessionCount(), 2u);
    EXPECT_EQ(browser->droppedSessionCount(), 1u);
    // Value equality is strict by kind, so the count has to be published as an integer.
    EXPECT_EQ(browser->browserStateDictionary().at("Dropped Sessions"), Value(1));
}

TEST_F(ClassSessionBrowserTest, ASessionIsOfferedAgainOnNewFlagsAndAfterTheRetryIntervalAndRemovedWhenItsBeaconsStop)
{
    browser->startBrowsing();
    receive(classBeacon(3, "10.0.0.7", 2));
    EXPECT_EQ(owner->take(), std::vector<std::string>{"connectable " + id(3) + " 2"});
    // Same flags within the retry interval: the beacon renews the session but is not reported.
    receive(classBeacon(3, "10.0.0.7", 2));
    EXPECT_TRUE(owner->take().empty());
    receive(classBeacon(3, "10.0.0.7", 0));  // the teacher is no longer idle
    EXPECT_EQ(owner->take(), std::vector<std::string>{"connectable " + id(3) + " 0"});

    // Unconnected, it is offered again every retry interval while its beacons come.
    for (int second = 0; second < 4; ++second) {
        clock->advance(1.0);
        receive(classBeacon(3));
    }
    EXPECT_TRUE(owner->take().empty());
    clock->advance(1.0);
    receive(classBeacon(3));
    EXPECT_EQ(owner->take(), std::vector<std::string>{"connectable " + id(3) + " 0"});

    // No beacon for the lifetime: removed.
    clock->advance(4.0);
    // The last beacon came at 5 s. At 9 s the session is still kept, and at 10 s it goes.
    EXPECT_TRUE(owner->take().empty());
    // Only time passes here, so the removal comes from the browser's own timer and not from a
    // later beacon.
    clock->advance(1.0);
    EXPECT_EQ(owner->take(), std::vector<std::string>{"removed " + id(3)});
    EXPECT_EQ(browser->sessionCount(), 0u);
}

TEST_F(ClassSessionBrowserTest, AnAssertionHoldsASessionWithoutBeaconsUntilItIsReleased)
{
    browser->startBrowsing();
    auto identifier = GVFControlSessionIdentifier::fromString(id(3));
    browser->acquireConnectWithoutBeaconAssertionForSessionIdentifier(identifier);
    // Assertions are counted: the second one adds a hold but no second offer.
    browser->acquireConnectWithoutBeaconAssertionForSessionIdentifier(identifier);
    EXPECT_EQ(owner->take(), std::vector<std::string>{"connectable " + id(3) + " 0"});
    // No beacon has been heard and the identifier carries no port, so 45211 is what the browser
    // falls back on.
    EXPECT_EQ(browser->stateDictionariesByClassSessionIdentifierString().at(id(3)).dictionary()->at("Address"), Value("10.0.0.7:45211"));

    // Six times the five seconds after which a session without beacons would otherwise be removed.
    clock->advance(30.0);
    EXPECT_EQ(browser->sessionCount(), 1u);
    // One of two holds is given back, so the session has to outlast the next two seconds as well.
    browser->releaseConnectWithoutBeaconAssertionForSessionIdentifier(identifier);
    clock->advance(2.0);
    EXPECT_EQ(browser->sessionCount(), 1u);
    browser->releaseConnectWithoutBeaconAssertionForSessionIdentifier(identifier);
    // The last release grants no new lifetime: the beacons are long overdue, so the session is
    // gone within a second.
    clock->advance(1.0);
    EXPECT_EQ(browser->sessionCount(), 0u);
    EXPECT_EQ(owner->take().back(), "removed " + id(3));
    // One release too many is logged and counts nothing.
    browser->releaseConnectWithoutBeaconAssertionForSessionIdentifier(identifier);
    // The count stays at 0 instead of wrapping to a huge unsigned number.
    EXPECT_EQ(browser->connectWithoutBeaconAssertionCount(), 0u);
    EXPECT_TRUE(log->contains("that is not held"));
}

TEST_F(ClassSessionBrowserTest, AClassWithoutAnIdentityOrAnchorsIsNotConnectedAndStoppingRemovesWhatWasOffered)
{
    browser->startBrowsing();
    receive(classBeacon(3));
    // Discards the offer, so that the check after stopping sees the removal alone.
    owner->take();
    // The session is known, but Owner returns a null identity, so the attempt ends with a log line
    // and the session stays.
    browser->connectToClassSessionWithIdentifier(GVFControlSessionIdentifier::fromString(id(3)));
    EXPECT_TRUE(log->contains("Not connecting to " + id(3) + ": there is no identity for its class"));
    // Group 9 was never heard, which is told apart from a known session that lacks an identity.
    browser->connectToClassSessionWithIdentifier(GVFControlSessionIdentifier::fromString(id(9)));
    EXPECT_TRUE(log->contains("No class session " + id(9) + " to connect to"));

    browser->stopBrowsing();
    // Stopping reports the removal of the offered session, so the owner is not left holding one
    // that no beacon will renew. A beacon port of 0 means not listening.
    EXPECT_EQ(owner->take(), std::vector<std::string>{"removed " + id(3)});
    EXPECT_EQ(browser->beaconPort(), 0);
    // A datagram that arrives after the stop must not bring the session back.
    receive(classBeacon(3));
    EXPECT_EQ(browser->sessionCount(), 0u);
}

}  // namespace
