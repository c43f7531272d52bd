#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/management/GVFControlSessionIdentifier.h"
#include "platform/orvellakit/product/OVKClassSessionBrowserDelegate.h"
#include "platform/orvellakit/product/OVKInvitationSessionBrowserDelegate.h"

class Certificate;
class Identity;
class Timer;

// Finds teachers' class sessions and invitation sessions on the local network by their beacons
// (OVKClassSessionBeacon, docs/discovery.md) and hands over a transport for each session it
// connects. Both delegates are held weakly. Main thread only; the beacons are read there too.
//
// The settings say which sessions pass: a class session of an enrolled class; while unenrolled
// sessions are allowed, any class of one of the organizations; invitation sessions only while
// they are allowed. The owner hears that a passing class session is connectable (again whenever
// its flags change, and again every retry interval while it stays unconnected), asks to connect,
// and is handed the transport of a TLS connection that presented the class's identity and found
// the teacher's certificate chained to the class's anchors; it tells the browser when that
// connection is lost or invalidated. Invitation sessions are connected as soon as they pass, with
// the invitation delegate's identity, and handed to that delegate. A session whose beacons stop
// for the session lifetime is removed, unless a connect-without-beacon assertion holds it: such a
// session is present without beacons, at the teacher address of its identifier.
//
// A malformed or oversized beacon is dropped and counted; sessions past the table's limit are
// dropped and counted too. Settings (the daemon's user defaults, read when browsing starts):
//   "ClassSessionBeaconAddress"      where beacons arrive: a multicast group to join, or a
//                                    unicast address to bind; "239.255.86.43"
//   "ClassSessionBeaconPort"         45210 (0: any free port, see beaconPort())
//   "ClassSessionPort"               a teacher's port when it is reached without a beacon; 45211
//   "ClassSessionLifetime"           seconds without a beacon before a session is removed; 5
//   "ClassSessionRetryInterval"      seconds before an unconnected session is offered again; 5
//   "ClassSessionHandshakeTimeout"   seconds for a connection and its TLS handshake; 10
//   "MaximumClassSessions"           sessions known at once; 256
class OVKClassSessionBrowser final : public Object {
public:
    using SessionIdentifierPtr = std::shared_ptr<const GVFControlSessionIdentifier>;
    using GroupIdentifierPtr = std::shared_ptr<const GVFControlGroupIdentifier>;

    // The flag of a class session whose teacher is idle.
    static constexpr std::uint64_t kClassSessionFlagIdle = 2;

    static std::shared_ptr<OVKClassSessionBrowser> make();
    ~OVKClassSessionBrowser() override;

    std::shared_ptr<OVKClassSessionBrowserDelegate> delegate() const { return mDelegate.lock(); }
    void setDelegate(std::weak_ptr<OVKClassSessionBrowserDelegate> delegate) { mDelegate = std::move(delegate); }
    std::shared_ptr<OVKInvitationSessionBrowserDelegate> invitationSessionDelegate() const
    {
        return mInvitationSessionDelegate.lock();
    }
    void setInvitationSessionDelegate(std::weak_ptr<OVKInvitationSessionBrowserDelegate> delegate)
    {
        mInvitationSessionDelegate = std::move(delegate);
    }

    // MARK: Settings; each change applies at once to the sessions known.
    void setOrganizationUUIDs(std::set<UUID> organizationUUIDs);
    const std::set<UUID>& organizationUUIDs() const { return mOrganizationUUIDs; }
    void setEnrolledControlGroupIdentifiers(const std::vector<GroupIdentifierPtr>& groupIdentifiers);
    // The string forms of the enrolled classes.
    const std::set<std::string>& enrolledControlGroupIdentifiers() const { return mEnrolledGroups; }
    void setAllowUnenrolledSessions(bool allow);
    bool allowUnenrolledSessions() const { return mAllowUnenrolledSessions; }
    void setAllowInvitationSessions(bool allow);
    bool allowInvitationSessions() const { return mAllowInvitationSessions; }

    // MARK: Browsing
    // Starts listening for beacons; while browsing already, applies the settings again.
    void startBrowsing();
    // Stops listening; every session known is removed (and its owner told), connections being
    // made are abandoned.
    void stopBrowsing();
    bool isBrowsing() const { return mBrowsing; }

    // MARK: Class sessions
    // Connects to a connectable session that has no connection yet; anything else is logged and
    // left.
    void connectToClassSessionWithIdentifier(const SessionIdentifierPtr& identifier);
    // The session's connection broke the protocol, or was lost: it may be offered again.
    void classSessionInvalidated(const SessionIdentifierPtr& identifier);
    void lostConnectionToClassSession(const SessionIdentifierPtr& identifier);

    // MARK: Assertions, counted per session or address
    void acquireConnectWithoutBeaconAssertionForSessionIdentifier(const SessionIdentifierPtr& identifier);
    void releaseConnectWithoutBeaconAssertionForSessionIdentifier(const SessionIdentifierPtr& identifier);
    void acquireConnectWithoutBeaconAssertionForInvitationSessionWithIPAddress(const std::string& address);
    void releaseConnectWithoutBeaconAssertionForInvitationSessionWithIPAddress(const std::string& address);
    // How many assertions are held, in all.
    std::size_t connectWithoutBeaconAssertionCount() const;

    // MARK: Invitation sessions
    void invitationSessionWithIPAddressInvalidated(const std::string& address);
    void lostConnectionToInvitationSessionWithIPAddress(const std::string& address);

    // Where beacons arrive while browsing (the port bound, when the setting says 0); 0 otherwise.
    std::uint16_t beaconPort() const { return mBeaconPort; }
    // Beacons dropped: malformed (or of another version), oversized, past the table's limit.
    std::size_t malformedBeaconCount() const { return mMalformedBeacons; }
    std::size_t oversizedBeaconCount() const { return mOversizedBeacons; }
    std::size_t droppedSessionCount() const { return mDroppedSessions; }
    // The sessions known now (class sessions and invitation sessions).
    std::size_t sessionCount() const { return mSessions.size(); }
    // Hands one datagram to the browser as if it had arrived (what the socket does).
    void receiveDatagram(std::span<const std::uint8_t> datagram);

    // MARK: State dump
    // What the daemon's state dump shows of the browser while it browses: its own state, and one
    // dictionary per class session keyed by the session identifier's string form.
    Value::Dictionary browserStateDictionary() const;
    Value::Dictionary stateDictionariesByClassSessionIdentifierString() const;

    std::string_view className() const override { return "OVKClassSessionBrowser"; }

private:
    struct Settings;
    struct Receiver;
    struct Session;

    OVKClassSessionBrowser();

    static std::string classKey(const GVFControlSessionIdentifier& identifier);
    static std::string invitationKey(const std::string& address);
    Session* sessionForKey(const std::string& key);
    // A session for `key`, made when it is not known yet; nullptr when the table is full.
    Session* makeSession(const std::string& key);
    bool passes(const Session& session) const;
    // Decides what the owner hears of the session now, and connects an invitation session.
    void evaluate(Session& session);
    void evaluateAll();
    void tick();
    void removeSession(const std::string& key);
    void connect(Session& session, std::shared_ptr<const Identity> identity, std::vector<std::shared_ptr<const Certificate>> anchors);
    void connectionDidEnd(const std::string& key, std::uint64_t attempt, const ErrorPtr& error);
    // The session's connection is lost or was invalidated: it may be offered again after the retry interval.
    void sessionConnectionDidEnd(const std::string& key);
    void holdWithoutBeacon(const std::string& key, bool invitation, const SessionIdentifierPtr& identifier, const std::string& address);
    void letGoWithoutBeacon(const std::string& key);

    std::weak_ptr<OVKClassSessionBrowserDelegate> mDelegate;
    std::weak_ptr<OVKInvitationSessionBrowserDelegate> mInvitationSessionDelegate;
    std::set<UUID> mOrganizationUUIDs;
    std::set<std::string> mEnrolledGroups;
    bool mAllowUnenrolledSessions = false;
    bool mAllowInvitationSessions = false;
    bool mBrowsing = false;
    std::unique_ptr<Settings> mSettings;
    std::shared_ptr<Receiver> mReceiver;
    std::uint16_t mBeaconPort = 0;
    std::shared_ptr<Timer> mTickTimer;
    // By kind and key: "class <session identifier>" or "invitation <address>".
    std::map<std::string, Session> mSessions;
    std::map<std::string, std::size_t> mSessionAssertions;
    std::map<std::string, std::size_t> mInvitationAssertions;
    std::map<std::uint32_t, std::uint16_t> mPortsByAddress;
    std::uint64_t mConnectionAttempts = 0;
    std::size_t mMalformedBeacons = 0;
    std::size_t mOversizedBeacons = 0;
    std::size_t mDroppedSessions = 0;
};
