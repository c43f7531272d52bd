#pragma once

// What the class-session browser asks and tells the owner of invitation sessions (the
// invitation-session manager): the identity to present, invitation sessions found and lost. The
// browser does not browse yet, so it has nothing to ask or tell; its calls come with browsing.
class OVKInvitationSessionBrowserDelegate {
public:
    virtual ~OVKInvitationSessionBrowserDelegate() = default;
};
