#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/management/GVFControlSessionIdentifier.h"

class Certificate;
class Identity;
class OVKClassSessionBrowser;
class RLYTransport;

// What the class-session browser asks and tells its owner (the daemon) about teachers' class
// sessions: the credentials of each class, the sessions that can be joined and those that no
// longer can, the transport of each session it connected, sessions whose beacons stopped, and its
// own failures. Called on the main thread.
class OVKClassSessionBrowserDelegate {
public:
    using SessionIdentifierPtr = std::shared_ptr<const GVFControlSessionIdentifier>;

    virtual ~OVKClassSessionBrowserDelegate() = default;

    // The identity the student presents to the teachers of `group`; nullptr when it has none, and
    // the browser does not connect.
    virtual std::shared_ptr<const Identity> clientIdentityForGroup(OVKClassSessionBrowser& browser,
                                                                   const GVFControlGroupIdentifier& group) = 0;
    // The only certificates a teacher of `group` may chain to; with none, no teacher is trusted.
    virtual std::vector<std::shared_ptr<const Certificate>> trustedAnchorCertificatesForGroup(OVKClassSessionBrowser& browser,
                                                                                             const GVFControlGroupIdentifier& group) = 0;
    // A session passes the browser's settings and is not connected: the owner may ask to connect.
    // `flags` as the beacon carries them (OVKClassSessionBrowser::kClassSessionFlagIdle).
    virtual void classSessionDidBecomeConnectable(OVKClassSessionBrowser& browser, const SessionIdentifierPtr& identifier,
                                                  std::uint64_t flags) = 0;
    virtual void classSessionDidBecomeNotConnectable(OVKClassSessionBrowser& browser, const SessionIdentifierPtr& identifier,
                                                     std::uint64_t flags) = 0;
    // A connection asked for is up, authenticated both ways: the session's transport.
    virtual void didFindClassSession(OVKClassSessionBrowser& browser, const SessionIdentifierPtr& identifier,
                                     const std::shared_ptr<RLYTransport>& transport) = 0;
    // The session's beacons stopped (and no assertion keeps it).
    virtual void didRemoveClassSession(OVKClassSessionBrowser& browser, const SessionIdentifierPtr& identifier) = 0;
    virtual void didFailWithError(OVKClassSessionBrowser& browser, const ErrorPtr& error) = 0;
};
