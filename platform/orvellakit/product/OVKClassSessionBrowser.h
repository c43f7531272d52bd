#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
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

// Finds teachers' class sessions and invitation sessions on the local network and hands over a
// transport for each session it is asked to connect. Both delegates are held weakly. Main thread
// only.
//
// The settings say which sessions pass: a class session of an enrolled class; while unenrolled
// sessions are allowed, any class of one of the organizations; invitation sessions only while
// they are allowed. The owner hears that a passing session is connectable (again whenever its
// flags change, and again after a retry interval while it stays unconnected), asks to connect,
// and is handed the transport; it tells the browser when that connection is lost or invalidated.
// A session that holds a connect-without-beacon assertion is present without beacons.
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

    // MARK: State dump
    // What the daemon's state dump shows of the browser while it browses: its own state, and one
    // dictionary per class session keyed by the session identifier's string form.
    Value::Dictionary browserStateDictionary() const;
    Value::Dictionary stateDictionariesByClassSessionIdentifierString() const;

    std::string_view className() const override { return "OVKClassSessionBrowser"; }

private:
    OVKClassSessionBrowser() = default;

    std::weak_ptr<OVKClassSessionBrowserDelegate> mDelegate;
    std::weak_ptr<OVKInvitationSessionBrowserDelegate> mInvitationSessionDelegate;
    std::set<UUID> mOrganizationUUIDs;
    std::set<std::string> mEnrolledGroups;
    bool mAllowUnenrolledSessions = false;
    bool mAllowInvitationSessions = false;
    bool mBrowsing = false;
    std::map<std::string, std::size_t> mSessionAssertions;
    std::map<std::string, std::size_t> mInvitationAssertions;
};
