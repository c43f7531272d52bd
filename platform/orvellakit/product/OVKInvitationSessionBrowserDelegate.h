#pragma once

#include <memory>
#include <string>

class Identity;
class OVKClassSessionBrowser;
class RLYTransport;

// What the class-session browser asks and tells the owner of invitation sessions (the
// invitation-session manager): the identity to present, invitation sessions found and lost, by the
// teacher's dotted IPv4 address. Called on the main thread. An owner that answers no identity
// gets no invitation session connected.
class OVKInvitationSessionBrowserDelegate {
public:
    virtual ~OVKInvitationSessionBrowserDelegate() = default;

    virtual std::shared_ptr<const Identity> browserNeedsClientIdentityForInvitationSession(OVKClassSessionBrowser&) { return nullptr; }
    // The connection to an invitation session is up: its transport. The teacher's certificate is
    // not checked against any anchor (an invitation brings its anchors with it): the transport
    // names the certificate the teacher presented.
    virtual void didFindInvitationSessionWithIPAddress(OVKClassSessionBrowser&, const std::string& address,
                                                       const std::shared_ptr<RLYTransport>& transport);
    virtual void didRemoveInvitationSessionWithIPAddress(OVKClassSessionBrowser&, const std::string&) {}
    virtual void lostConnectionToInvitationSessionWithIPAddress(OVKClassSessionBrowser&, const std::string&) {}
};
